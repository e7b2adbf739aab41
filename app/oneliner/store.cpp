// SPDX-License-Identifier: MIT
#include "app/oneliner/store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace torvex::oneliner {
namespace {

StoreStatus CodeOf(int err, StoreStatus fallback) {
  switch (err) {
    case ENOENT:
      return 2;
    case ENOTDIR:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return 5;
    default:
      return fallback;
  }
}

// Closes a descriptor on every path out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// A line of the store is skipped to its end, but only this far: a file with no line end within
// it is no store of lines, and reading on could take all memory.
constexpr std::size_t kLineEndBound = 64 * 1024;

// The bytes of the store up to the end of its 14th line (or its end-of-file mark, or its end).
StoreStatus ReadAll(int fd, std::string& out) {
  char buf[4096];
  std::size_t line_ends = 0, line_length = 0;
  char last = 0;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return 100;
    }
    for (ssize_t i = 0; i < n; ++i) {
      char c = buf[i];
      if (c == 0x1A) {
        out.append(buf, static_cast<std::size_t>(i));
        return 0;
      }
      if (c == '\r' || c == '\n') {
        // The LF of a CR LF ends no further line.
        if (!(c == '\n' && last == '\r')) ++line_ends;
        line_length = 0;
      } else if (++line_length > kLineEndBound) {
        return 100;
      }
      last = c;
      if (line_ends == kLineCount) {
        out.append(buf, static_cast<std::size_t>(i) + 1);
        return 0;
      }
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// Only a regular file is a store: a FIFO would hold the door, a device would read for ever.
// Opened without blocking for that reason, and checked before anything is read.
int OpenStore(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

StoreStatus WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return CodeOf(errno, 101);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::string DirectoryOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Opens (creating if needed) the store and holds an exclusive lock on the file that is at the
// path right now: a writer that renamed a new store in while we waited leaves us holding the old
// one, so look again until the locked file is the one the name points to.
StoreStatus LockStore(const std::string& path, int& locked_fd) {
  for (;;) {
    Fd fd(OpenStore(path, O_RDWR | O_CREAT));
    if (fd.get() < 0) return CodeOf(errno, 5);
    while (::flock(fd.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return 5;
    }
    struct stat held {
    }, named{};
    if (::fstat(fd.get(), &held) != 0) return 100;
    if (::stat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
      locked_fd = fd.release();
      return 0;
    }
  }
}

}  // namespace

OnelinerLines ParseStore(std::string_view bytes) {
  OnelinerLines lines;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < kLineCount && pos < bytes.size(); ++i) {
    std::size_t end = pos;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n' && bytes[end] != 0x1A)
      ++end;
    lines[i] = bytes.substr(pos, end - pos);
    if (end >= bytes.size() || bytes[end] == 0x1A) break;
    pos = end + 1;
    if (bytes[end] == '\r' && pos < bytes.size() && bytes[pos] == '\n') ++pos;
  }
  return lines;
}

std::string FormatStore(const OnelinerLines& lines) {
  std::string out;
  for (const auto& line : lines) {
    out.append(line.view());
    out.append("\r\n");
  }
  return out;
}

OnelinerLines PushLine(const OnelinerLines& old, std::string_view new_line) {
  OnelinerLines lines;
  for (std::size_t i = 1; i < kLineCount; ++i) lines[i - 1] = old[i];
  lines[kLineCount - 1] = new_line;
  return lines;
}

StoreStatus ReadStore(const std::string& path, OnelinerLines& lines, bool* opened) {
  if (opened) *opened = false;
  Fd fd(OpenStore(path, O_RDONLY));
  if (fd.get() < 0) return CodeOf(errno, 2);
  if (opened) *opened = true;
  std::string bytes;
  if (StoreStatus st = ReadAll(fd.get(), bytes)) return st;
  lines = ParseStore(bytes);
  return 0;
}

StoreStatus ReplaceStore(const std::string& path, const OnelinerLines& lines, bool* created) {
  if (created) *created = false;
  std::string temp = DirectoryOf(path) + "/.KRU!TEXT.XXXXXX";
  Fd fd(::mkstemp(temp.data()));
  if (fd.get() < 0) return CodeOf(errno, 5);
  if (created) *created = true;
  ::fchmod(fd.get(), 0644);
  StoreStatus st = WriteAll(fd.get(), FormatStore(lines));
  if (st == 0 && ::fsync(fd.get()) != 0) st = 101;
  if (st == 0 && ::close(fd.release()) != 0) st = 101;
  if (st == 0 && ::rename(temp.c_str(), path.c_str()) != 0) {
    st = CodeOf(errno, 101);
    if (created) *created = false;  // the name itself cannot be taken (a directory, say)
  }
  if (st != 0) {
    ::unlink(temp.c_str());
    return st;
  }
  // The rename is durable only once the directory is on disk too.
  Fd dir(::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return 0;
}

StoreStatus AddToStore(const std::string& path, std::string_view new_line, OnelinerLines& lines) {
  int raw = -1;
  if (StoreStatus st = LockStore(path, raw)) return st;
  Fd locked(raw);
  std::string bytes;
  if (StoreStatus st = ReadAll(locked.get(), bytes)) return st;
  lines = PushLine(ParseStore(bytes), new_line);
  return ReplaceStore(path, lines);
}

}  // namespace torvex::oneliner
