// SPDX-License-Identifier: MIT
// The local screen's ANSI interpreter. It has its own small state machine rather than a general
// terminal parser, so that malformed sequences come out on the screen byte for byte as the sysop
// has always seen them. The interpreter drives the text window of platform/dos/crt; the video
// memory under it tracks what changed.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "kit/output/local_screen.h"
#include "kit/session/session.h"
#include "platform/bios/speaker.h"
#include "platform/bios/video.h"
#include "platform/dos/crt.h"

namespace torvex {

namespace {

namespace crt = torvex::dos;

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kFormFeed = 0x0C;
constexpr std::uint8_t kBell = 0x07;

constexpr std::size_t kMaxPending = 10;
constexpr int kMaxParams = 5;
constexpr std::size_t kMaxDigits = 5;

enum class State : std::uint8_t {
  kText = 0,
  kAfterEsc = 1,
  kAfterBracket = 2,
  kAfterSeparator = 3,
  kInNumber = 4,
};

struct Interpreter {
  State state = State::kText;
  std::array<std::uint8_t, kMaxPending> pending{};
  std::size_t pending_len = 0;
  std::array<std::array<char, kMaxDigits>, kMaxParams> digits{};
  std::array<std::size_t, kMaxParams> digit_count{};
  int param_index = 1;  // 1..5
  std::array<int, kMaxParams> values{};
  bool param1_missing = false;
  bool reverse = false;
  bool intensity = false;
  bool blink = false;
  int saved_x = 1;
  int saved_y = 1;
  int screen_width = 80;
  // The erase-below command stops here whatever the line mode.
  int screen_height = 25;
};

Interpreter ip;

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) to PC colours.
constexpr std::array<std::uint8_t, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};

void SyncWriteMode() {
  crt::DirectVideo = Session.DirectScreenWrites;
}

void PlayBell() {
  bios::PlayTones({{400, 150}, {300, 100}});
}

// Writes what was collected since the ESC as ordinary window writes.
void WritePendingAsText() {
  for (std::size_t i = 0; i < ip.pending_len; ++i) crt::WriteChar(ip.pending[i]);
}

// A missing or unusable parameter counts as 1.
// A parameter read from digits (at most kMaxDigits of them): 1 for none, or past a 16-bit
// parameter's range, which is the one way a stored value is bad.
int ParamOrDefault(int value, std::size_t digits, bool& missing) {
  missing = digits == 0 || value > std::numeric_limits<std::int16_t>::max();
  return missing ? 1 : value;
}

int ParamValue(int index, bool& missing) {
  const auto& text = ip.digits[index];
  std::size_t len = ip.digit_count[index];
  int value = 0;
  for (std::size_t k = 0; k < len; ++k) value = value * 10 + (text[k] - '0');
  return ParamOrDefault(value, len, missing);
}

// Erases columns from..to of one window row; a row the window cannot reach is skipped.
void EraseStretch(int row, int from, int to) {
  if (!crt::GotoXY(from, row)) return;
  if (to >= ip.screen_width) {
    crt::ClrEol();
  } else {
    for (int x = from; x <= to; ++x) crt::WriteChar(' ');
  }
}

// Erases from (x1, y1) to (x2, y2) inclusive, row by row; the cursor ends where it began.
void EraseRange(int x1, int y1, int x2, int y2) {
  bios::Video& v = bios::Screen();
  int row = v.CursorRow(), col = v.CursorCol();
  if (y1 == y2) {
    EraseStretch(y1, x1, x2);
  } else {
    EraseStretch(y1, x1, ip.screen_width);
    for (int y = y1 + 1; y < y2; ++y) EraseStretch(y, 1, ip.screen_width);
    EraseStretch(y2, 1, x2);
  }
  v.SetCursorPos(row, col);
}

// Moves are clamped below only; a target past the window's right or bottom edge does nothing.
void MoveTo(int x, int y) {
  crt::GotoXY(x < 1 ? 1 : x, y < 1 ? 1 : y);
}

// CUP, HVP: ESC [ row ; column H (or f)
void CursorPosition(int p1, int p2) {
  MoveTo(p2, p1);
}

// CUU, CUD, CUF, CUB: ESC [ n A/B/C/D
void CursorUp(int n) {
  MoveTo(crt::WhereX(), crt::WhereY() - n);
}
void CursorDown(int n) {
  MoveTo(crt::WhereX(), crt::WhereY() + n);
}
void CursorForward(int n) {
  MoveTo(crt::WhereX() + n, crt::WhereY());
}
void CursorBack(int n) {
  MoveTo(crt::WhereX() - n, crt::WhereY());
}

