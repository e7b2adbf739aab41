// SPDX-License-Identifier: MIT
// Running a child program while the door waits. On DOS the door's memory image is swapped out
// around the child; on this host the kernel's virtual memory keeps it, so only the argument
// checks, the preparations and the result codes of that executor remain.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "kit/text.h"

namespace torvex {

// SwapOptions.
namespace swap_options {
constexpr std::uint16_t kEms = 0x0001;
constexpr std::uint16_t kXms = 0x0002;
constexpr std::uint16_t kFile = 0x0004;
constexpr std::uint16_t kMedia = kEms | kXms | kFile;
constexpr std::uint16_t kDosNamesFile = 0x0080;
constexpr std::uint16_t kNoNetworkReserve = 0x0200;
constexpr std::uint16_t kKeepEnvironment = 0x4000;
constexpr std::uint16_t kShell = kEms | kXms | kFile | kNoNetworkReserve;  // 0207h
}  // namespace swap_options

// RunProgram's results besides a child's 00xxh..03xxh.
namespace run_result {
constexpr std::uint16_t kNoSwapMedium = 0x0101;
constexpr std::uint16_t kNoInterpreter = 0x0207;
constexpr std::uint16_t kNotStarted = 0x0300;  // + the DOS error
constexpr std::uint16_t kNoEnvironmentMemory = 0x0400;
constexpr std::uint16_t kBadRedirection = 0x0600;  // 06xxh: + the DOS error of the open
}  // namespace run_result

// The most conventional memory DOS could offer, in paragraphs: a minimum at or above it means
// the door is to be swapped out, which FFFFh always asks for.
constexpr std::uint16_t kLargestFreeBlock = 0x9FFF;

// An empty program stands for the command interpreter, run with CommandProcessorArgs and the
// parameters; any other is looked up with FindCommand and run with the parameters. Redirections
// in the parameters apply to the child. pass_env gives the child the environment copy when one
// exists (else the door's own environment). Returns the child's end as DOS reports it (high
// byte: 0 normal, 1 interrupted, 2 aborted; low byte: exit code or signal) or an error above.
std::uint16_t RunProgram(std::string_view program, std::string_view params, std::uint16_t options,
                         std::uint16_t min_free, bool pass_env);

// Module start-up of program execution: no environment copy, no interpreter known yet.
void InitialiseExecution();

// The command tail as a DOS program's start-up code splits it: blanks separate, double quotes
// group and are dropped.
std::vector<std::string> SplitCommandTail(std::string_view tail);

}  // namespace torvex
