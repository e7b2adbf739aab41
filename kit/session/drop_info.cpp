// SPDX-License-Identifier: MIT
#include "kit/session/drop_info.h"

#include <algorithm>
#include <charconv>

#include "kit/session/session.h"

namespace torvex {

// Holds what the text drop parsers share: DropLines cuts the text, DropNumber and DropComPort read
// a field, DropWord and DropMinutes fit a value to the record's width. DropKindOf uses the same
// helpers to tell formats apart: a known name settles it, then the size of a native record, then
// the leading lines.
DropKind DropKindOf(std::string_view file_name, std::string_view content) {
  std::string name = DropUpper(file_name.substr(file_name.find_last_of("/\\") + 1));
  if (name == "DOOR32.SYS") return DropKind::kDoor32Sys;
  if (name == "DOOR.SYS") return DropKind::kDoorSys;
  if (name.starts_with("DORINFO") && name.ends_with(".DEF")) return DropKind::kDorinfoDef;
  if (name.starts_with("PCEDOOR.DA")) return DropKind::kNative;
  if (content.size() == DropFileRecord::kSize) return DropKind::kNative;
  std::vector<std::string> l = DropLines(content);
  if (l.size() >= 9 && (l[0] == "0" || l[0] == "1" || l[0] == "2")) return DropKind::kDoor32Sys;
  // DropComPort also takes a bare number, so the COM prefix is asked for too: a first line of "5"
  // does not make a DOOR.SYS.
  if (!l.empty() && DropComPort(l[0]) && DropUpper(l[0]).starts_with("COM"))
    return DropKind::kDoorSys;
  if (l.size() >= 4 && DropComPort(l[3]) && DropUpper(l[3]).starts_with("COM"))
    return DropKind::kDorinfoDef;
  return DropKind::kUnknown;
}

const char* DropKindName(DropKind kind) {
  switch (kind) {
    case DropKind::kNative:
      return "PCEDOOR.DA";
    case DropKind::kDoor32Sys:
      return "DOOR32.SYS";
    case DropKind::kDoorSys:
      return "DOOR.SYS";
    case DropKind::kDorinfoDef:
      return "DORINFO.DEF";
    case DropKind::kUnknown:
      break;
  }
  return "unknown";
}

std::vector<std::string> DropLines(std::string_view text) {
  if (std::size_t eof = text.find('\x1a'); eof != std::string_view::npos)
    text = text.substr(0, eof);
  std::vector<std::string> lines;
  std::string line;
  auto end_line = [&] {
    std::size_t first = line.find_first_not_of(" \t");
    std::size_t last = line.find_last_not_of(" \t");
    // A blank line is kept as an empty string, because the parsers find fields by line number.
    lines.push_back(first == std::string::npos ? "" : line.substr(first, last - first + 1));
    line.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      end_line();
      // Skips the LF of a CR LF pair, which would otherwise count as a second, empty line.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      end_line();
    } else {
      line.push_back(c);
    }
  }
  // A last line without a line end still counts, while a final line end adds no empty line.
  if (!line.empty()) end_line();
  return lines;
}

std::optional<long> DropNumber(std::string_view field) {
  if (field.empty()) return std::nullopt;
  // from_chars accepts a minus sign but no plus.
  if (field.front() == '+') field.remove_prefix(1);
  long v = 0;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
  // Trailing characters, as in "12a", and a value too large for long both give nothing.
  if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return v;
}

std::optional<int> DropComPort(std::string_view field) {
  if (field.size() >= 3 && (field[0] == 'C' || field[0] == 'c') &&
      (field[1] == 'O' || field[1] == 'o') && (field[2] == 'M' || field[2] == 'm'))
    field.remove_prefix(3);
  if (!field.empty() && field.back() == ':') field.remove_suffix(1);
  std::optional<long> n = DropNumber(field);
  if (!n || *n < 0 || *n > 255) return std::nullopt;
  return static_cast<int>(*n);
}

std::string DropUpper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

std::uint16_t DropWord(long value) {
  // Clamped before the cast, which would wrap: 70000 becomes 65535, not 4464, and -5 becomes 0.
  return static_cast<std::uint16_t>(std::clamp<long>(value, 0, 65535));
}

std::int16_t DropMinutes(long value) {
  // Negative minutes survive; 40000 becomes 32767, where the cast alone would give -25536.
  return static_cast<std::int16_t>(std::clamp<long>(value, -32768, 32767));
}

DropParse DropTooFewLines(std::size_t have, std::size_t need) {
  return {std::nullopt, "has " + std::to_string(have) + " lines, at least " + std::to_string(need) +
                            " are needed"};
}

}  // namespace torvex
