// SPDX-License-Identifier: MIT
// stdio: the door's standard input and output carry the caller.
#include "platform/host/lines/parts.h"

namespace torvex::host::lines {

std::unique_ptr<HostLine> OpenStdioLine(const LineKind& kind, std::string_view address, bool telnet,
                                        std::string* error) {
  (void)address;  // the whole setting is the prefix
  if (telnet && !(IsSocket(0) && IsSocket(1))) {
    if (error) *error = "stdio is not a socket: no telnet framing";
    return nullptr;
  }
  HandedFd in, out;
  if (!TakeOver(0, in, error) || !TakeOver(1, out, error)) {
    in.Restore();
    return nullptr;
  }
  termios modes;
  if (tcgetattr(0, &modes) == 0) {
    in.modes = modes;
    MakeRaw(0, modes);
  }
  return MakeStreamLine(kind, in, out, telnet);
}

}  // namespace torvex::host::lines
