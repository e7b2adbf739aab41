// SPDX-License-Identifier: MIT
// The caller's keys as the kit's key codes: the bytes a terminal program sends (VT100, VT220 and
// xterm editing keys, their modified forms, the ANSI.SYS-era cursor keys, Backspace as 7Fh,
// Enter as CR, LF, CR LF or CR NUL, UTF-8 characters) turned into the codes the local keyboard
// gives. Pure: bytes in, keys out, so every terminal program's sequences can be tested as a table.
#pragma once

#include <cstdint>
#include <string>

#include "kit/console/keys.h"

namespace torvex {

class CallerKeys {
 public:
  // One byte from the caller. The key it completes, or 0 while a sequence is still open or when
  // the byte is dropped (an unknown sequence, a character CP437 lacks, the LF of CR LF).
  KeyCode Feed(std::uint8_t byte);
  // An ESC came and nothing after it yet: the wait for its follow-up is short.
  bool AwaitingEscFollowUp() const { return state_ == State::kEsc; }
  // A sequence or character has begun and not ended.
  bool Open() const { return state_ != State::kGround; }
  // The follow-up never came: a lone ESC is Esc, anything else unfinished is dropped.
  KeyCode Expire();
  // The last key Feed gave came from a whole sequence (which keeps the typed-ahead keys).
  bool LastWasSequence() const { return last_was_sequence_; }
  // A caller whose terminal sends UTF-8: a character becomes its CP437 byte.
  void SetUtf8(bool on) { utf8_ = on; }
  void Reset();

 private:
  enum class State { kGround, kEsc, kCsi, kLinuxFunction, kSs3, kUtf8 };
  KeyCode Ground(std::uint8_t byte);
  KeyCode FinishCsi(std::uint8_t final_byte);
  KeyCode Sequence(KeyCode key);
  void KeepParam(std::uint8_t byte);

  State state_ = State::kGround;
  std::string params_;
  bool after_cr_ = false;
  bool last_was_sequence_ = false;
  bool utf8_ = false;
  char32_t cp_ = 0;
  int continuation_left_ = 0;
  char32_t min_cp_ = 0;
};

// The session's decoder, used by GetKey.
CallerKeys& SessionCallerKeys();

}  // namespace torvex
