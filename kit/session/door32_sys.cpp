// SPDX-License-Identifier: MIT
#include "kit/session/door32_sys.h"

#include <string>

namespace torvex {
namespace {

std::string Line(int n, std::string_view what) {
  return "line " + std::to_string(n) + ": " + std::string(what);
}

}  // namespace

DropParse ParseDoor32Sys(std::string_view text) {
  std::vector<std::string> l = DropLines(text);
  // The first nine lines carry the line, the caller and the time: without them it is no
  // DOOR32.SYS. The emulation and the node are newer and may be missing.
  if (l.size() < 9) return DropTooFewLines(l.size(), 9);
  DropInfo d;
  std::optional<long> type = DropNumber(l[0]);
  if (!type || *type < 0 || *type > 2)
    return {std::nullopt, Line(1, "comm type \"" + l[0] + "\" is not 0, 1 or 2")};
  d.line = *type == 0   ? DropInfo::Line::kLocal
           : *type == 1 ? DropInfo::Line::kSerial
                        : DropInfo::Line::kSocket;
  std::optional<long> handle = DropNumber(l[1]);
  if (!handle) return {std::nullopt, Line(2, "handle \"" + l[1] + "\" is not a number")};
  if (*handle < -1 || *handle > 65535)
    return {std::nullopt, Line(2, "handle \"" + l[1] + "\" is not a handle")};
  if (d.line != DropInfo::Line::kLocal) d.handle = static_cast<int>(*handle);
  if (std::optional<long> baud = DropNumber(l[2]); baud && *baud >= 0)
    d.baud = static_cast<std::int32_t>(*baud);
  // Line 4 names the BBS software, not the board: the board's name keeps its default.
  d.user_name = l[5];
  d.alias = l[6];
  if (d.user_name.empty()) d.user_name = d.alias;
  std::optional<long> security = DropNumber(l[7]);
  if (!security) return {std::nullopt, Line(8, "security level \"" + l[7] + "\" is not a number")};
  d.security = DropWord(*security);
  std::optional<long> minutes = DropNumber(l[8]);
  if (!minutes) return {std::nullopt, Line(9, "minutes left \"" + l[8] + "\" is not a number")};
  d.minutes_left = DropMinutes(*minutes);
  if (l.size() >= 10)
    if (std::optional<long> emulation = DropNumber(l[9])) d.ansi = *emulation != 0;
  if (l.size() >= 11)
    if (std::optional<long> node = DropNumber(l[10]); node && *node >= 0 && *node <= 255)
      d.node = static_cast<int>(*node);
  return {d, ""};
}

}  // namespace torvex
