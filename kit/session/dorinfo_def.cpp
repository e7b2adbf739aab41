// SPDX-License-Identifier: MIT
#include "kit/session/dorinfo_def.h"

#include <string>

namespace torvex {
namespace {

// Turns the text into a DropInfo and, separately, a file name into a node number. ParseDorinfoDef
// leaves node unset, and DorinfoFormat::Complete fills it through DorinfoNode. Joined makes one
// name of two lines, with no stray blank when either is empty.
std::string Joined(const std::string& first, const std::string& last) {
  if (last.empty()) return first;
  if (first.empty()) return last;
  return first + " " + last;
}

}  // namespace

DropParse ParseDorinfoDef(std::string_view text) {
  std::vector<std::string> l = DropLines(text);
  if (l.size() < 8) return DropTooFewLines(l.size(), 8);
  DropInfo d;
  d.bbs_name = l[0];
  d.sysop_name = Joined(l[1], l[2]);
  std::optional<int> port = DropComPort(l[3]);
  if (!port) return {std::nullopt, "line 4: \"" + l[3] + "\" names no COM port"};
  d.com_port = *port;
  d.line = *port == 0 ? DropInfo::Line::kLocal : DropInfo::Line::kSerial;
  // "2400 BAUD,N,8,1": the number before the first blank or comma.
  std::string rate = l[4].substr(0, l[4].find_first_of(" ,"));
  if (auto baud = DropNumber(rate); baud && *baud >= 0) d.baud = static_cast<std::int32_t>(*baud);
  d.user_name = Joined(l[6], l[7]);
  // From here on each line is optional: the count is tested before the index, and a missing line
  // leaves its field unset.
  if (l.size() >= 9) d.location = l[8];
  if (l.size() >= 10)
    if (auto g = DropNumber(l[9])) d.ansi = *g != 0;
  if (l.size() >= 11)
    if (auto v = DropNumber(l[10])) d.security = DropWord(*v);
  if (l.size() >= 12)
    if (auto v = DropNumber(l[11])) d.minutes_left = DropMinutes(*v);
  return {d, ""};
}

std::optional<int> DorinfoNode(std::string_view file_name) {
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
  // kept.
  std::string name = DropUpper(file_name.substr(file_name.find_last_of("/\\") + 1));
  if (!name.starts_with("DORINFO") || !name.ends_with(".DEF")) return std::nullopt;
  // The prefix and suffix cannot overlap, so the length cannot wrap below zero; DORINFO12.DEF
  // leaves "12".
  std::string middle = name.substr(7, name.size() - 7 - 4);
  if (middle.empty()) return 0;
  if (middle.size() == 1 && middle[0] >= 'A' && middle[0] <= 'Z') return middle[0] - 'A' + 10;
  auto n = DropNumber(middle);
  if (!n || *n < 0 || *n > 255) return std::nullopt;
  return static_cast<int>(*n);
}

}  // namespace torvex
