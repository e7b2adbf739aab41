// SPDX-License-Identifier: MIT
#include "kit/console/key_support.h"

#include <array>
#include <string>

#include "kit/comm/modem.h"
#include "kit/comm/port_interface.h"
#include "kit/output/output.h"
#include "platform/dos/datetime.h"

namespace torvex {

namespace {

// Hands console text to an optional tap first and then to the output pipeline, and hangs up the
// session's modem only when a port is open.
ConsoleTap console_tap;

}  // namespace

void SetConsoleTap(ConsoleTap tap) {
  // An empty function turns the tap off again.
  console_tap = std::move(tap);
}

void ConsolePrint(std::string_view text) {
  if (console_tap) console_tap(text);
  PrintText(text);
}

void ConsoleNewLine() {
  if (console_tap) console_tap("\r\n");
  NewLine();
}

void HangUpSessionLine() {
  if (SessionComPort != nullptr) HangUp(SessionModem);
}

}  // namespace torvex
