// SPDX-License-Identifier: MIT
// The caller's character set. The door and its files speak CP437; a caller whose terminal
// speaks UTF-8 gets every printable byte as its glyph in UTF-8, while control bytes and escape
// sequences pass as they are. What the sysop's screen shows and what the door stores stay CP437.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "kit/session/caller_options.h"

namespace torvex {

// The set the caller's bytes are sent in; CP437 until start-up decides otherwise. It is asked
// for every byte sent, hence read inline; SetCallerCharset is the one writer.
extern Charset ActiveCallerCharset;
inline Charset CallerCharset() {
  return ActiveCallerCharset;
}
void SetCallerCharset(Charset set);

// One stream of bytes to a UTF-8 terminal: printable bytes become their glyph's UTF-8, control
// bytes and escape sequences pass unchanged (a sequence's parameters are ASCII and must stay
// so, never be taken for glyphs).
class Cp437ToUtf8Stream {
 public:
  struct Bytes {
    std::array<std::uint8_t, 3> b;
    std::size_t n;
  };
  Bytes Put(std::uint8_t byte);
  void Reset() { state_ = State::kText; }

 private:
  enum class State : std::uint8_t { kText, kEsc, kCsi };
  State state_ = State::kText;
};

// The session's stream, reset whenever the set is chosen.
Cp437ToUtf8Stream& CallerOutputStream();

}  // namespace torvex
