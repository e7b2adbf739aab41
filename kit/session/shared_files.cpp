// SPDX-License-Identifier: MIT
#include "kit/session/shared_files.h"

#include <algorithm>

namespace torvex {

// Opens files under a DOS sharing mode held in one global byte. SetShareMode fills that byte and
// each open reads it as it then stands, so the mode must be chosen first, and a call made between
// Bind and Open changes what the text file gets. Record files turn a record number and size into a
// byte position. The text class reads large blocks and hands them out through a sliding 128-byte
// window.
std::uint8_t OpenMode = kDefaultOpenMode;

void SetShareMode(bool others_may_read, bool others_may_write) {
  // Denying read wins over allowing write: (false, true) gives deny all, the same as (false,
  // false).
  std::uint8_t sharing =
      others_may_read ? (others_may_write ? dos::open_mode::kDenyNone : dos::open_mode::kDenyWrite)
                      : dos::open_mode::kDenyAll;
  OpenMode = dos::open_mode::kReadWrite | sharing;
}

std::uint16_t RecordFile::Reset(std::size_t record_size) {
  record_size_ = record_size;
  return file_.Open(name_, OpenMode);
}

std::uint16_t RecordFile::Rewrite(std::size_t record_size) {
  record_size_ = record_size;
  return file_.Create(name_, OpenMode);
}

std::uint16_t RecordFile::Read(std::span<std::uint8_t> record) {
  if (!file_.IsOpen()) return 103;  // file not open
  std::size_t got = 0;
  if (std::uint16_t err = file_.Read(record.first(std::min(record.size(), record_size_)), got))
    return err;
  // With 128-byte records, 100 bytes got is error 100, and so is a read exactly at the end, which
  // gets 0.
  return got < std::min(record.size(), record_size_) ? dos::error::kDiskRead : 0;
}

std::uint16_t RecordFile::Write(std::span<const std::uint8_t> record) {
  if (!file_.IsOpen()) return 103;
  return file_.Write(record.first(std::min(record.size(), record_size_)));
}

std::uint16_t RecordFile::SeekRecord(std::uint32_t n) {
  if (!file_.IsOpen()) return 103;
  // Widened before the multiplication, so record 40,000,000 of 128 bytes gives 5,120,000,000
  // instead of wrapping at 32 bits.
  return file_.Seek(std::uint64_t{n} * record_size_);
}

bool OpenWithRetries(RecordFile& file, std::size_t record_size, bool others_may_read,
                     bool others_may_write) {
  SetShareMode(others_may_read, others_may_write);
  std::uint16_t err = 0;
  for (int attempt = 1; attempt <= kRecordFileAttempts; ++attempt) {
    err = file.Reset(record_size);
    if (err == 0) break;
  }
  return err == 0;
}

void SharedTextFile::Bind(std::string_view name, bool others_may_read, bool others_may_write) {
  SetShareMode(others_may_read, others_may_write);
  file_.Close();
  name_ = name;
  ForgetBlock();
  error_ = 0;
}

std::uint16_t SharedTextFile::Open() {
  // The mode as it stands at the open, with read access.
  open_mode_ =
      static_cast<std::uint8_t>((OpenMode & ~dos::open_mode::kAccessMask) | dos::open_mode::kRead);
  ForgetBlock();
  error_ = file_.Open(name_, open_mode_);
  return error_;
}

bool SharedTextFile::Fill() {
  error_ = 0;
  // A 300-byte file is handed out as [0,128), [128,256) and [256,300); only then is the host read
  // again, giving 0 bytes and the end.
  if (end_ == block_end_) {
    pos_ = end_ = block_end_ = 0;
    if (block_error_ != 0) {
      error_ = block_error_;
      block_error_ = 0;
      return false;
    }
    block_.resize(kHostBlock);
    std::size_t got = 0;
    const std::uint16_t error = file_.Read(block_, got);
    if (error != 0 && got == 0) {
      error_ = error;
      return false;
    }
    block_end_ = got;
    block_error_ = error;
    if (got == 0) return false;  // the end of the file
  }
  pos_ = end_;
  end_ = std::min(end_ + kBufferSize, block_end_);
  return true;
}

bool SharedTextFile::ReadByte(std::uint8_t& byte) {
  if (!file_.IsOpen()) {
    error_ = 104;  // file not open for input
    return false;
  }
  if (pos_ >= end_ && !Fill()) return false;
  byte = block_[pos_++];
  return true;
}

bool SharedTextFile::Eof() {
  if (!file_.IsOpen()) return true;
  return pos_ >= end_ && !Fill();
}

bool SharedTextFile::ReadLine(Text& line) {
  line.clear();
  std::uint8_t b = 0;
  bool any = false;
  while (ReadByte(b)) {
    any = true;
    if (b == '\n') return true;
    if (b == '\r') {
      // Eof fills the window when the CR was its last byte, so an LF in the next one is still
      // dropped. A lone CR ends a line too.
      if (!Eof() && block_[pos_] == '\n') ++pos_;
      return true;
    }
    line.push_back(static_cast<char>(b));
  }
  // A last line without a line end still counts; one broken off by an error does not.
  return any && error_ == 0;
}

std::uint16_t SharedTextFile::Close() {
  ForgetBlock();
  return file_.Close();
}

}  // namespace torvex
