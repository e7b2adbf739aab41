// SPDX-License-Identifier: MIT
// A fixed-size file record kept as its bytes, with typed little-endian accessors at offsets, so
// that every byte the kit does not understand goes back to the file exactly as it came.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "kit/text.h"

namespace torvex {

template <std::size_t N>
class RecordImage {
 public:
  static constexpr std::size_t kSize = N;

  std::span<std::uint8_t, N> bytes() { return bytes_; }
  std::span<const std::uint8_t, N> bytes() const { return bytes_; }
  void Clear() { bytes_.fill(0); }

  std::uint8_t Byte(std::size_t off) const { return bytes_[off]; }
  void SetByte(std::size_t off, std::uint8_t v) { bytes_[off] = v; }
  bool Bool(std::size_t off) const { return bytes_[off] != 0; }
  void SetBool(std::size_t off, bool v) { bytes_[off] = v ? 1 : 0; }
  std::uint16_t Word(std::size_t off) const {
    return static_cast<std::uint16_t>(bytes_[off] | bytes_[off + 1] << 8);
  }
  void SetWord(std::size_t off, std::uint16_t v) {
    bytes_[off] = static_cast<std::uint8_t>(v);
    bytes_[off + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  std::int16_t Integer(std::size_t off) const { return static_cast<std::int16_t>(Word(off)); }
  void SetInteger(std::size_t off, std::int16_t v) { SetWord(off, static_cast<std::uint16_t>(v)); }
  std::int32_t Long(std::size_t off) const {
    return static_cast<std::int32_t>(std::uint32_t{Word(off)} | std::uint32_t{Word(off + 2)} << 16);
  }
  void SetLong(std::size_t off, std::int32_t v) {
    SetWord(off, static_cast<std::uint16_t>(static_cast<std::uint32_t>(v)));
    SetWord(off + 2, static_cast<std::uint16_t>(static_cast<std::uint32_t>(v) >> 16));
  }

  // A length-prefixed string. A length byte above max reads as max, and no string reads past
  // the end of the record.
  Text String(std::size_t off, std::size_t max = 255) const {
    std::size_t len = std::min<std::size_t>(bytes_[off], max);
    len = std::min(len, N - off - 1);
    return Text(std::string_view(reinterpret_cast<const char*>(bytes_.data() + off + 1), len));
  }
  // Writes the length byte and the characters; the bytes behind them stay as they were.
  void SetString(std::size_t off, std::string_view s, std::size_t max) {
    std::size_t len = std::min({s.size(), max, N - off - 1});
    bytes_[off] = static_cast<std::uint8_t>(len);
    std::copy_n(s.data(), len, bytes_.begin() + off + 1);
  }

 private:
  std::array<std::uint8_t, N> bytes_{};
};

}  // namespace torvex
