// SPDX-License-Identifier: MIT
#include "platform/dos/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <utility>

namespace torvex::dos {
namespace {

std::uint64_t open_attempts = 0;

// The markers sit far above any offset a DOS file can reach, so they never touch data locks.
constexpr off_t kMarkerBase = off_t{1} << 62;
enum Marker : off_t {
  kAccessRead = 0,
  kAccessWrite = 1,
  kDenyReadMark = 2,
  kDenyWriteMark = 3,
  // Held for the few calls of an open: a byte of its own, so that a program outside the scheme
  // (a BBS or a backup taking flock on the file) never looks like a sharing conflict.
  kGate = 4,
};

struct Sharing {
  bool reads, writes, deny_read, deny_write;
};

Sharing SharingOf(std::uint8_t mode) {
  std::uint8_t access = mode & open_mode::kAccessMask;
  std::uint8_t share = mode & open_mode::kShareMask;
  Sharing s{};
  s.reads = access == open_mode::kRead || access == open_mode::kReadWrite;
  s.writes = access == open_mode::kWrite || access == open_mode::kReadWrite;
  // Compatibility mode binds nobody here: it is what single-user programs use, and treating it
  // as deny-none keeps them working beside each other.
  s.deny_read = share == open_mode::kDenyAll || share == open_mode::kDenyRead;
  s.deny_write = share == open_mode::kDenyAll || share == open_mode::kDenyWrite;
  return s;
}

bool MarkerHeld(int fd, Marker m) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kMarkerBase + m;
  fl.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

bool LockByte(int fd, Marker m, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kMarkerBase + m;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool TakeMarker(int fd, Marker m) {
  return LockByte(fd, m, F_RDLCK);
}

// Takes our markers, then looks for a conflicting open of someone else. Openers that hold the
// gate shared (read-only descriptors cannot take it exclusive) may race, but as each looks only
// after it has marked, at least one of two conflicting opens sees the other and is refused.
std::uint16_t ClaimSharing(int fd, const Sharing& s, bool can_mark, bool writable) {
  // Only programs of this scheme take the gate, and only for a moment: one held much longer is
  // a door that stopped inside an open, and the open is refused as a sharing conflict rather
  // than stalling (the callers' retries still apply).
  short gate = writable ? F_WRLCK : F_RDLCK;
  for (int tries = 0; !LockByte(fd, kGate, gate); ++tries) {
    if (errno != EAGAIN && errno != EACCES && errno != EINTR)
      return DosErrorFromErrno(errno, FileOp::kOpen);
    if (tries >= 200) return error::kSharingViolation;
    struct timespec pause {
      0, 500'000
    };  // 0.5 ms: at most ~0.1 s in all
    nanosleep(&pause, nullptr);
  }
  std::uint16_t result = 0;
  if (can_mark) {
    bool ok = (!s.reads || TakeMarker(fd, kAccessRead)) &&
              (!s.writes || TakeMarker(fd, kAccessWrite)) &&
              (!s.deny_read || TakeMarker(fd, kDenyReadMark)) &&
              (!s.deny_write || TakeMarker(fd, kDenyWriteMark));
    if (!ok) result = DosErrorFromErrno(errno, FileOp::kOpen);
  }
  if (result == 0 &&
      ((s.reads && MarkerHeld(fd, kDenyReadMark)) || (s.writes && MarkerHeld(fd, kDenyWriteMark)) ||
       (s.deny_read && MarkerHeld(fd, kAccessRead)) ||
       (s.deny_write && MarkerHeld(fd, kAccessWrite))))
    result = error::kSharingViolation;  // the descriptor is closed, and our markers with it
  LockByte(fd, kGate, F_UNLCK);
  return result;
}

}  // namespace

std::uint16_t DosErrorFromErrno(int err, FileOp op) {
  switch (err) {
    case ENOENT:
      return error::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return error::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
      return error::kAccessDenied;
    case EBADF:
      return error::kBadHandle;
    case EINVAL:
      return error::kBadAccessCode;
    case EXDEV:
      return error::kNotSameDevice;
    case EAGAIN:
      return error::kSharingViolation;
    case EROFS:
      return error::kWriteProtected;
    case EIO:
      return error::kHardwareFailure;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      if (op == FileOp::kWrite) return error::kDiskWrite;
      break;
    default:
      break;
  }
  switch (op) {
    case FileOp::kRead:
      return error::kDiskRead;
    case FileOp::kWrite:
      return error::kDiskWrite;
    default:
      return error::kAccessDenied;
  }
}

std::string HostPath(std::string_view dos_path) {
  if (dos_path.size() >= 2 && dos_path[1] == ':' &&
      ((dos_path[0] >= 'A' && dos_path[0] <= 'Z') || (dos_path[0] >= 'a' && dos_path[0] <= 'z')))
    dos_path.remove_prefix(2);
  std::string p(dos_path);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

bool FileExists(std::string_view path) {
  std::string host = HostPath(path);
  if (host.empty()) return false;
  struct stat st {};
  return ::stat(host.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)), mode_(other.mode_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    mode_ = other.mode_;
  }
  return *this;
}

File::~File() {
  Close();
}

std::uint16_t File::Open(std::string_view path, std::uint8_t mode) {
  return OpenWith(path, mode, false);
}

std::uint16_t File::Create(std::string_view path, std::uint8_t mode) {
  return OpenWith(path, mode, true);
}

std::uint16_t File::OpenWith(std::string_view path, std::uint8_t mode, bool create) {
  ++open_attempts;
  Close();
  std::uint8_t access = mode & open_mode::kAccessMask;
  if (access > open_mode::kReadWrite) return error::kBadAccessCode;
  std::string host = HostPath(path);
  if (host.empty()) return error::kPathNotFound;
  Sharing s = SharingOf(mode);
  if (create) s.writes = true;

  // Without blocking: a FIFO or a terminal of that name would hold the open for ever; such names
  // are turned away below, since only a regular file is a file here.
  int flags = O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0);
  // The markers are read locks, which need a readable descriptor: a write-only open reads too
  // when the file allows it.
  bool can_mark = true;
  bool writable = true;
  int fd;
  if (create || access != open_mode::kRead) {
    fd = ::open(host.c_str(), flags | O_RDWR, 0666);
    if (fd < 0 && !create && access == open_mode::kWrite && (errno == EACCES || errno == EPERM)) {
      fd = ::open(host.c_str(), flags | O_WRONLY);
      can_mark = false;
    }
  } else {
    fd = ::open(host.c_str(), flags | O_RDONLY);
    writable = false;
  }
  if (fd < 0) {
    int err = errno;
    // DOS tells a missing directory (3) from a missing file (2).
    if (err == ENOENT) {
      std::string::size_type slash = host.rfind('/');
      struct stat dir {};
      if (slash != std::string::npos && slash > 0 &&
          ::stat(host.substr(0, slash).c_str(), &dir) != 0)
        return error::kPathNotFound;
    }
    return DosErrorFromErrno(err, FileOp::kOpen);
  }
  // A directory, a device (/dev/zero reads for ever, /dev/full never takes a byte), a FIFO or a
  // socket cannot be opened as a DOS file of the BBS.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return error::kAccessDenied;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (std::uint16_t err = ClaimSharing(fd, s, can_mark, writable); err != 0) {
    ::close(fd);
    return err;
  }
  if (create && ::ftruncate(fd, 0) != 0) {
    std::uint16_t err = DosErrorFromErrno(errno, FileOp::kWrite);
    ::close(fd);
    return err;
  }
  fd_ = fd;
  mode_ = mode;
  return 0;
}

