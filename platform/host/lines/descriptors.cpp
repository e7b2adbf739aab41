// SPDX-License-Identifier: MIT
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/host/lines/parts.h"

namespace torvex::host::lines {

std::string Errno(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

void SetNoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // fails harmlessly off TCP
}

bool IsSocket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool TakeOver(int fd, HandedFd& handed, std::string* error) {
  handed.fd = fd;
  handed.flags = fcntl(fd, F_GETFL);
  if (handed.flags < 0) {
    if (error) *error = Errno("descriptor " + std::to_string(fd));
    handed.fd = -1;
    return false;
  }
  fcntl(fd, F_SETFL, handed.flags | O_NONBLOCK);
  return true;
}

void MakeRaw(int fd, const termios& base) {
  termios raw = base;
  cfmakeraw(&raw);
  // Modem pins are read and driven explicitly; the door's own close must not drop DTR.
  raw.c_cflag |= CLOCAL | CREAD;
  raw.c_cflag &= ~(HUPCL | CRTSCTS);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &raw);
}

}  // namespace torvex::host::lines
