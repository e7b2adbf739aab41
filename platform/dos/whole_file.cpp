// SPDX-License-Identifier: MIT
#include "platform/dos/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos/files.h"

namespace torvex::dos {

bool ReadWholeFile(std::string_view path, std::string& text, std::string& reason,
                   std::size_t limit) {
  text.clear();
  std::string host = HostPath(path);
  // O_NONBLOCK lets the open of a FIFO with no writer return at once, so the type check below gets
  // to reject it.
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  // Only a regular file: a FIFO would hold the read until its writer says something, and a
  // device (/dev/zero) runs on to the limit.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    // A directory opens read-only without error and is caught here; when fstat itself fails, the
    // zeroed st gives the second wording.
    reason = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    return false;
  }
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is read before close, which may overwrite it.
      reason = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    // Exactly limit bytes pass: at 65536 a file of 65537 fails. On failure text keeps what was
    // read so far.
    if (text.size() > limit) {
      ::close(fd);
      reason = "larger than " + std::to_string(limit / 1024) + " KiB";
      return false;
    }
  }
  ::close(fd);
  return true;
}

std::string OpenFailureReason(std::string_view path) {
  int fd = ::open(HostPath(path).c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return "held by another program";
}

bool HandleIsSocket(int handle) {
  struct stat st {};
  return handle >= 0 && ::fstat(handle, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool HandleIsOpen(int handle) {
  // F_GETFD only queries the descriptor's flags, so the probe leaves it untouched.
  return handle >= 0 && ::fcntl(handle, F_GETFD) != -1;
}

}  // namespace torvex::dos
