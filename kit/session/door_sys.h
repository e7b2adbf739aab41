// SPDX-License-Identifier: MIT
// DOOR.SYS, the 52-line drop file (GAP, Wildcat!, Synchronet, Mystic and many more). Read:
// 1 COM port ("COM0:" local), 2 baud rate, 4 node, 10 caller's name, 11 location, 12 home
// phone, 15 security level, 16 total calls, 17 last call date, 19 minutes left, 20 graphics
// ("GR" ANSI, "NG" none), 21 screen lines, 28 uploads, 29 downloads, 32 birth date, 35 sysop
// name, 36 alias, 45 time of the last call. BBSes that write fewer lines (older forms stop at
// 20 or 31) are read as far as they go; the first ten lines are needed.
#pragma once

#include <string_view>

#include "kit/session/drop_info.h"

namespace torvex {

DropParse ParseDoorSys(std::string_view text);

}  // namespace torvex
