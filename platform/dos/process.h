// SPDX-License-Identifier: MIT
// The run-time system's end of a program: the exit code, the error location and the chain of
// exit procedures. Ending is an exception that unwinds to RunProgram, which then runs the chain.
#pragma once

#include <cstdint>
#include <source_location>

namespace torvex::dos {

// Clang 14 over libstdc++ 12 has no std::source_location; the fuzz builds use that compiler.
#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
// Where in the source a run-time error was raised, for compilers without std::source_location.
struct SourceLocation {
  // The caller's position.
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE()) {
    SourceLocation s;
    s.file_ = file;
    s.line_ = line;
    return s;
  }
  constexpr const char* file_name() const { return file_; }  // the source file
  constexpr unsigned line() const { return line_; }          // the line in it

 private:
  const char* file_ = "";
  unsigned line_ = 0;
};
#endif

// A procedure of the exit chain.
using ExitProcedure = void (*)();

// The installed exit procedure. A module saves the old value, installs its own, and reinstates
// the saved one as the first thing its procedure does.
extern ExitProcedure ExitProc;
// The pending exit code; its low byte is what the process returns.
extern std::uint16_t ExitCode;

// The address a run-time error report gives, as segment and offset.
struct ErrorLocation {
  std::uint16_t segment = 0;  // the segment
  std::uint16_t offset = 0;   // the offset
};
// Set while a run-time error is ending the program.
extern bool ErrorAddrSet;
// Where the run-time error that is ending the program was raised.
extern ErrorLocation ErrorAddr;

// Thrown by Halt and RunError; only RunProgram and the exit chain catch it.
struct ProgramEnd {};

// Ends the program with code as its exit code (the BBS sees its low byte), through the exit
// chain: the drop file is written back on the way.
[[noreturn]] void Halt(std::uint16_t code);
// A run-time error of the run-time system's tables (2 file not found, 101 disk write error, ...).
// The location is a stable pair derived from the source position that raised it.
[[noreturn]] void RunError(std::uint8_t code, SourceLocation where = SourceLocation::current());
// The report's address of a source position.
ErrorLocation LocationOf(const SourceLocation& where);

// Runs body, then the exit chain (each procedure once, latest installed first), and returns the
// process exit code. An end asked for inside the chain changes the code and the chain goes on
// with the procedure that was reinstated.
int RunProgram(void (*body)());
// The exit chain is running.
bool InExitChain();
// RunProgram's body runs: Halt can end it.
bool ProgramRunning();

// For tests: forget every exit procedure and pending end.
void ResetRuntime();

}  // namespace torvex::dos
