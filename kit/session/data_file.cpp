// SPDX-License-Identifier: MIT
#include "kit/session/data_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <utility>

#include "platform/bios/fine_timer.h"
#include "platform/bios/ticks.h"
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

// A small file is read whole, but only this far: a file that runs on past it (a link to
// /dev/zero once, a runaway writer) is no small shared file, and reading on could take all
// memory. A store of lines skips each line to its end; no line end within this is a read error.
constexpr std::size_t kMostBytes = 1 << 20;

std::uint16_t ReadAll(int fd, std::string& out) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return error::kDiskRead;
    }
    if (out.size() + static_cast<std::size_t>(n) > kMostBytes) return error::kDiskRead;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// Only a regular file is a data file: a FIFO would hold the door in its open, a device would
// read for ever or take nothing. Opened without blocking for that reason, and looked at before
// anything is read; anything else cannot be opened (access denied, as a directory).
int OpenRegular(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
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

// The mode of a file made afresh, as open() would give it: what the BBS's umask allows, so that
// nodes of several users in one group (umask 002) can all write it, and a private BBS (077)
// keeps it private. A temporary file is made 0600 and needs it set by hand.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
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

std::string NameOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".NAME." beside NAME.EXT, followed by six characters: hidden from a directory listing, and
// named after its file so a sysop who finds one left by a power cut knows whose it is.
std::string TemporaryPrefix(const std::string& path) {
  std::string name = NameOf(path);
  auto dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return "." + name + ".";
}

// The file the name stands for: a link (a wall shared between boards, say) is followed, so that
// its file gets the new bytes and the link stays.
std::string FileBehind(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    char target[4096];
    ssize_t n = ::readlink(at.c_str(), target, sizeof target - 1);
    if (n < 0) return at;
    target[n] = 0;
    at = target[0] == '/' ? std::string(target) : DirectoryOf(at) + "/" + target;
  }
  return at;
}

// A temporary file a killed update left beside the file is removed by the next update, under
// the lock; one younger than this may still be another writer's (a first replace takes no lock).
constexpr std::time_t kStaleAfterSeconds = 60;

void SweepStaleTemporaries(const std::string& file) {
  const std::string dir = DirectoryOf(file);
  const std::string prefix = TemporaryPrefix(file);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  const std::time_t now = std::time(nullptr);
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    std::string full = dir + "/" + name;
    struct stat st {};
    if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        now - st.st_mtime > kStaleAfterSeconds)
      ::unlink(full.c_str());
  }
  ::closedir(d);
}

// How long an update waits for a lock another program holds (a backup, a stalled node) before
// it gives up with access denied. It waits in the event loop, so the door meanwhile follows
// the BBS's signals, and the watch (the session's carrier test) may end it.
constexpr std::int64_t kLockWaitNs = 10'000'000'000;
constexpr std::int64_t kLockPollNs = 20'000'000;

void (*lock_wait_watch)() = nullptr;

std::uint16_t WaitForLock(int fd) {
  std::int64_t until = -1;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return error::kAccessDenied;
    std::int64_t now = bios::MonotonicNs();
    if (until < 0) until = now + kLockWaitNs;
    if (now >= until) return error::kAccessDenied;
    if (lock_wait_watch != nullptr) lock_wait_watch();
    bios::WakeAtNs(std::min(now + kLockPollNs, until));
    bios::ReleaseTimeSlice();
  }
}

