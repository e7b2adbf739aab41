// SPDX-License-Identifier: MIT
// Length-prefixed texts of the IBM PC character set, at most Max bytes (255 by default).
// Every operation cuts its result to Max, so the cutting rules live here and nowhere else.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace torvex {

// A text of at most Max bytes with its length, as the kit's texts are: every operation that
// would make it longer cuts it at Max.
template <std::size_t Max>
class ShortString {
  static_assert(Max >= 1 && Max <= 255);

 public:
  static constexpr std::size_t kMax = Max;                     // the most bytes it holds
  static constexpr std::size_t npos = std::string_view::npos;  // "not found", as for strings

  constexpr ShortString() = default;
  ShortString(std::string_view s) { assign(s); }  // NOLINT: texts convert freely, cut on assignment
  ShortString(const char* s) { assign(std::string_view(s)); }  // NOLINT
  template <std::size_t M>
  ShortString(const ShortString<M>& o) {
    assign(o.view());
  }  // NOLINT
  // Only the text's own bytes are copied: the rest of the buffer is never read.
  ShortString(const ShortString& o) : len_(o.len_) {
    std::memcpy(buf_.data(), o.buf_.data(), len_);
  }
  // Assignment, cut to Max.
  // @{
  ShortString& operator=(const ShortString& o) {
    len_ = o.len_;
    std::memmove(buf_.data(), o.buf_.data(), len_);
    return *this;
  }

  ShortString& operator=(std::string_view s) { return assign(s); }
  ShortString& operator=(const char* s) { return assign(std::string_view(s)); }

  ShortString& assign(std::string_view s) {
    len_ = static_cast<std::uint8_t>(std::min(s.size(), Max));
    std::memmove(buf_.data(), s.data(), len_);
    return *this;
  }
  // @}

  // The length in bytes.
  // @{
  std::size_t size() const { return len_; }
  std::size_t length() const { return len_; }
  // @}
  bool empty() const { return len_ == 0; }   // no bytes
  bool full() const { return len_ == Max; }  // Max bytes: anything more is cut
  // The bytes (not ended by a NUL).
  // @{
  const char* data() const { return buf_.data(); }
  char* data() { return buf_.data(); }
  // @}
  std::string_view view() const { return {buf_.data(), len_}; }  // the text as a view
  operator std::string_view() const { return view(); }           // NOLINT
  std::string str() const { return std::string(view()); }        // the text as a std::string

  // Byte i (0-based, below size()).
  // @{
  char& operator[](std::size_t i) { return buf_[i]; }
  char operator[](std::size_t i) const { return buf_[i]; }
  std::uint8_t byte(std::size_t i) const { return static_cast<std::uint8_t>(buf_[i]); }
  // @}
  char back() const { return buf_[len_ - 1]; }  // the last byte (not on an empty text)

  void clear() { len_ = 0; }  // empties the text
  // Shortens the text; a longer length leaves it as it is.
  void truncate(std::size_t n) { len_ = static_cast<std::uint8_t>(std::min<std::size_t>(len_, n)); }

  // Appends, cut at Max.
  // @{
  ShortString& append(std::string_view s) {
    std::size_t n = std::min(s.size(), Max - len_);
    std::memmove(buf_.data() + len_, s.data(), n);
    len_ = static_cast<std::uint8_t>(len_ + n);
    return *this;
  }
  ShortString& append(std::size_t count, char c) {
    std::size_t n = std::min(count, Max - len_);
    std::memset(buf_.data() + len_, c, n);
    len_ = static_cast<std::uint8_t>(len_ + n);
    return *this;
  }
  ShortString& push_back(char c) { return append(1, c); }
  ShortString& operator+=(std::string_view s) { return append(s); }
  ShortString& operator+=(char c) { return append(1, c); }
  // @}

  // Removes count bytes from position pos (0-based); past the end removes what is there.
  void erase(std::size_t pos, std::size_t count = npos) {
    if (pos >= len_) return;
    count = std::min(count, len_ - pos);
    std::memmove(buf_.data() + pos, buf_.data() + pos + count, len_ - pos - count);
    len_ = static_cast<std::uint8_t>(len_ - count);
  }
  // Inserts s at pos; what no longer fits falls off the end.
  void insert(std::size_t pos, std::string_view s) {
    pos = std::min<std::size_t>(pos, len_);
    std::string tmp(view().substr(0, pos));
    tmp.append(s);
    tmp.append(view().substr(pos));
    assign(tmp);
  }

  // The position of the first c (or s) from from on, or npos.
  // @{
  std::size_t find(char c, std::size_t from = 0) const { return view().find(c, from); }
  std::size_t find(std::string_view s, std::size_t from = 0) const { return view().find(s, from); }
  // @}
  // The text holds c.
  bool contains(char c) const {
    // A file display sends one byte per print, and the output pipeline asks this three times
    // of each: a short text is looked through here, not by a call to memchr.
    if (len_ <= 8) {
      for (std::size_t i = 0; i < len_; ++i)
        if (buf_[i] == c) return true;
      return false;
    }
    return view().find(c) != npos;
  }
  // count bytes from pos on (fewer at the end); empty past the end.
  std::string_view substr(std::size_t pos, std::size_t count = npos) const {
    return pos >= len_ ? std::string_view() : view().substr(pos, count);
  }

  // The same bytes.
  // @{
  friend bool operator==(const ShortString& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const ShortString& a, const char* b) { return a.view() == b; }
  // @}

 private:
  std::uint8_t len_ = 0;
  // Left uninitialised: a text is built on the stack for every print, and the bytes past len_
  // are never read.
  std::array<char, Max> buf_;
};

// Two texts of any sizes hold the same bytes.
template <std::size_t A, std::size_t B>
inline bool operator==(const ShortString<A>& a, const ShortString<B>& b) {
  return a.view() == b.view();
}

// The kit's ordinary text: 255 bytes at most.
using Text = ShortString<255>;

// a followed by b, as a Text (cut at 255).
template <std::size_t A>
inline Text operator+(const ShortString<A>& a, std::string_view b) {
  Text t(a);
  t.append(b);
  return t;
}

}  // namespace torvex
