// SPDX-License-Identifier: MIT
#include "kit/output/caller_charset.h"

#include <string>

#include "platform/datasheet/cp437.h"

namespace torvex {

Charset ActiveCallerCharset = Charset::kCp437;

void SetCallerCharset(Charset set) {
  ActiveCallerCharset = set;
  CallerOutputStream().Reset();
}

Cp437ToUtf8Stream::Bytes Cp437ToUtf8Stream::Put(std::uint8_t b) {
  Bytes out{{b, 0, 0}, 1};
  switch (state_) {
    case State::kEsc:
      state_ = b == '[' ? State::kCsi : State::kText;
      if (b < 0x80) return out;
      state_ = State::kText;
      break;
    case State::kCsi:
      // Parameters, intermediates and controls inside a sequence pass; a final byte ends it.
      if (b >= 0x40 && b <= 0x7E) state_ = State::kText;
      if (b < 0x7F) return out;
      state_ = State::kText;  // a byte no sequence holds: the sequence was broken off
      break;
    case State::kText:
      break;
  }
  if (b == 0x1B) {
    state_ = State::kEsc;
    return out;
  }
  if (b < 0x7F) return out;
  std::string s;
  datasheet::AppendUtf8(s, datasheet::kCp437Glyphs[b]);
  out.n = s.size();
  for (std::size_t i = 0; i < s.size(); ++i) out.b[i] = static_cast<std::uint8_t>(s[i]);
  return out;
}

Cp437ToUtf8Stream& CallerOutputStream() {
  static Cp437ToUtf8Stream stream;
  return stream;
}

}  // namespace torvex
