// SPDX-License-Identifier: MIT
// The program's command line and environment as the run-time system hands them out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvex::dos {

// main() hands the arguments over once; tests set their own.
void SetCommandLine(int argc, const char* const* argv);
void SetCommandLine(std::vector<std::string> args);
// Number of arguments after the program name.
int ParamCount();
// Argument i, 1..ParamCount(); empty outside.
std::string ParamStr(int i);

// The value of an environment variable, empty when unset. Names compare as DOS compares them,
// so a lower-case lookup finds an upper-case variable when no exact one is set.
std::string GetEnv(std::string_view name);
// Sets a variable of the program's own environment (and so of the programs it starts).
void SetEnv(std::string_view name, std::string_view value);

}  // namespace torvex::dos
