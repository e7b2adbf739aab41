// SPDX-License-Identifier: MIT
// The drop file the door was told to use (--drop=PATH): DOOR32.SYS, DOOR.SYS, DORINFO<n>.DEF
// or a native PCEDOOR.DA<n>, told apart by name and content and mapped onto the session record.
// A named file that cannot be read ends the door with a message and an exit code of its own;
// it is never taken for a local session.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/session/drop_info.h"

namespace torvex {

// The exit code of a drop file that was named and cannot be read (missing, unreadable or not
// of any known format).
constexpr std::uint8_t kDropFileUnreadable = 97;

// The message, on the local screen and standard error, and the end with kDropFileUnreadable.
[[noreturn]] void DropFileUnreadableExit(std::string_view path, std::string_view reason);

// The fields of a text drop file onto Session: the caller, the time, the line. What the format
// lacks keeps the record's default; the session is remote unless the file says local.
void ApplyDropInfo(const DropInfo& info);

// Reads Options.drop_path and maps it onto Session (the native kind loads its record image).
// The kind that was read; does not return for a file that cannot be read.
DropKind LoadNamedDropFile();

// Where the drop record goes back at exit: the native file (the node's, or the one named);
// false for the text formats, whose BBSes keep their own records.
bool DropWriteBackPath(std::string& path);

}  // namespace torvex
