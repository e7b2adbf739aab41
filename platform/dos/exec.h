// SPDX-License-Identifier: MIT
// Program execution as DOS's EXEC service gives it: start a program, wait for it, and hand back
// how it ended. Here the program is a host process started with posix_spawn; the door waits for
// it with the sysop's terminal handed over, and its memory image stays where it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace torvex::dos {

// Where the child's standard handles go: empty keeps the door's; a leading ">" on the output or
// error name appends instead of truncating.
struct Redirection {
  std::string input;
  std::string output;
  std::string error;
};

// How the child ended, in the form DOS reports it (INT 21h AH=4Dh), or why it did not start.
namespace exec_result {
constexpr std::uint16_t kNormal = 0x0000;       // low byte: the exit code
constexpr std::uint16_t kInterrupted = 0x0100;  // ended by an interrupt signal; low byte: signal
constexpr std::uint16_t kAborted = 0x0200;      // ended by any other signal; low byte: signal
constexpr std::uint16_t kNotStarted = 0x0300;   // low byte: the DOS error code
constexpr std::uint16_t kRedirection = 0x0600;  // a redirection file failed; low byte: DOS error
}  // namespace exec_result

// Runs path with the arguments (args[0] is the first argument after the program name) and the
// environment (NAME=value strings; nullptr: the door's own), and waits for it. The host terminal
// is suspended around the child, the door ignores SIGINT and SIGQUIT while it waits (the
// sysop's Ctrl-C is the child's), and the child starts with every signal at its default action
// and none blocked. Descriptors the door opened with close-on-exec stay out of the child.
std::uint16_t ExecProgram(const std::string& path, const std::vector<std::string>& args,
                          const std::vector<std::string>* env, const Redirection& redirection = {});

// A text for the sysop's terminal (host text), written once the terminal is handed to the next
// program and before that program starts; then forgotten.
void SetNoticeForNextProgram(std::string text);

// The door's own environment strings (NAME=value), in order.
std::vector<std::string> EnvironmentStrings();

// How many children were started (tests and diagnostics).
std::uint64_t ProgramsStarted();

}  // namespace torvex::dos
