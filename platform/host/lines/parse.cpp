// SPDX-License-Identifier: MIT
// A line setting ("KIND-PREFIX ADDRESS[,telnet]") read against the table of kinds.
#include <cstdlib>

#include "platform/host/lines/parts.h"

namespace torvex::host {

std::optional<LineSetting> ParseLineSetting(std::string_view setting, std::string* error) {
  LineSetting parsed;
  std::string_view body = setting;
  // The first comma ends the body, so "tcp:host:23,telnet" leaves "tcp:host:23". A second comma
  // falls into the option and fails the comparison.
  if (auto comma = setting.find(','); comma != std::string_view::npos) {
    std::string_view option = setting.substr(comma + 1);
    body = setting.substr(0, comma);
    if (option != "telnet") {
      if (error) *error = "unknown line option \"" + std::string(option) + "\"";
      return std::nullopt;
    }
    parsed.telnet = true;
  }
  // The first matching row wins. "tty:/dev/ttyS0" loses its prefix, "/dev/ttyS0" is kept whole
  // because the slash belongs to the path, and "stdio" must match exactly and has an empty
  // address.
  for (const LineKind& kind : kLineKinds) {
    const bool whole = kind.match == LineMatch::kWhole;
    if (whole ? body != kind.prefix : !body.starts_with(kind.prefix)) continue;
    parsed.kind = &kind;
    parsed.address = kind.match == LineMatch::kPrefix ? body.substr(kind.prefix.size())
                     : whole                          ? std::string_view{}
                                                      : body;
    break;
  }
  // This comes before the unknown-kind test, so an unknown line with ",telnet" gets the framing
  // message. The null test must come first, as kind is read next.
  if (parsed.telnet && (parsed.kind == nullptr || !parsed.kind->socket)) {
    if (error) *error = "telnet framing needs a socket line, not " + std::string(body);
    return std::nullopt;
  }
  if (parsed.kind == nullptr) {
    if (error) *error = "unknown line \"" + std::string(setting) + "\"";
    return std::nullopt;
  }
  return parsed;
}

std::unique_ptr<HostLine> OpenHostLine(std::string_view setting, std::string* error) {
  std::optional<LineSetting> parsed = ParseLineSetting(setting, error);
  if (!parsed) return nullptr;
  return parsed->kind->open(*parsed->kind, parsed->address, parsed->telnet, error);
}

std::string HostLineSetting(int com) {
  std::string name = "TORVEX_COM" + std::to_string(com);
  const char* value = std::getenv(name.c_str());
  // A variable set to nothing counts as unset. The fallback counts from zero: com 1 gives
  // "/dev/ttyS0".
  if (value && *value) return value;
  return "/dev/ttyS" + std::to_string(com - 1);
}

}  // namespace torvex::host
