// SPDX-License-Identifier: MIT
#include "kit/session/caller_options.h"

namespace torvex {

// Holds the program-wide caller options and fills them from long switches, one argument per call,
// leaving a field as it was when its value is refused.
CallerOptions Options;

std::optional<Charset> CharsetNamed(std::string_view name) {
  const std::string n = DropUpper(name);
  if (n == "UTF-8" || n == "UTF8") return Charset::kUtf8;
  if (n == "CP437" || n == "IBM437") return Charset::kCp437;
  return std::nullopt;
}

void ResetCallerOptions() {
  Options = CallerOptions();
}

bool ReadLongSwitch(std::string_view arg) {
  std::string_view name = arg.substr(2);
  std::string_view value;
  bool has_value = false;
  // Only the first = splits, so --drop=/bbs/a=b gives the path /bbs/a=b.
  if (std::size_t eq = name.find('='); eq != std::string_view::npos) {
    value = name.substr(eq + 1);
    name = name.substr(0, eq);
    has_value = true;
  }
  if (name == "drop") {
    if (!has_value || value.empty()) return false;
    Options.drop_path = std::string(value);
  } else if (name == "charset") {
    // A bare --charset has an empty value, which matches no name and is refused like a misspelt
    // one.
    std::optional<Charset> set = CharsetNamed(value);
    if (!set) return false;
    Options.charset = set;
  } else if (name == "no-telnet") {
    if (has_value) return false;
    Options.telnet = false;
  }
  return true;
}

}  // namespace torvex
