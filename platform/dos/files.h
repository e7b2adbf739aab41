// SPDX-License-Identifier: MIT
// DOS file handles with sharing modes. The sharing modes become open-file-description locks on
// four marker bytes far above any data, taken under a short gate (a lock on a fifth byte beside
// them, which only this scheme takes), so deny-none, deny-write and deny-all hold between
// processes and between two opens in one process, and a refused open fails at once with the
// sharing-violation code. Only a regular file opens. Paths are DOS-like: "\" separates as "/"
// does and a leading drive letter falls away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace torvex::dos {

// DOS error codes (INT 21h), and the run-time system's codes for failed reads and writes.
namespace error {
constexpr std::uint16_t kFileNotFound = 2;
constexpr std::uint16_t kPathNotFound = 3;
constexpr std::uint16_t kTooManyOpenFiles = 4;
constexpr std::uint16_t kAccessDenied = 5;
constexpr std::uint16_t kBadHandle = 6;
constexpr std::uint16_t kBadAccessCode = 12;
constexpr std::uint16_t kNotSameDevice = 17;
constexpr std::uint16_t kSharingViolation = 32;
constexpr std::uint16_t kDiskRead = 100;
constexpr std::uint16_t kDiskWrite = 101;
constexpr std::uint16_t kWriteProtected = 150;
constexpr std::uint16_t kHardwareFailure = 162;
}  // namespace error

// The open mode byte: access in bits 0..2, sharing in bits 4..6, inheritance in bit 7.
namespace open_mode {
constexpr std::uint8_t kAccessMask = 0x07;
constexpr std::uint8_t kRead = 0x00;
constexpr std::uint8_t kWrite = 0x01;
constexpr std::uint8_t kReadWrite = 0x02;
constexpr std::uint8_t kShareMask = 0x70;
constexpr std::uint8_t kCompatibility = 0x00;
constexpr std::uint8_t kDenyAll = 0x10;
constexpr std::uint8_t kDenyWrite = 0x20;
constexpr std::uint8_t kDenyRead = 0x30;
constexpr std::uint8_t kDenyNone = 0x40;
constexpr std::uint8_t kNoInherit = 0x80;
}  // namespace open_mode

// What was being done when errno came back, since the run-time system reports a full disk as a
// write error and a failed read as a read error.
enum class FileOp { kOpen, kRead, kWrite, kClose };

// Host errno to the nearest DOS or run-time code:
//   ENOENT 2 (3 from an open whose directory is missing); ENOTDIR, ENAMETOOLONG, ELOOP 3; EMFILE,
//   ENFILE 4; EACCES, EPERM, EISDIR, ETXTBSY, EEXIST 5; EBADF 6; EINVAL 12; EXDEV 17; EAGAIN,
//   EWOULDBLOCK 32; EROFS 150; EIO 162; ENOSPC, EDQUOT, EFBIG 101 on a write; anything else 100 on
//   a read, 101 on a write, 5 on an open or close.
std::uint16_t DosErrorFromErrno(int err, FileOp op);

// A DOS path as the host names it: "\" becomes "/", a leading "X:" is dropped. Names are taken
// as written; the BBS's files are found without regard to case through FindNameCase.
std::string HostPath(std::string_view dos_path);
// An existing file (not a directory) at the path.
bool FileExists(std::string_view path);

class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File();

  // INT 21h AH=3Dh: opens an existing file; 0 or a DOS error code.
  std::uint16_t Open(std::string_view path, std::uint8_t mode);
  // INT 21h AH=3Ch, with the sharing of mode: creates the file, or empties an existing one once
  // the sharing allows the open.
  std::uint16_t Create(std::string_view path, std::uint8_t mode);
  // Reads up to buf.size() bytes; got is 0 at the end of the file.
  std::uint16_t Read(std::span<std::uint8_t> buf, std::size_t& got);
  // Writes all of buf or reports why not (a short write is a full disk).
  std::uint16_t Write(std::span<const std::uint8_t> buf);
  std::uint16_t Seek(std::uint64_t pos);
  // INT 21h AH=68h: to the disk now.
  std::uint16_t Commit();
  std::uint16_t Close();
  // The file's length, or -1.
  std::int64_t Size() const;

  bool IsOpen() const { return fd_ >= 0; }
  std::uint8_t mode() const { return mode_; }

 private:
  std::uint16_t OpenWith(std::string_view path, std::uint8_t mode, bool create);
  int fd_ = -1;
  std::uint8_t mode_ = 0;
};

// Every Open and Create attempt counts, refused ones too (tests and diagnostics).
std::uint64_t OpenAttempts();

}  // namespace torvex::dos
