// SPDX-License-Identifier: MIT
// DORINFO<n>.DEF, the RBBS drop file (QuickBBS, RemoteAccess, Synchronet, Mystic), thirteen
// lines: 1 BBS name, 2 and 3 the sysop's first and last name, 4 COM port ("COM0" local), 5 the
// rate ("2400 BAUD,N,8,1"), 6 reserved, 7 and 8 the caller's first and last name, 9 location,
// 10 graphics (0 ASCII, 1 or 2 ANSI), 11 security level, 12 minutes left, 13 FOSSIL flag.
// The node is the n of the file's name (DORINFO1.DEF node 1; DORINFO.DEF node 0); the first
// eight lines are needed.
#pragma once

#include <string_view>

#include "kit/session/drop_info.h"

namespace torvex {

DropParse ParseDorinfoDef(std::string_view text);
// The node a DORINFO file name gives: DORINFO1.DEF is 1, DORINFO.DEF 0, DORINFOA.DEF 10 (the
// letters A to Z are 10 to 35, as some BBSes name nodes above 9); nothing for another name.
std::optional<int> DorinfoNode(std::string_view file_name);

}  // namespace torvex