std::uint16_t File::Read(std::span<std::uint8_t> buf, std::size_t& got) {
  got = 0;
  if (fd_ < 0) return error::kBadHandle;
  while (got < buf.size()) {
    ssize_t n = ::read(fd_, buf.data() + got, buf.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno, FileOp::kRead);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

std::uint16_t File::Write(std::span<const std::uint8_t> buf) {
  if (fd_ < 0) return error::kBadHandle;
  std::size_t done = 0;
  while (done < buf.size()) {
    ssize_t n = ::write(fd_, buf.data() + done, buf.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno, FileOp::kWrite);
    }
    if (n == 0) return error::kDiskWrite;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

std::uint16_t File::Seek(std::uint64_t pos) {
  if (fd_ < 0) return error::kBadHandle;
  if (::lseek(fd_, static_cast<off_t>(pos), SEEK_SET) < 0)
    return DosErrorFromErrno(errno, FileOp::kRead);
  return 0;
}

std::uint16_t File::Commit() {
  if (fd_ < 0) return error::kBadHandle;
  // Devices and pipes have nothing to flush; only a failure of a real file counts.
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS)
    return DosErrorFromErrno(errno, FileOp::kWrite);
  return 0;
}

std::uint16_t File::Close() {
  if (fd_ < 0) return 0;
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) return DosErrorFromErrno(errno, FileOp::kClose);
  return 0;
}

std::int64_t File::Size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

std::uint64_t OpenAttempts() {
  return open_attempts;
}

}  // namespace torvex::dos
