// SPDX-License-Identifier: MIT
// The caller's end of a real line in the end-to-end tests: a socket or pty whose bytes a
// CallerScreen renders, and the small socket helpers around it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "support/caller_screen.h"
#include "support/file_fixtures.h"

namespace torvex::test {

using namespace std::chrono_literals;

// A TCP socket bound to a loopback port the kernel picks, its address in at; -1 if none.
inline int BindLoopback(sockaddr_in& at, int type_flags = 0) {
  int fd = socket(AF_INET, SOCK_STREAM | type_flags, 0);
  at = {};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof at;
  if (fd >= 0 && (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
                  getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len) != 0)) {
    close(fd);
    fd = -1;
  }
  return fd;
}

// A TCP port that was free a moment ago.
inline int FreePort() {
  sockaddr_in a;
  int fd = BindLoopback(a);
  if (fd >= 0) close(fd);
  return ntohs(a.sin_port);
}

// Something listens on the loopback port: looked up without connecting, since a connection
// would be taken as the caller.
inline bool Listening(int port) {
  char want[32];
  std::snprintf(want, sizeof want, ":%04X 00000000:0000 0A", port);
  return torvex::testing::Slurp("/proc/net/tcp").find(want) != std::string::npos;
}

// Waits until something listens on the loopback port.
inline bool WaitForListener(int port) {
  for (int i = 0; i < 500; ++i) {
    if (Listening(port)) return true;
    poll(nullptr, 0, 10);
  }
  return false;
}

// receive_buffer > 0 shrinks the caller's window before the connection is made.
inline int ConnectTo(int port, int receive_buffer = 0) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < 500; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receive_buffer > 0)
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    close(fd);
    poll(nullptr, 0, 10);  // the door is still starting
  }
  return -1;
}

// The caller's end of the pty a door links at path, opened once the door has made it; -1 if it
// never does.
inline int OpenPtyLine(const std::string& path) {
  int fd = -1;
  for (int i = 0; i < 500 && fd < 0; ++i) {
    fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) poll(nullptr, 0, 10);
  }
  return fd;
}

inline void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Reads what the door sent until it contains what, or the connection ends, or the time is up.
inline bool ReadUntil(int fd, std::string& got, std::string_view what,
                      std::chrono::milliseconds timeout = 10s) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (got.find(what) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return got.find(what) != std::string::npos;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// The caller's end of the line: a descriptor whose bytes a CallerScreen renders.
class Caller {
 public:
  explicit Caller(int fd = -1, CallerScreen::Charset charset = CallerScreen::Charset::kCp437)
      : screen(25, 80, charset) {
    SetFd(fd);
    // A real terminal answers what it is asked (a cursor position report) down the line.
    screen.SetReply([this](std::string_view reply) { Send(reply); });
  }
  virtual ~Caller() { Close(); }
  void SetFd(int fd) {
    fd_ = fd;
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  int fd() const { return fd_; }
  // Reads what has arrived, waiting up to wait for the first bytes. False once the line has
  // ended (end of file, a reset, a hung-up pty).
  bool Pump(std::chrono::milliseconds wait = 0ms) {
    if (fd_ < 0 || ended_) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return true;
    char buf[8192];
    for (;;) {
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n > 0) {
        screen.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
      ended_ = true;  // 0, EIO, ECONNRESET
      return false;
    }
  }
  bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      if (!Pump(20ms)) return done();
    }
    return true;
  }
  bool WaitForText(std::string_view text, std::chrono::milliseconds timeout = 10s) {
    return WaitUntil([&] { return screen.Contains(text); }, timeout);
  }
  // True when the line ends (the door hung up or left) within the timeout.
  bool WaitForEnd(std::chrono::milliseconds timeout = 10s) {
    return WaitUntil([&] { return ended_; }, timeout);
  }
  bool ended() const { return ended_; }
  void Send(std::string_view bytes) { WriteAll(fd_, bytes); }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  CallerScreen screen;

 private:
  int fd_ = -1;
  bool ended_ = false;
};

}  // namespace torvex::test
