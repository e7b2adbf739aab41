// SPDX-License-Identifier: MIT
// tcp:HOST:PORT: a connection the door makes.
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/host/event_loop.h"
#include "platform/host/lines/parts.h"

namespace torvex::host::lines {

namespace {

// Runs the event loop until fd is writable, so that the BBS's SIGTERM or SIGHUP is still heard
// meanwhile (its handler may end the door from inside the loop: the watch goes with it).
void AwaitWritable(int fd) {
  bool done = false;
  struct Watch {
    int id;
    ~Watch() { Loop().Unwatch(id); }
  } watch{Loop().Watch(fd, POLLOUT, [&done](short) { done = true; })};
  while (!done) Loop().RunOnce();
}

// A connect to a host that answers slowly, or drops the SYNs, takes the kernel minutes to give
// up: it is waited for in the event loop. True once connected; false with errno the reason.
bool ConnectInLoop(int fd, const addrinfo& a) {
  if (connect(fd, a.ai_addr, a.ai_addrlen) == 0) return true;
  if (errno != EINPROGRESS) return false;
  AwaitWritable(fd);
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return false;
  errno = err;
  return err == 0;
}

}  // namespace

std::unique_ptr<HostLine> OpenTcpLine(const LineKind& kind, std::string_view where, bool telnet,
                                      std::string* error) {
  std::string host, port;
  if (!SplitHostPort(where, host, port) || host.empty()) {
    if (error) *error = "tcp: needs HOST:PORT, not " + std::string(where);
    return nullptr;
  }
  int fd = SocketTo(host, port, 0, SOCK_NONBLOCK, ConnectInLoop, error);
  if (fd < 0) return nullptr;
  HandedFd handed;
  TakeOver(fd, handed, error);
  handed.owned = true;
  return MakeStreamLine(kind, handed, std::nullopt, telnet);
}

}  // namespace torvex::host::lines
