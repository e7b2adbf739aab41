// SPDX-License-Identifier: MIT
#include "kit/session/door_sys.h"

#include <string>

namespace torvex {

DropParse ParseDoorSys(std::string_view text) {
  std::vector<std::string> l = DropLines(text);
  if (l.size() < 10) return DropTooFewLines(l.size(), 10);
  auto at = [&](std::size_t n) -> const std::string* {
    return n <= l.size() ? &l[n - 1] : nullptr;
  };
  auto number = [&](std::size_t n) -> std::optional<long> {
    const std::string* s = at(n);
    return s ? DropNumber(*s) : std::nullopt;
  };
  auto text_at = [&](std::size_t n) -> std::optional<std::string> {
    const std::string* s = at(n);
    if (!s) return std::nullopt;
    return *s;
  };
  DropInfo d;
  std::optional<int> port = DropComPort(l[0]);
  if (!port) return {std::nullopt, "line 1: \"" + l[0] + "\" names no COM port"};
  d.com_port = *port;
  d.line = *port == 0 ? DropInfo::Line::kLocal : DropInfo::Line::kSerial;
  if (auto baud = number(2); baud && *baud >= 0) d.baud = static_cast<std::int32_t>(*baud);
  if (auto node = number(4); node && *node >= 0 && *node <= 255) d.node = static_cast<int>(*node);
  d.user_name = l[9];
  d.location = text_at(11);
  d.phone = text_at(12);
  if (auto v = number(15)) d.security = DropWord(*v);
  if (auto v = number(16)) d.calls = DropWord(*v);
  d.last_call_date = text_at(17);
  if (auto v = number(19)) d.minutes_left = DropMinutes(*v);
  if (const std::string* g = at(20)) d.ansi = *g == "GR" || *g == "gr";
  if (auto v = number(21); v && *v > 0) d.screen_lines = DropWord(*v);
  if (auto v = number(28)) d.uploads = DropWord(*v);
  if (auto v = number(29)) d.downloads = DropWord(*v);
  d.birth_date = text_at(32);
  d.sysop_name = text_at(35);
  if (const std::string* a = at(36)) d.alias = *a;
  d.last_call_time = text_at(45);
  if (d.user_name.empty()) d.user_name = d.alias;
  return {d, ""};
}

}  // namespace torvex
