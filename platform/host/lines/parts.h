// SPDX-License-Identifier: MIT
// What the kinds of host line share: descriptors as the BBS handed them over, raw tty modes,
// addresses, and the two line classes more than one kind is built on. Only platform/host/lines/
// includes this.
#pragma once

#include <fcntl.h>
#include <netdb.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host/lines.h"

namespace torvex::host::lines {

// "what: strerror(errno)".
std::string Errno(std::string_view what);
void SetNoDelay(int fd);
bool IsSocket(int fd);

// Gives a descriptor the BBS handed over back as it came: its flags (and terminal modes), and
// its number kept taken when it is one of the standard three.
struct HandedFd {
  int fd = -1;
  int flags = 0;
  std::optional<termios> modes;
  bool owned = false;  // we opened it: close it

  void Restore() {
    if (fd < 0) return;
    if (modes) tcsetattr(fd, TCSANOW, &*modes);
    fcntl(fd, F_SETFL, flags);
  }
  void Close() {
    if (fd < 0) return;
    if (!owned && fd <= 2) {
      int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
      if (null_fd >= 0) {
        dup2(null_fd, fd);
        close(null_fd);
      }
    } else {
      close(fd);
    }
    fd = -1;
  }
};

// Takes fd over as handed: its flags kept for Restore, non-blocking from now on. False (and the
// reason in error) for a descriptor that is not open.
bool TakeOver(int fd, HandedFd& handed, std::string* error);
// Raw bytes both ways, the modem pins left to the line (no HUPCL, no CRTSCTS).
void MakeRaw(int fd, const termios& base);

// The whole of s as a decimal number.
std::optional<int> ParseInt(std::string_view s);
// "[ADDR:]PORT", "HOST:PORT", "[v6]:PORT".
bool SplitHostPort(std::string_view s, std::string& host, std::string& port);
// A socket on the first address of host:port that `use` accepts (bind and listen, or connect);
// -1 with the reason in error otherwise.
int SocketTo(const std::string& host, const std::string& port, int flags, int type_flags,
             const std::function<bool(int, const addrinfo&)>& use, std::string* error);

// A serial device (opened by path) or a tty the BBS handed over (tty.cpp).
std::unique_ptr<HostLine> MakeTtyLine(const LineKind& kind, HandedFd fd, termios modes);
// A socket or other stream, one descriptor or one each way (stream_line.cpp).
std::unique_ptr<HostLine> MakeStreamLine(const LineKind& kind, HandedFd in,
                                         std::optional<HandedFd> out, bool telnet);

// The openers of the kinds in kinds.cpp, one file each.
LineOpener OpenTtyLine;        // tty.cpp
LineOpener OpenPtyLine;        // pty.cpp
LineOpener OpenTcpListenLine;  // tcp_listen.cpp
LineOpener OpenTcpLine;        // tcp.cpp
LineOpener OpenFdLine;         // fd.cpp
LineOpener OpenStdioLine;      // stdio.cpp

}  // namespace torvex::host::lines
