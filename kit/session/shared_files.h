// SPDX-License-Identifier: MIT
// Files shared with the BBS and the other nodes: every open uses an explicit sharing mode, set
// beforehand with SetShareMode, and the BBS's record files get a bounded number of immediate
// retries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/text.h"
#include "platform/dos/files.h"

namespace torvex {

// The open mode of the program's next file opens. Default 2: read/write, compatibility sharing.
constexpr std::uint8_t kDefaultOpenMode = 0x02;
extern std::uint8_t OpenMode;

// Read/write access plus: deny none (42h), deny write (22h) or deny read/write (12h).
void SetShareMode(bool others_may_read, bool others_may_write);

// A file of fixed-size records, read and written whole; opened with OpenMode as it stands.
class RecordFile {
 public:
  void Assign(std::string_view name) { name_ = name; }
  const std::string& name() const { return name_; }
  // Opens the existing file; 0 or the DOS error code.
  std::uint16_t Reset(std::size_t record_size);
  // Creates the file, or empties it.
  std::uint16_t Rewrite(std::size_t record_size);
  // Reads the next record; a record cut short by the end of the file is error 100.
  std::uint16_t Read(std::span<std::uint8_t> record);
  std::uint16_t Write(std::span<const std::uint8_t> record);
  std::uint16_t SeekRecord(std::uint32_t n);
  // Makes what was written durable.
  std::uint16_t Flush() { return file_.Commit(); }
  std::uint16_t Close() { return file_.Close(); }
  bool IsOpen() const { return file_.IsOpen(); }
  // The file's length in bytes, or -1.
  std::int64_t Size() const { return file_.Size(); }

 private:
  std::string name_;
  std::size_t record_size_ = 128;
  dos::File file_;
};

// At most 21 immediate attempts to open the existing file for reading and writing with that
// sharing choice; true when it is open.
constexpr int kRecordFileAttempts = 21;
bool OpenWithRetries(RecordFile& file, std::size_t record_size, bool others_may_read,
                     bool others_may_write);

// A text file read through a 128-byte buffer with the sharing mode chosen when it was bound;
// its access is always read, whatever OpenMode says about access.
class SharedTextFile {
 public:
  static constexpr std::size_t kBufferSize = 128;

  // Sets the share mode, stores the name (whole: host paths are not cut); the file stays closed.
  void Bind(std::string_view name, bool others_may_read, bool others_may_write);
  // 0 or the DOS error code; the file stays closed on failure.
  std::uint16_t Open();
  // One line without its CR LF (or LF); false at the end of the file or on an error, which
  // then stays in error().
  bool ReadLine(Text& line);
  // One byte; false at the end of the file or on an error.
  bool ReadByte(std::uint8_t& byte);
  // The bytes read into the buffer and not yet taken, without reading the file; Consume takes
  // the first n of them as n ReadByte calls would.
  std::string_view Buffered() const {
    return {reinterpret_cast<const char*>(block_.data()) + pos_, end_ - pos_};
  }
  void Consume(std::size_t n) { pos_ += n; }
  bool Eof();
  std::uint16_t Close();
  bool IsOpen() const { return file_.IsOpen(); }
  std::uint16_t error() const { return error_; }
  std::uint8_t open_mode() const { return open_mode_; }
  std::string_view name() const { return name_; }

 private:
  bool Fill();
  void ForgetBlock() {
    pos_ = end_ = block_end_ = 0;
    block_error_ = 0;
  }
  dos::File file_;
  std::string name_;
  std::uint8_t open_mode_ = 0;
  std::uint16_t error_ = 0;
  // DOS's own buffers and a disk cache stood between a program's 128-byte reads and the disk;
  // here the host is read a block at a time (one system call per 128 bytes made a displayed
  // file cost more in the kernel than in the door). The buffer is the 128 bytes of the block
  // from the last fill, [pos_, end_) of them not yet taken. A read error comes after the bytes
  // the host gave before it.
  static constexpr std::size_t kHostBlock = 16 * 1024;
  std::vector<std::uint8_t> block_;
  std::size_t pos_ = 0, end_ = 0, block_end_ = 0;
  std::uint16_t block_error_ = 0;
};

}  // namespace torvex
