// SPDX-License-Identifier: MIT
// Small text files read whole, with the host's own words for why one could not be read, for
// messages that name the file and the reason; and the descriptors a BBS hands a door.
#pragma once

#include <string>
#include <string_view>

namespace torvex::dos {

// Reads at most limit bytes of the file at the DOS path into text. False with reason set
// ("No such file or directory", "Permission denied", "Is a directory", "not a regular file",
// "larger than 64 KiB") when it cannot be read.
bool ReadWholeFile(std::string_view path, std::string& text, std::string& reason,
                   std::size_t limit = 65536);

// Why the existing file at the DOS path cannot be opened for reading and writing, in the host's
// words; "held by another program" when it can (a sharing mode refused it).
std::string OpenFailureReason(std::string_view path);

// The handle is an open descriptor of this process (inherited from the BBS).
bool HandleIsOpen(int handle);
// The handle is a socket (telnet framing is for sockets only).
bool HandleIsSocket(int handle);

}  // namespace torvex::dos