// ED: ESC [ n J
void EraseInDisplay(int p1) {
  int x = crt::WhereX(), y = crt::WhereY();
  switch (p1) {
    case 0:
      // The rows below reach row 25 at most; a cursor further down erases its own row only.
      EraseRange(x, y, ip.screen_width, std::max(y, ip.screen_height));
      break;
    case 1:
      EraseRange(1, 1, x, y);
      break;
    case 2:
      ClearWindow();
      break;
    default:
      break;
  }
}

// EL: ESC [ n K
void EraseInLine(int p1) {
  int x = crt::WhereX(), y = crt::WhereY();
  switch (p1) {
    case 0:
      EraseRange(x, y, ip.screen_width, y);
      break;
    case 1:
      EraseRange(1, y, x, y);
      break;
    case 2:
      EraseRange(1, y, ip.screen_width, y);
      break;
    default:
      break;
  }
}

std::uint8_t SwapHalves(std::uint8_t a) {
  return static_cast<std::uint8_t>((a << 4) | (a >> 4));
}

// SGR: ESC [ v ; ... m, one value at a time.
void SelectGraphicRendition(int v) {
  std::uint8_t a = crt::TextAttr;
  if (ip.reverse) a = SwapHalves(a);
  if (v == 0) {
    a = 0x07;
    ip.reverse = ip.intensity = ip.blink = false;
  } else if (v == 1 || v == 4) {
    ip.intensity = true;
  } else if (v == 5 || v == 6) {
    ip.blink = true;
  } else if (v == 7) {
    ip.reverse = true;
  } else if (v == 8) {
    a = 0x00;
  } else if (v == 27) {
    ip.reverse = false;
  } else if (v >= 30 && v <= 37) {
    a = static_cast<std::uint8_t>((a & 0xF0) | kAnsiToPc[v - 30]);
  } else if (v >= 40 && v <= 47) {
    a = static_cast<std::uint8_t>((a & 0x0F) | (kAnsiToPc[v - 40] << 4));
  }
  if (ip.reverse) a = SwapHalves(a);
  if (ip.intensity) a |= 0x08;
  if (ip.blink) a |= 0x80;
  crt::TextAttr = a;
}

// SCP, RCP: ESC [ s and ESC [ u
void SaveCursorPosition() {
  ip.saved_x = crt::WhereX();
  ip.saved_y = crt::WhereY();
}
void RestoreCursorPosition() {
  crt::GotoXY(ip.saved_x, ip.saved_y);
}

// A command byte without an action: the collected bytes are shown; FF and BEL, which can only
// be the final byte, keep their meaning.
void UnknownCommand() {
  for (std::size_t i = 0; i < ip.pending_len; ++i) {
    std::uint8_t b = ip.pending[i];
    if (b == kFormFeed)
      ClearWindow();
    else if (b == kBell)
      PlayBell();
    else
      crt::WriteChar(b);
  }
}

// The command k with the parameters in ip.values (ip.param1_missing for the first).
void Run(std::uint8_t k) {
  int& p1 = ip.values[0];
  if (ip.param1_missing && (k == 'J' || k == 'K')) p1 = 2;
  if (p1 == 0 && k >= 'A' && k <= 'D') p1 = 1;
  int p2 = ip.values[1];

  switch (k) {
    case 'H':
    case 'f':
      CursorPosition(p1, p2);
      break;
    case 'A':
      CursorUp(p1);
      break;
    case 'B':
      CursorDown(p1);
      break;
    case 'C':
      CursorForward(p1);
      break;
    case 'D':
      CursorBack(p1);
      break;
    case 'J':
      EraseInDisplay(p1);
      break;
    case 'K':
      EraseInLine(p1);
      break;
    case 'm':
      for (int i = 0; i < ip.param_index; ++i) SelectGraphicRendition(ip.values[i]);
      break;
    case 's':
      SaveCursorPosition();
      break;
    case 'u':
      RestoreCursorPosition();
      break;
    case 'h':
    case 'l':
      break;
    default:
      UnknownCommand();
      break;
  }
}

void Execute(std::uint8_t k) {
  for (int i = 0; i < kMaxParams; ++i) {
    bool missing = false;
    ip.values[i] = ParamValue(i, missing);
    if (i == 0) ip.param1_missing = missing;
  }
  Run(k);
}

void FeedText(std::uint8_t c) {
  switch (c) {
    case kEsc:
      ip.state = State::kAfterEsc;
      break;
    case kLineFeed: {
      // A scroll fills the new row with a black background.
      std::uint8_t attr = crt::TextAttr;
      crt::TextAttr = static_cast<std::uint8_t>(attr & 0x8F);
      crt::WriteChar(c);
      crt::TextAttr = attr;
      break;
    }
    case kFormFeed:
      ClearWindow();
      break;
    case kBell:
      PlayBell();
      break;
    default:
      crt::WriteChar(c);
      break;
  }
  ip.pending_len = 0;
}

