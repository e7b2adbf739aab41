// SPDX-License-Identifier: MIT
#include "kit/console/key_support.h"

#include <array>
#include <string>

#include "kit/comm/session_port.h"
#include "kit/output/output.h"
#include "platform/dos/datetime.h"

namespace torvex {

namespace {

class SessionPortLine : public CallerLine {
 public:
  bool CarrierPresent() override { return torvex::CarrierPresent(); }
  bool ByteWaiting() override { return torvex::ByteWaiting(); }
  std::uint8_t ReceiveByte() override { return torvex::ReceiveByte(); }
  // The port layer has no status word yet; its stub never reports an error.
  std::uint16_t PortStatus() override { return 0; }
  void DiscardInput() override { torvex::DiscardInput(); }
  void DiscardOutput() override { torvex::DiscardOutput(); }
};

SessionPortLine session_port_line;
CallerLine* caller_line = &session_port_line;
ConsoleTap console_tap;

constexpr std::array<const char*, 7> kDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

std::string Pad2(int n) {
  return (n < 10 ? "0" : "") + std::to_string(n);
}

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

void DisplayFile(std::string_view, bool) {}

Text FormatTime() {
  dos::DosTime t = dos::GetTime();
  return Text(std::to_string(t.hour) + ":" + Pad2(t.minute) + ":" + Pad2(t.second));
}

Text FormatDate(DateStyle style) {
  dos::DosDate d = dos::GetDate();
  std::string day = kDayNames[d.weekday % 7];
  if (style == DateStyle::kLong) {
    return Text(day + " " + kMonthNames[(d.month + 11) % 12] + " " + std::to_string(d.day) + ", " +
                std::to_string(d.year));
  }
  return Text(day.substr(0, 3) + " " + std::to_string(d.year) + "-" + Pad2(d.month) + "-" +
              Pad2(d.day));
}

void HangUpSessionLine() {}

}  // namespace torvex
