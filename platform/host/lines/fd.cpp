// SPDX-License-Identifier: MIT
// fd:N: a socket or tty the BBS hands over as descriptor N.
#include "platform/host/lines/parts.h"

namespace torvex::host::lines {

std::unique_ptr<HostLine> OpenFdLine(const LineKind& kind, std::string_view number, bool telnet,
                                     std::string* error) {
  auto fd = ParseInt(number);
  if (!fd || *fd < 0) {
    if (error) *error = "fd: needs a descriptor number, not " + std::string(number);
    return nullptr;
  }
  termios modes;
  bool tty = tcgetattr(*fd, &modes) == 0;
  // Tested before TakeOver, which sets O_NONBLOCK, so a refused descriptor keeps the flags it came
  // with.
  if (telnet && !IsSocket(*fd)) {
    if (error) *error = "fd:" + std::to_string(*fd) + " is not a socket: no telnet framing";
    return nullptr;
  }
  HandedFd handed;
  if (!TakeOver(*fd, handed, error)) return nullptr;
  // The modes were read before anything changed them. Telnet is not passed on, since a tty is no
  // socket and was refused above if it was asked for.
  if (tty) return MakeTtyLine(kind, handed, modes);
  return MakeStreamLine(kind, handed, std::nullopt, telnet);
}

}  // namespace torvex::host::lines
