// SPDX-License-Identifier: MIT
// Finding what to run: the path analyser, the search for a program file along PATH, the
// command interpreter, and the redirections in an interpreter's parameters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kit/text.h"

namespace torvex {

// CheckPath's errors (negative) and flags.
namespace check_path {
constexpr std::int16_t kNoDrive = -1;
constexpr std::int16_t kNoDirectory = -2;
constexpr std::int16_t kBadName = -3;
constexpr std::int16_t kBadDriveLetter = -4;
constexpr std::int16_t kTooLong = -5;
constexpr std::int16_t kCriticalError = -6;
constexpr std::int16_t kNoInterpreter = -7;  // FindCommand of an empty command

constexpr std::int16_t kWildcard = 0x0001;
constexpr std::int16_t kExtension = 0x0002;
constexpr std::int16_t kName = 0x0004;
constexpr std::int16_t kDirectory = 0x0008;
constexpr std::int16_t kDrive = 0x0010;
constexpr std::int16_t kExists = 0x0020;
constexpr std::int16_t kReadOnlyAttr = 0x0100;
constexpr std::int16_t kDirectoryAttr = 0x1000;

// Option bit 0: a name that is a directory stays a name.
constexpr std::uint8_t kKeepDirectoryName = 0x01;

// The longest directory part; room is left for a name in a 255-character path.
constexpr std::size_t kMaxDirectory = 200;
}  // namespace check_path

struct PathParts {
  Text drive;      // always empty: the host has no drive letters
  Text directory;  // absolute, with a trailing "/"
  Text name;
  Text extension;  // with its dot
  Text full;       // drive + directory + name + extension; empty on error
};

// The full path of the command interpreter (empty until found) and the arguments its COMSPEC
// carried, followed by one blank when not empty.
extern Text CommandProcessor;
extern Text CommandProcessorArgs;
// The interpreter's last resort when neither COMSPEC nor SHELL names one: /bin/sh, in place of
// COMMAND.COM along PATH (tests may point it elsewhere).
extern Text FallbackInterpreter;
// The parts of the last path FindCommand analysed.
extern PathParts LastPathParts;

std::int16_t CheckPath(std::string_view path, std::uint8_t option, PathParts& parts);
// The path itself when it is a program file, else path + ".COM", ".EXE", ".BAT" in that order:
// 0 none, 1 a program, 2 a batch file; a hit replaces the path.
int TryExtensions(Text& path);
// 0 not found, 1 a program, 2 a batch file (the command then holds its full path), 3 an empty
// command with a known interpreter, -7 an empty one without, or a negative CheckPath error.
std::int16_t FindCommand(Text& command);
// Once: COMSPEC (program and arguments), else SHELL, else /bin/sh.
void FindCommandProcessor();

struct Redirections {
  Text input;
  Text output;  // a leading ">" appends
  Text error;   // a leading ">" appends
};
// From start (the earliest "<" or ">"): "<" input, ">" output, ">&" error output, a further
// ">" appends. False on an empty name, a kind given twice or no memory for a name; on success
// the parameters are cut before start.
bool ParseRedirection(Text& params, std::size_t start, Redirections& out);

// No interpreter known, /bin/sh as the last resort (module start-up, tests).
void ResetCommandSearch();

}  // namespace torvex
