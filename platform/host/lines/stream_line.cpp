// SPDX-License-Identifier: MIT
#include <sys/socket.h>

#include "platform/host/lines/parts.h"

namespace torvex::host::lines {

namespace {

// A socket or other stream: tcp: (owned), fd:N, stdio (one descriptor each way).
class StreamLine : public HostLine {
 public:
  StreamLine(const LineKind& kind, HandedFd in, std::optional<HandedFd> out, bool telnet)
      : HostLine(kind), in_(in), out_(out) {
    telnet_wanted_ = telnet;
    int wfd = out ? out->fd : in.fd;
    bool socket = IsSocket(in.fd) && IsSocket(wfd);
    if (socket) SetNoDelay(wfd);
    Attach(in.fd, wfd, socket);
    SetConnected(true);
  }
  ~StreamLine() override { Shutdown(false); }

 protected:
  void Release(bool hang_up) override {
    for (HandedFd* fd : {&in_, out_ ? &*out_ : nullptr}) {
      if (!fd || fd->fd < 0) continue;
      // The BBS may hold a copy of the socket: only shutdown() ends the call for everyone.
      if (hang_up && IsSocket(fd->fd)) shutdown(fd->fd, SHUT_RDWR);
      fd->Restore();
      fd->Close();
    }
  }

 private:
  HandedFd in_;
  std::optional<HandedFd> out_;
};

}  // namespace

std::unique_ptr<HostLine> MakeStreamLine(const LineKind& kind, HandedFd in,
                                         std::optional<HandedFd> out, bool telnet) {
  return std::make_unique<StreamLine>(kind, in, out, telnet);
}

}  // namespace torvex::host::lines
