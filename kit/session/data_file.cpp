// SPDX-License-Identifier: MIT
#include "kit/session/data_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/dos/files.h"

namespace torvex {
namespace {

using dos::FileOp;
namespace error = dos::error;

// Closes a descriptor on every path out.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::uint16_t ReadAll(int fd, std::string& out) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return error::kDiskRead;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
}

std::uint16_t WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return dos::DosErrorFromErrno(errno, FileOp::kWrite);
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

// ".NAME.XXXXXX" beside NAME.EXT: hidden from a directory listing, and named after its file so a
// sysop who finds one left by a power cut knows whose it is.
std::string TemporaryTemplate(const std::string& path) {
  auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return DirectoryOf(path) + "/." + name + ".XXXXXX";
}

// Opens (creating if needed) the file and holds an exclusive lock on the file that is at the
// path right now: a writer that renamed a new file in while we waited leaves us holding the old
// one, so look again until the locked file is the one the name points to.
std::uint16_t LockFile(const std::string& path, int& locked_fd) {
  for (;;) {
    OpenFile fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (fd.get() < 0) return dos::DosErrorFromErrno(errno, FileOp::kOpen);
    while (::flock(fd.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return error::kAccessDenied;
    }
    struct stat held {
    }, named{};
    if (::fstat(fd.get(), &held) != 0) return error::kDiskRead;
    if (::stat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
      locked_fd = fd.release();
      return 0;
    }
  }
}

}  // namespace

std::uint16_t ReadDataFile(const std::string& path, std::string& bytes, bool* opened) {
  if (opened) *opened = false;
  OpenFile fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return dos::DosErrorFromErrno(errno, FileOp::kOpen);
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) return error::kAccessDenied;
  if (opened) *opened = true;
  bytes.clear();
  return ReadAll(fd.get(), bytes);
}

std::uint16_t ReplaceDataFile(const std::string& path, std::string_view bytes, bool* created) {
  if (created) *created = false;
  std::string temp = TemporaryTemplate(path);
  OpenFile fd(::mkstemp(temp.data()));
  if (fd.get() < 0) return dos::DosErrorFromErrno(errno, FileOp::kOpen);
  if (created) *created = true;
  ::fchmod(fd.get(), 0644);
  std::uint16_t st = WriteAll(fd.get(), bytes);
  if (st == 0 && ::fsync(fd.get()) != 0) st = error::kDiskWrite;
  if (st == 0 && ::close(fd.release()) != 0) st = error::kDiskWrite;
  if (st == 0 && ::rename(temp.c_str(), path.c_str()) != 0) {
    st = dos::DosErrorFromErrno(errno, FileOp::kWrite);
    if (created) *created = false;  // the name itself cannot be taken (a directory, say)
  }
  if (st != 0) {
    ::unlink(temp.c_str());
    return st;
  }
  // The rename is durable only once the directory is on disk too.
  OpenFile dir(::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return 0;
}

std::uint16_t UpdateDataFile(const std::string& path,
                             const std::function<std::string(std::string_view current)>& update) {
  int raw = -1;
  if (std::uint16_t st = LockFile(path, raw)) return st;
  OpenFile locked(raw);
  std::string bytes;
  if (std::uint16_t st = ReadAll(locked.get(), bytes)) return st;
  return ReplaceDataFile(path, update(bytes));
}

}  // namespace torvex
