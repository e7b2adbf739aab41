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

// Reads the whole file, at most 1 MiB (more is a read error). opened tells whether it could be
// opened at all: only a regular file can (DOS refuses to open a directory; a FIFO or a device
// here would block or never end), while a file that opens and then fails to read must be
// reported, never replaced.
std::uint16_t ReadDataFile(const std::string& path, std::string& bytes, bool* opened = nullptr);

// Replaces the file with bytes: a temporary file beside it (".NAME.XXXXXX" for NAME.EXT),
// flushed to disk, renamed over the name, the directory flushed. A name that is a link keeps
// it: the file the link points to is replaced. The new file keeps the old one's mode, owner and
// group; a file made afresh gets the mode the umask allows, as open() gives it. created tells
// whether the file could be created at all: the temporary file made and renamed over the name. A
// write or flush failure in between is a write error and leaves it true. No temporary file is left
// behind.
std::uint16_t ReplaceDataFile(const std::string& path, std::string_view bytes,
                              bool* created = nullptr);

// Takes the file (created empty when missing) under an exclusive lock, reads it afresh, and
// replaces it with what update makes of its bytes; the lock is held until the new file is in
// place. A lock another program holds is waited for in the event loop, up to 10 seconds (then
// access denied): signals end the door meanwhile as they do anywhere, and the lock-wait watch
// looks at the caller. Where no temporary file can be made beside the file (a directory the
// door may not write), or the file's owner could not be kept, or the file has other names (a
// hard link), the file is rewritten in place under the lock, after taking the room it grows
// into, so that a full disk leaves it as it was. Temporary files an update killed halfway left
// beside it are removed once a minute old.
std::uint16_t UpdateDataFile(const std::string& path,
                             const std::function<std::string(std::string_view current)>& update);

// Called at every look at a lock another program holds: the door's start-up connects the
// session's carrier test here, so that a caller who hangs up meanwhile ends the door. None
// (the default): the wait only watches the clock and the signals.
void SetLockWaitWatch(void (*watch)());

}  // namespace torvex
