// SPDX-License-Identifier: MIT
// The first procedure of the exit chain: the BBS's files back, a trapped run-time error shown to
// both sides, the port released without a hang-up, the local screen as it was found. Also the
// fatal report and the run-time error texts.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "kit/text.h"
#include "platform/dos/files.h"
#include "platform/dos/process.h"

namespace torvex {

// Installed by StartSession; never called directly.
void ExitHandler();

// CR LF, the message and a bell, then "Error code: " and the code, on the local screen; ends
// the program with code.
[[noreturn]] void FatalError(std::uint8_t code, std::string_view message);

// Prints the error-information line of the report for code at the pending error location.
void DescribeRuntimeError(std::uint8_t code);

// "DOS ERROR", "I/O ERROR", "CRITICAL ERROR", "FATAL ERROR" or "UNKNOWN ERROR".
std::string_view RuntimeErrorClass(std::uint8_t code);
// The message of the code, "Unkown." for codes without one.
std::string_view RuntimeErrorMessage(std::uint8_t code);
// Two spaces, class, ": ", message, " at SSSS:OOOO".
Text RuntimeErrorLine(std::uint8_t code, dos::ErrorLocation where);
// The report's lines, blank lines included, as PrintLine gets them.
std::vector<Text> RuntimeErrorReportLines(std::uint8_t code, dos::ErrorLocation where);

// A failed file operation with no recovery: the run-time error of its DOS code.
[[noreturn]] void FileRunError(std::uint16_t dos_error,
                               dos::SourceLocation where = dos::SourceLocation::current());

}  // namespace torvex
