// SPDX-License-Identifier: MIT
// tcp-listen:[ADDR:]PORT: the first caller to connect.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "platform/host/event_loop.h"
#include "platform/host/lines/parts.h"

namespace torvex::host::lines {

namespace {

// Listens for one caller; the listening socket closes once the caller is in.
class TcpListenLine : public HostLine {
 public:
  TcpListenLine(const LineKind& kind, int listener, bool telnet)
      : HostLine(kind), listener_(listener) {
    telnet_wanted_ = telnet;
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    // Asking the kernel gives the port really bound: had the bind been to port 0, LocalPort()
    // would report the one the kernel picked.
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = addr.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    // Unlike the other lines, this one starts unconnected: Attach and SetConnected wait until
    // Accept has a caller.
    listen_watch_ = Loop().Watch(listener_, POLLIN, [this](short) { Accept(); });
  }
  ~TcpListenLine() override { Shutdown(false); }

  int LocalPort() const override { return port_; }

 protected:
  void Release(bool hang_up) override {
    // Works before and after a caller is in, and again after that, since each descriptor becomes
    // -1 once closed.
    CloseListener();
    if (conn_ >= 0) {
      if (hang_up) shutdown(conn_, SHUT_RDWR);
      close(conn_);
      conn_ = -1;
    }
  }

 private:
  void Accept() {
    // On Linux an accepted socket doesn't inherit O_NONBLOCK from its listener, so both flags are
    // asked for here.
    int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // the caller gave up already, or EAGAIN: keep listening
    CloseListener();
    conn_ = fd;
    SetNoDelay(fd);
    Attach(fd, fd, true);
    SetConnected(true);
  }
  void CloseListener() {
    // Unwatch comes before close, or the loop would go on polling a number that the next open may
    // reuse.
    if (listen_watch_ >= 0) Loop().Unwatch(listen_watch_);
    listen_watch_ = -1;
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
  }

  int listener_;
  int listen_watch_ = -1;
  int conn_ = -1;
  int port_ = -1;
};

}  // namespace

std::unique_ptr<HostLine> OpenTcpListenLine(const LineKind& kind, std::string_view where,
                                            bool telnet, std::string* error) {
  std::string host, port;
  if (!SplitHostPort(where, host, port)) {
    if (error) *error = "bad port in tcp-listen:" + std::string(where);
    return nullptr;
  }
  // Without ADDR only callers on this machine get in; others need an address such as 0.0.0.0.
  if (host.empty()) host = "127.0.0.1";
  auto bind_listen = [](int fd, const addrinfo& a) {
    int one = 1;
    // Lets a restarted door bind its port while old connections linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    return bind(fd, a.ai_addr, a.ai_addrlen) == 0 && listen(fd, 1) == 0;
  };
  int fd = SocketTo(host, port, AI_PASSIVE, SOCK_NONBLOCK, bind_listen, error);
  if (fd < 0) return nullptr;
  return std::make_unique<TcpListenLine>(kind, fd, telnet);
}

}  // namespace torvex::host::lines