// Opens (creating if needed) the file and holds an exclusive lock on the file that is at the
// path right now: a writer that renamed a new file in while we waited leaves us holding the old
// one, so look again until the locked file is the one the name points to.
std::uint16_t LockFile(const std::string& path, int& locked_fd) {
  for (;;) {
    OpenFile fd(OpenRegular(path, O_RDWR | O_CREAT));
    if (fd.get() < 0) return dos::DosErrorFromErrno(errno, FileOp::kOpen);
    if (std::uint16_t st = WaitForLock(fd.get())) return st;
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

// Rewrites the locked file where it is, as DOS programs do: for a file whose directory takes no
// new file, whose owner a new file could not keep, or that has other names (hard links). Not proof
// against a crash halfway, which is why it is only the way out.
std::uint16_t RewriteInPlace(int fd, std::string_view bytes) {
  // A file that grows takes its room first: on a full disk (or past a size limit) the write
  // would stop halfway and leave the new lines' start over the old lines' end.
  struct stat was {};
  if (::fstat(fd, &was) != 0) return error::kDiskWrite;
  const auto size = static_cast<off_t>(bytes.size());
  if (size > was.st_size) {
    int err = ::posix_fallocate(fd, 0, size);
    if (err != 0 && err != EOPNOTSUPP && err != ENOSYS) {
      // A failed reservation may still have moved the end: put it back.
      struct stat now {};
      if (::fstat(fd, &now) == 0 && now.st_size != was.st_size) (void)!::ftruncate(fd, was.st_size);
      return dos::DosErrorFromErrno(err, FileOp::kWrite);
    }
  }
  if (::lseek(fd, 0, SEEK_SET) < 0) return error::kDiskWrite;
  std::uint16_t st = WriteAll(fd, bytes);
  if (st == 0 && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0)
    st = dos::DosErrorFromErrno(errno, FileOp::kWrite);
  if (st == 0 && ::fsync(fd) != 0) st = error::kDiskWrite;
  return st;
}

// The new bytes in a temporary file beside file (the file behind the name, FileBehind), renamed
// over it. The file keeps what made it the file it was: its mode, owner and group go to the new
// one. When no temporary file can be made there, or its owner cannot be kept, or it has other
// names, and the file is held under the lock (locked_fd), it is rewritten in place.
std::uint16_t Replace(const std::string& file, std::string_view bytes, int locked_fd,
                      bool* created) {
  if (created) *created = false;
  struct stat old {};
  const bool existed = ::stat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  // A file of several names (a hard link sharing it between boards) would keep its other names
  // on the old bytes after a rename: it is rewritten where it is, for all of them.
  if (existed && old.st_nlink > 1 && locked_fd >= 0) {
    if (created) *created = true;
    return RewriteInPlace(locked_fd, bytes);
  }
  std::string temp = DirectoryOf(file) + "/" + TemporaryPrefix(file) + "XXXXXX";
  OpenFile fd(::mkstemp(temp.data()));
  if (fd.get() < 0) {
    int err = errno;
    if (locked_fd >= 0) return RewriteInPlace(locked_fd, bytes);
    return dos::DosErrorFromErrno(err, FileOp::kOpen);
  }
  struct stat made {};
  if (existed && ::fstat(fd.get(), &made) == 0 &&
      (made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
      ::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
    ::unlink(temp.c_str());
    if (locked_fd >= 0) return RewriteInPlace(locked_fd, bytes);
    return dos::DosErrorFromErrno(errno, FileOp::kWrite);
  }
  if (created) *created = true;
  ::fchmod(fd.get(), existed ? old.st_mode & 07777 : NewFileMode());
  std::uint16_t st = WriteAll(fd.get(), bytes);
  if (st == 0 && ::fsync(fd.get()) != 0) st = error::kDiskWrite;
  if (st == 0 && ::close(fd.release()) != 0) st = error::kDiskWrite;
  if (st == 0 && ::rename(temp.c_str(), file.c_str()) != 0) {
    st = dos::DosErrorFromErrno(errno, FileOp::kWrite);
    if (created) *created = false;  // the name itself cannot be taken (a directory, say)
  }
  if (st != 0) {
    ::unlink(temp.c_str());
    return st;
  }
  // The rename is durable only once the directory is on disk too.
  OpenFile dir(::open(DirectoryOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return 0;
}

}  // namespace

void SetLockWaitWatch(void (*watch)()) {
  lock_wait_watch = watch;
}

std::uint16_t ReadDataFile(const std::string& path, std::string& bytes, bool* opened) {
  if (opened) *opened = false;
  OpenFile fd(OpenRegular(path, O_RDONLY));
  if (fd.get() < 0) return dos::DosErrorFromErrno(errno, FileOp::kOpen);
  if (opened) *opened = true;
  bytes.clear();
  return ReadAll(fd.get(), bytes);
}

std::uint16_t ReplaceDataFile(const std::string& path, std::string_view bytes, bool* created) {
  return Replace(FileBehind(path), bytes, -1, created);
}

std::uint16_t UpdateDataFile(const std::string& path,
                             const std::function<std::string(std::string_view current)>& update) {
  int raw = -1;
  if (std::uint16_t st = LockFile(path, raw)) return st;
  OpenFile locked(raw);
  const std::string file = FileBehind(path);
  SweepStaleTemporaries(file);
  std::string bytes;
  if (std::uint16_t st = ReadAll(locked.get(), bytes)) return st;
  return Replace(file, update(bytes), locked.get(), nullptr);
}

}  // namespace torvex
