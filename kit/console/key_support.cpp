// SPDX-License-Identifier: MIT
#include "kit/console/key_support.h"

#include <array>
#include <string>

#include "kit/comm/modem.h"
#include "kit/comm/port_interface.h"
#include "kit/comm/port_table.h"
#include "kit/comm/session_port.h"
#include "kit/output/output.h"
#include "platform/dos/datetime.h"

namespace torvex {

namespace {

class SessionPortLine : public CallerLine {
 public:
  bool CarrierPresent() override { return torvex::CarrierPresentForInput(); }
  bool ByteWaiting() override { return torvex::ByteWaiting(); }
  std::uint8_t ReceiveByte() override { return torvex::ReceiveByte(); }
  // The serial subsystem's status word: nonzero after ReceiveByte means the byte is suspect.
  std::uint16_t PortStatus() override { return torvex::PortStatus; }
  void DiscardInput() override { torvex::DiscardInput(); }
  void DiscardOutput() override { torvex::DiscardOutput(); }
};

SessionPortLine session_port_line;
CallerLine* caller_line = &session_port_line;
ConsoleTap console_tap;

}  // namespace

CallerLine& CurrentCallerLine() {
  return *caller_line;
}
void SetCallerLine(CallerLine* line) {
  caller_line = line ? line : &session_port_line;
}

void SetConsoleTap(ConsoleTap tap) {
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
