// SPDX-License-Identifier: MIT
// What key input and the line editor need around them (the caller's side is
// kit/comm/caller_side.h): the output they print through (with a tap that tests read), and the
// session's hang-up. File display (display_file.h) and the time and date texts
// (kit/output/macros.h) come with it.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "kit/console/display_file.h"
#include "kit/output/macros.h"
#include "kit/text.h"

namespace torvex {

// Every text key input and the line editor print goes through ConsolePrint (PrintText) or
// ConsoleNewLine (NewLine, seen by the tap as CR LF). The tap sees each string as it was
// passed, one call each, before the output pipeline expands it.
using ConsoleTap = std::function<void(std::string_view)>;
void SetConsoleTap(ConsoleTap tap);
void ConsolePrint(std::string_view text);
void ConsoleNewLine();

// HangUp on the session's modem record: DTR low for 8 ticks, then high. Without an open port
// (a local session, or before start-up) there is nothing to hang up.
void HangUpSessionLine();

}  // namespace torvex
