// SPDX-License-Identifier: MIT
#include "kit/console/caller_keys.h"

#include <charconv>

#include "platform/datasheet/cp437.h"

namespace torvex {
namespace {

constexpr KeyCode kShiftTab = 0x8F;
constexpr KeyCode kF11 = 0x8B, kF12 = 0x8C;
// Parameters longer than any key's are no key: the sequence is dropped when it ends.
constexpr std::size_t kMaxParams = 16;

// The number before the first ";" of a parameter string, 0 when there is none.
int FirstParam(const std::string& params) {
  int n = 0;
  std::from_chars(params.data(), params.data() + params.size(), n);
  return n;
}

// ESC [ n ~, the VT220 editing and function keys (xterm, PuTTY, screen, the Linux console).
KeyCode TildeKey(int n) {
  switch (n) {
    case 1:
    case 7:  // rxvt
      return key::kHome;
    case 2:
      return key::kIns;
    case 3:
      return key::kDel;
    case 4:
    case 8:  // rxvt
      return key::kEnd;
    case 5:
      return key::kPgUp;
    case 6:
      return key::kPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<KeyCode>(key::kF1 + n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<KeyCode>(key::kF1 + 5 + n - 17);
    case 23:
      return kF11;
    case 24:
      return kF12;
    default:
      return 0;
  }
}

// The numeric keypad in application mode (VT100, xterm, minicom): ESC O p .. y are the digits,
// ESC O M is Enter, and so on; they type what is printed on the key.
KeyCode KeypadKey(std::uint8_t b) {
  if (b >= 'p' && b <= 'y') return static_cast<KeyCode>('0' + b - 'p');
  switch (b) {
    case 'M':
      return key::kEnter;
    case 'j':
      return '*';
    case 'k':
      return '+';
    case 'l':
      return ',';
    case 'm':
      return '-';
    case 'n':
      return '.';
    case 'o':
      return '/';
    default:
      return 0;
  }
}

// The final letter of a cursor key, ESC [ or ESC O alike. After ESC [ it is upper-cased first,
// as ANSI.SYS-era terminals are read; after ESC O lower case is the keypad's.
KeyCode LetterKey(std::uint8_t b, bool ss3) {
  if (ss3)
    if (KeyCode k = KeypadKey(b)) return k;
  if (!ss3 && b >= 'a' && b <= 'z') b = static_cast<std::uint8_t>(b - 'a' + 'A');
  switch (b) {
    case 'A':
      return key::kUp;
    case 'B':
      return key::kDown;
    case 'C':
      return key::kRight;
    case 'D':
      return key::kLeft;
    case 'H':
      return key::kHome;
    case 'F':
      return key::kEnd;
    case 'K':  // ANSI.SYS-era End
      return ss3 ? 0 : key::kEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':  // only as ESC O: with ESC [ these letters are cursor reports and the like
      return ss3 ? static_cast<KeyCode>(key::kF1 + b - 'P') : 0;
    case 'Z':
      return ss3 ? 0 : kShiftTab;
    default:
      return 0;
  }
}

}  // namespace

void CallerKeys::Reset() {
  *this = CallerKeys();
}

// One byte past the longest key's parameters is enough to know the sequence is none: a caller
// who sends parameter bytes without end must not make the door hold them all.
void CallerKeys::KeepParam(std::uint8_t b) {
  if (params_.size() <= kMaxParams) params_.push_back(static_cast<char>(b));
}

KeyCode CallerKeys::Sequence(KeyCode key) {
  state_ = State::kGround;
  params_.clear();
  last_was_sequence_ = key != 0;
  return key;
}

KeyCode CallerKeys::Ground(std::uint8_t b) {
  bool was_cr = after_cr_;
  after_cr_ = b == '\r';
  last_was_sequence_ = false;
  switch (b) {
    case 0x1B:
      state_ = State::kEsc;
      return 0;
    case '\n':
      // CR LF is one Enter; a lone LF is Enter too.
      return was_cr ? 0 : key::kEnter;
    case 0x7F:
      // What most terminal programs send for Backspace (telnet, screen, picocom, PuTTY); typed
      // into the line it would be a character nobody meant.
      return key::kBackspace;
    default:
      break;
  }
  if (utf8_ && b >= 0x80) {
    if (b >= 0xC2 && b <= 0xDF) {
      cp_ = b & 0x1F, continuation_left_ = 1, min_cp_ = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      cp_ = b & 0x0F, continuation_left_ = 2, min_cp_ = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      cp_ = b & 0x07, continuation_left_ = 3, min_cp_ = 0x10000;
    } else {
      return 0;  // a stray continuation byte or no UTF-8 at all
    }
    state_ = State::kUtf8;
    return 0;
  }
  return b;
}

KeyCode CallerKeys::FinishCsi(std::uint8_t final_byte) {
  if (params_.size() > kMaxParams) return Sequence(0);
  // Parameters other than digits and ";" (private markers such as "?" or ">", intermediates)
  // belong to reports and replies, never to a key.
  if (params_.find_first_not_of("0123456789;") != std::string::npos) return Sequence(0);
  if (final_byte == '~') return Sequence(TildeKey(FirstParam(params_)));
  // ESC [ 1 ; 5 D (Ctrl-Left) and friends: the modifier is dropped, the plain key stays.
  int first = FirstParam(params_);
  if (!params_.empty() && first != 1 && params_.find(';') != std::string::npos) return Sequence(0);
  if (!params_.empty() && params_.find(';') == std::string::npos && first > 1) return Sequence(0);
  return Sequence(LetterKey(final_byte, false));
}

KeyCode CallerKeys::Feed(std::uint8_t b) {
  switch (state_) {
    case State::kGround:
      return Ground(b);
    case State::kEsc:
      if (b == '[') {
        state_ = State::kCsi;
        params_.clear();
        return 0;
      }
      if (b == 'O') {
        state_ = State::kSs3;
        params_.clear();
        return 0;
      }
      // ESC and another byte: that byte, the ESC dropped.
      state_ = State::kGround;
      return Ground(b);
    case State::kCsi:
      if (b == '[' && params_.empty()) {
        state_ = State::kLinuxFunction;  // the Linux console's ESC [ [ A .. E, F1 to F5
        return 0;
      }
      if (b >= 0x20 && b <= 0x3F) {
        KeepParam(b);
        return 0;
      }
      if (b >= 0x40 && b <= 0x7E) return FinishCsi(b);
      // A control byte inside a sequence ends it unfinished; the byte itself still counts
      // (a CR stays an Enter).
      Sequence(0);
      return Ground(b);
    case State::kLinuxFunction:
      if (b >= 'A' && b <= 'E') return Sequence(static_cast<KeyCode>(key::kF1 + b - 'A'));
      if (b >= 0x40 && b <= 0x7E) return Sequence(0);
      Sequence(0);
      return Ground(b);
    case State::kSs3:
      if (b >= '0' && b <= '9') {  // a modifier, as in ESC O 5 D
        KeepParam(b);
        return 0;
      }
      if (b >= 0x40 && b <= 0x7E) return Sequence(LetterKey(b, true));
      Sequence(0);
      return Ground(b);
    case State::kUtf8: {
      if ((b & 0xC0) != 0x80) {
        // The character broke off: it is dropped, the byte starts afresh.
        state_ = State::kGround;
        return Ground(b);
      }
      cp_ = (cp_ << 6) | (b & 0x3F);
      if (--continuation_left_ > 0) return 0;
      state_ = State::kGround;
      if (cp_ < min_cp_ || cp_ > 0x10FFFF || (cp_ >= 0xD800 && cp_ <= 0xDFFF)) return 0;
      std::optional<std::uint8_t> byte = datasheet::UnicodeToCp437(cp_);
      // Only the characters above ASCII: the glyphs of the control codes (U+263A is 01h) would
      // act as keys, never be typed.
      return byte && *byte >= 0x80 ? *byte : 0;
    }
  }
  return 0;
}

KeyCode CallerKeys::Expire() {
  bool lone_esc = state_ == State::kEsc;
  state_ = State::kGround;
  params_.clear();
  last_was_sequence_ = false;
  return lone_esc ? key::kEsc : 0;
}

CallerKeys& SessionCallerKeys() {
  static CallerKeys keys;
  return keys;
}

}  // namespace torvex
