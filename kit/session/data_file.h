// SPDX-License-Identifier: MIT
// A small data file a door shares with its other nodes (a list of lines, a score table): read
// whole, and replaced whole through a temporary file in the same directory and a rename, so a
// crash never leaves it torn; an update takes an exclusive lock first, so two nodes updating at
// once both keep their changes. Failures come back as the DOS and run-time codes of
// dos::DosErrorFromErrno (2 file not found, 5 access denied, 100 disk read error, 101 disk
// write error, ...), which a door can pass to RunError as it stands.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace torvex {

// Reads the whole file. opened tells whether it could be opened at all: a directory of that
// name cannot (DOS refuses to open one), while a file that opens and then fails to read must be
// reported, never replaced.
std::uint16_t ReadDataFile(const std::string& path, std::string& bytes, bool* opened = nullptr);

// Replaces the file with bytes: a temporary file beside it (".NAME.XXXXXX" for NAME.EXT),
// flushed to disk, renamed over the name, the directory flushed. created tells whether the file
// could be created at all: the temporary file made and renamed over the name. A write or flush
// failure in between is a write error and leaves it true. No temporary file is left behind.
std::uint16_t ReplaceDataFile(const std::string& path, std::string_view bytes,
                              bool* created = nullptr);

// Takes the file (created empty when missing) under an exclusive lock, reads it afresh, and
// replaces it with what update makes of its bytes; the lock is held until the new file is in
// place.
std::uint16_t UpdateDataFile(const std::string& path,
                             const std::function<std::string(std::string_view current)>& update);

}  // namespace torvex
