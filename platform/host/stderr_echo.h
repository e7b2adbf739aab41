// SPDX-License-Identifier: MIT
// Texts the door writes to its standard output (help, fatal reports) must stay readable after the
// door has gone: while the host terminal is in use they are held and written to standard error
// once it is restored.
#pragma once

#include <string_view>

namespace torvex::host {

// Writes at once, or holds the text while holding is on.
void EchoToStandardError(std::string_view text);
void HoldStandardErrorEcho(bool hold);
// Writes what is held (to fd 2) and empties the hold.
void FlushStandardErrorEcho();
// Standard error is the caller's line (a BBS that gives the door one terminal or socket for all
// three): the lines meant for the BBS's log would reach the caller amid the door's own screen,
// so from now on they are dropped.
void DropStandardErrorEcho();

}  // namespace torvex::host
