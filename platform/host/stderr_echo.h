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

}  // namespace torvex::host
