// SPDX-License-Identifier: MIT
// Names found as DOS finds them, without regard to case: a BBS on Linux may write door32.sys
// or pcedoor.da1 where the door asks for DOOR32.SYS or PCEDOOR.DA1.
#pragma once

#include <string>
#include <string_view>

namespace torvex::dos {

// The existing path whose components match host_path's without regard to case; host_path
// itself when it exists as written or nothing matches. Components that match nothing are kept
// as written, so a file about to be created gets the name it was asked for.
std::string MatchNameCase(std::string host_path);
// A DOS path (HostPath) with its names matched so.
std::string FindNameCase(std::string_view dos_path);

}  // namespace torvex::dos
