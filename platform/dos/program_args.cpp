// SPDX-License-Identifier: MIT
#include "platform/dos/program_args.h"

#include <cstdlib>

namespace torvex::dos {
namespace {
// Holds the arguments without the program name, so ParamStr(1) is args[0].
std::vector<std::string> args;
}

void SetCommandLine(int argc, const char* const* argv) {
  args.clear();
  // An argc of 0 or 1 leaves the list empty.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
}

void SetCommandLine(std::vector<std::string> a) {
  args = std::move(a);
}

int ParamCount() {
  return static_cast<int>(args.size());
}

std::string ParamStr(int i) {
  if (i < 1 || i > ParamCount()) return {};
  return args[static_cast<std::size_t>(i - 1)];
}

std::string GetEnv(std::string_view name) {
  std::string n(name);
  if (const char* v = std::getenv(n.c_str())) return v;
  // Only the name asked for is folded, and only its ASCII letters: "path" finds PATH, but "PATH"
  // does not find a variable set as Path.
  for (char& c : n)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (const char* v = std::getenv(n.c_str())) return v;
  return {};
}

void SetEnv(std::string_view name, std::string_view value) {
  ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
}

}  // namespace torvex::dos
