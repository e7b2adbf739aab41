// SPDX-License-Identifier: MIT
// Directories and file attributes as DOS reports them (INT 21h AH=47h, AX=4300h), on host
// paths: "/" separates ("\" is taken as a separator too) and there are no drive letters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torvex::dos {

// The DOS attribute byte.
namespace attribute {
constexpr std::uint8_t kReadOnly = 0x01;  // the door may not write it
constexpr std::uint8_t kHidden = 0x02;    // a name that starts with a dot
constexpr std::uint8_t kSystem = 0x04;
constexpr std::uint8_t kDirectory = 0x10;
constexpr std::uint8_t kArchive = 0x20;  // every regular file
}  // namespace attribute

// The current directory, or nothing when it cannot be read.
std::optional<std::string> CurrentDirectory();
// The directory as DOS would give it back after changing into it: absolute, without "." and
// ".." and links; nothing when it is not a directory the door may enter.
std::optional<std::string> CanonicalDirectory(std::string_view path);
// The attributes of what the path names; nothing when it does not exist.
std::optional<std::uint8_t> GetAttributes(std::string_view path);
// A regular file the door may execute.
bool IsProgramFile(std::string_view path);

}  // namespace torvex::dos
