// SPDX-License-Identifier: MIT
// DOOR32.SYS, the drop file of 32-bit BBSes (Synchronet, Mystic, ENiGMA½, Talisman), eleven
// lines: 1 comm type (0 local, 1 serial, 2 telnet socket), 2 the handle the BBS keeps open in
// the door (-1: none), 3 baud rate, 4 BBS software and version (not read: it is no board name),
// 5 user record number, 6 real name, 7 alias, 8 security level, 9 minutes left, 10 emulation
// (0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 max graphics), 11 node number.
#pragma once

#include <string_view>

#include "kit/session/drop_info.h"

namespace torvex {

DropParse ParseDoor32Sys(std::string_view text);

}  // namespace torvex