void FeedSequence(std::uint8_t c) {
  if (c >= '0' && c <= '9') {
    std::size_t& n = ip.digit_count[ip.param_index - 1];
    if (n < kMaxDigits) ip.digits[ip.param_index - 1][n++] = static_cast<char>(c);
    ip.state = State::kInNumber;
  } else if (c == '=' || c == '?') {
    // private-mode markers carry no meaning here
  } else if (c == ';') {
    if (ip.state == State::kAfterSeparator || ip.param_index == kMaxParams) {
      WritePendingAsText();
      ResetInterpreter();
    } else {
      ip.state = State::kAfterSeparator;
      ++ip.param_index;
    }
  } else {
    Execute(c);
    ResetInterpreter();
  }
}

// The bytes FeedText acts on itself rather than handing to the window writer.
constexpr crt::ControlSet kInterpreted =
    1u << kEsc | 1u << kLineFeed | 1u << kFormFeed | 1u << kBell;

void Feed(std::uint8_t c) {
  if (ip.pending_len < kMaxPending) ip.pending[ip.pending_len++] = c;
  switch (ip.state) {
    case State::kText:
      FeedText(c);
      break;
    case State::kAfterEsc:
      if (c == '[') {
        ip.state = State::kAfterBracket;
      } else {
        WritePendingAsText();
        ResetInterpreter();
      }
      break;
    case State::kAfterBracket:
    case State::kAfterSeparator:
    case State::kInNumber:
      FeedSequence(c);
      break;
  }
}

bool KnownCommand(std::uint8_t k) {
  switch (k) {
    case 'H':
    case 'f':
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'J':
    case 'K':
    case 'm':
    case 's':
    case 'u':
    case 'h':
    case 'l':
      return true;
    default:
      return false;
  }
}

// A whole sequence at text[i] (ESC [ parameters, a command Execute knows) that Feed would take
// byte by byte without showing any of it: read in one go into the same parameters, executed,
// the interpreter left as Feed leaves it. ANSI art is mostly colour changes, so this is where
// the local screen's time goes. Anything else (a sequence cut by the end of the text, one that
// Feed would show as text) is left to Feed: false, nothing changed.
bool TakeWholeSequence(std::string_view text, std::size_t& i) {
  if (i + 2 >= text.size() || text[i + 1] != '[') return false;
  // Each parameter's value from its first kMaxDigits digits, as ParamValue reads them.
  // Parameters past the last given have no digits.
  std::array<int, kMaxParams> values{};
  std::array<std::uint8_t, kMaxParams> counts{};
  int param = 0;
  bool after_separator = false;
  for (std::size_t j = i + 2; j < text.size(); ++j) {
    const auto c = static_cast<std::uint8_t>(text[j]);
    if (c >= '0' && c <= '9') {
      if (counts[param] < kMaxDigits) {
        values[param] = values[param] * 10 + (c - '0');
        ++counts[param];
      }
      after_separator = false;
    } else if (c == '=' || c == '?') {
      // private-mode markers carry no meaning here
    } else if (c == ';') {
      if (after_separator || param + 1 == kMaxParams) return false;  // Feed shows these
      after_separator = true;
      ++param;
    } else {
      if (!KnownCommand(c)) return false;
      for (int p = 0; p < kMaxParams; ++p) {
        bool missing = false;
        ip.values[p] = ParamOrDefault(values[p], counts[p], missing);
        if (p == 0) ip.param1_missing = missing;
      }
      ip.param_index = param + 1;
      Run(c);
      ResetInterpreter();
      i = j + 1;
      return true;
    }
  }
  return false;
}

}  // namespace

// Between sequences, a run of bytes the interpreter does not act on goes to the window writer
// in one piece, leaving the interpreter as Feed would have byte by byte; so does a whole
// sequence (TakeWholeSequence).
void LocalWrite(std::string_view text) {
  SyncWriteMode();
  std::size_t i = 0;
  while (i < text.size()) {
    if (ip.state == State::kText) {
      std::size_t stop = i + crt::SpanWithout(text.substr(i), kInterpreted);
      if (stop > i) {
        crt::WriteText(text.substr(i, stop - i));
        ip.pending[0] = static_cast<std::uint8_t>(text[stop - 1]);
        ip.pending_len = 0;
        i = stop;
        if (i == text.size()) break;
      }
      if (text[i] == kEsc && TakeWholeSequence(text, i)) continue;
    }
    Feed(static_cast<std::uint8_t>(text[i++]));
  }
}

void ResetInterpreter() {
  ip.state = State::kText;
  ip.pending_len = 0;
  ip.digit_count.fill(0);
  ip.param_index = 1;
}

void ResetLocalScreen() {
  ip = Interpreter{};
}

}  // namespace torvex
