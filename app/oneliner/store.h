// SPDX-License-Identifier: MIT
// The oneliner store: a DOS text file of 14 lines (CR LF), line 1 the oldest, kept as one of the
// kit's shared data files (kit/session/data_file.h): replaced whole through a temporary file and
// a rename, under an exclusive lock, so that a crash never leaves it torn and two nodes adding
// at once both keep their lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/text.h"

namespace torvex::oneliner {

constexpr std::size_t kLineCount = 14;
constexpr std::size_t kLineMax = 70;
using OnelinerLine = ShortString<kLineMax>;
using OnelinerLines = std::array<OnelinerLine, kLineCount>;

// Lines 1..14 of a store's bytes: each cut to 70 characters (the rest of the line skipped),
// missing lines empty. CR LF, a lone LF or a lone CR end a line; Ctrl-Z ends the file.
OnelinerLines ParseStore(std::string_view bytes);
// The bytes of a store: every line followed by CR LF.
std::string FormatStore(const OnelinerLines& lines);
// Lines 2..14 of old, then the new line.
OnelinerLines PushLine(const OnelinerLines& old, std::string_view new_line);

// Result of a store operation: 0 or the run-time error code of the failure, as the kit's data
// files give it (2 file not found, 5 access denied, 100 disk read error, 101 disk write error,
// ...).
using StoreStatus = std::uint8_t;

// Reads the store. Fails with 2 when it does not exist. opened tells whether it could be opened
// at all: a directory of that name cannot (DOS refuses to open one), while a store that opens
// and then fails to read must be reported, never replaced.
StoreStatus ReadStore(const std::string& path, OnelinerLines& lines, bool* opened = nullptr);
// Replaces the store with lines: temporary file in the same directory, flushed to disk, renamed.
// created tells whether the store could be created at all: the temporary file made and renamed
// over the name. A write or flush failure in between is a write error and leaves it true.
StoreStatus ReplaceStore(const std::string& path, const OnelinerLines& lines,
                         bool* created = nullptr);
// Takes the store under an exclusive lock, reads it afresh, pushes new_line and replaces it.
// A store that does not exist counts as 14 empty lines. lines receives what was written.
StoreStatus AddToStore(const std::string& path, std::string_view new_line, OnelinerLines& lines);

}  // namespace torvex::oneliner
