// SPDX-License-Identifier: MIT
// tcp:HOST:PORT: a connection the door makes.
#include <sys/socket.h>

#include "platform/host/lines/parts.h"

namespace torvex::host::lines {

std::unique_ptr<HostLine> OpenTcpLine(const LineKind& kind, std::string_view where, bool telnet,
                                      std::string* error) {
  std::string host, port;
  if (!SplitHostPort(where, host, port) || host.empty()) {
    if (error) *error = "tcp: needs HOST:PORT, not " + std::string(where);
    return nullptr;
  }
  auto connect_to = [](int fd, const addrinfo& a) {
    return connect(fd, a.ai_addr, a.ai_addrlen) == 0;
  };
  int fd = SocketTo(host, port, 0, 0, connect_to, error);
  if (fd < 0) return nullptr;
  HandedFd handed;
  TakeOver(fd, handed, error);
  handed.owned = true;
  return MakeStreamLine(kind, handed, std::nullopt, telnet);
}

}  // namespace torvex::host::lines
