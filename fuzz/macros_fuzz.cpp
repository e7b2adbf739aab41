// SPDX-License-Identifier: MIT
// Macro expansion over arbitrary texts, in the pipeline's order with the colour codes: every
// stage stays inside its 255 bytes, never reads past the text, and always ends, whatever the
// caller's name or the text holds. The file macros find no BBS files and give their fall-backs.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/frame/host_connection.h"
#include "kit/output/colour_codes.h"
#include "kit/output/macros.h"
#include "kit/output/output.h"
#include "kit/session/session.h"
#include "support/quiet_caller.h"

namespace {

int clears = 0;

void CountLocal(std::string_view text) {
  if (text == "\x1B[2J") ++clears;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  torvex::frame::ConnectMachineToHost();  // the machine runs on the real host, as in a door
  using namespace torvex;
  if (size < 2) return 0;
  static bool once = [] {
    // No port: no carrier to lose, and what would go to the caller goes nowhere.
    static testing::QuietCaller no_port;
    SetLocalWriter(CountLocal);
    SetCallerSide(&no_port);
    Session.HomeDir = "/nonexistent-torvex-fuzz/";
    return true;
  }();
  (void)once;

  // The first byte picks the switches, the second splits the rest into the caller's name and
  // the text, so that values holding "@" and macros are explored too.
  std::uint8_t flags = data[0];
  Session.AnsiColour = (flags & 1) != 0;
  Session.LocalMode = (flags & 2) != 0;
  Session.Caller().SetWord(1155, flags >> 2 & 7);  // RatioType, beyond the table too
  Session.Caller().SetComputerType(flags >> 4);
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  std::size_t split = std::min<std::size_t>(data[1] % 32, rest.size());
  Session.Caller().SetUserName(rest.substr(0, split));
  Session.Caller().SetLocation((flags & 0x80) ? "@USERNAME@" : "@LOCATION@x");
  std::string_view input = rest.substr(split);

  Text t(input);
  ExpandPipeCodes(t);
  clears = 0;
  ExpandMacros(t);
  if (t.size() > Text::kMax) __builtin_trap();
  ExpandColourCodes(t);
  if (t.size() > Text::kMax) __builtin_trap();
  if (clears > 255) __builtin_trap();

  // Expanding a text without any "@" changes nothing.
  if (input.find('@') == std::string_view::npos) {
    Text plain(input);
    ExpandMacros(plain);
    if (!(plain == Text(input))) __builtin_trap();
  }
  return 0;
}
