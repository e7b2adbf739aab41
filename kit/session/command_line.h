// SPDX-License-Identifier: MIT
// The switches every door on the kit accepts, read in two passes around the loading of the
// BBS's files so that -N picks the files and the overriding switches win over the drop file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torvex {

constexpr std::uint16_t kBadArgumentExitCode = 1;
constexpr std::uint16_t kBadNodeExitCode = 2;

// First pass, HomeDir, LoadDropFile, LoadConfigFile, second pass. May end the program.
void ReadCommandLine();
// HomeDir from PCEXPRESS: a separator added when it has none at the end ("\" when the value is
// written with backslashes, "/" otherwise), cut to 79 characters; empty when unset.
void SetHomeDirFromEnvironment();
// The same directory, without setting it.
std::string HomeDirFromEnvironment();

// The help screen on the local screen; ends the program with exit code 0.
[[noreturn]] void ShowSwitchHelp();
// The error report on the local screen; ends the program with code as exit code.
[[noreturn]] void CommandLineError(std::uint8_t code, std::string_view extra);

// The texts of both screens, line by line (tests and the help of tools).
std::vector<std::string> SwitchHelpLines();
std::vector<std::string> CommandLineErrorLines(std::uint8_t code, std::string_view extra);

}  // namespace torvex
