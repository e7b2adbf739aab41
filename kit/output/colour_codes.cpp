// SPDX-License-Identifier: MIT
#include "kit/output/colour_codes.h"

#include <charconv>

#include "kit/output/output.h"
#include "kit/session/session.h"

namespace torvex {
namespace {

// Two expanders scan a text from left to right, build the result in a second Text and replace the
// original only at the end. Plain stretches are copied, and with Session.AnsiColour on the digits
// of a valid code go to a row function that appends its sequence. SetColours works the other way
// round: it writes pipe codes and sends them through PrintText, whose pipeline hands them to
// ExpandPipeCodes.
constexpr char kEsc = '\x1B';

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

void AppendCsi(Text& out, std::string_view params) {
  out += kEsc;
  out += '[';
  out += params;
}

// The sequence of the @X code F G, written exactly as in the text; lower-case letters and the
// codes 95..9F have no row and add nothing.
void AppendAtXRow(Text& out, char f_char, char g_char) {
  int f = f_char - '0';
  int g;
  if (IsDigit(g_char))
    g = g_char - '0';
  else if (g_char >= 'A' && g_char <= 'F')
    g = g_char - 'A' + 10;
  else
    return;
  const char intensity = g >= 8 ? '1' : '0';
  const char fore = AnsiDigit(g % 8);
  const char back = AnsiDigit(f % 8);

  // The reset is what gives the black background, since the second sequence names none: 0C sends
  // ESC[0m and ESC[1;31m, with 12 % 8 = 4 mapped to digit 1.
  if (f == 0) {
    AppendCsi(out, "0m");
    AppendCsi(out, {&intensity, 1});
    out += ";3";
    out += fore;
    out += 'm';
  } else if (f <= 7 && g == 15) {
    // No foreground is named here: after the reset the terminal's default colour is made bright,
    // so 1F gives ESC[0;1;44m.
    AppendCsi(out, "0;1;4");
    out += back;
    out += 'm';
  } else if (f <= 7) {
    AppendCsi(out, {&intensity, 1});
    out += ";3";
    out += fore;
    out += ";4";
    out += back;
    out += 'm';
  } else if (f == 8) {
    // 89..8F repeat 81..87 without brightness; only 88 gives the dark grey.
    if (g == 8) {
      AppendCsi(out, "1;30m");
    } else {
      AppendCsi(out, "0;3");
      out += fore;
      out += 'm';
    }
    AppendCsi(out, "5m");
  } else if (g == 0) {
    AppendCsi(out, "00m");
  } else if (g <= 4) {
    out += Session.BbsConfig.PromptColours(g).view();
  }
}

// The expander passes 0..59; a number in none of these ranges, such as 16, adds nothing, yet its
// code is gone from the text. For 25 the attribute is 133, blinking plus colour 5, giving
// ESC[5;35m.
void AppendPipeRow(Text& out, int n) {
  if (n <= 15) {
    out += AnsiColourPrefix(static_cast<std::uint8_t>(n)).view();
    out += 'm';
  } else if (n >= 20 && n <= 35) {
    out += AnsiColourPrefix(static_cast<std::uint8_t>(n - 20 + 128)).view();
    out += 'm';
  } else if (n >= 40 && n <= 47) {
    out += AnsiBackgroundPrefix(static_cast<std::uint8_t>(n - 40)).view();
    out += 'm';
  } else if (n >= 51 && n <= 54) {
    out += Session.BbsConfig.PromptColours(n - 50).view();
  }
}

// Restores a flag on every way out, the program's own end included.
class FlagRestorer {
 public:
  explicit FlagRestorer(bool& flag) : flag_(flag), saved_(flag) {}
  ~FlagRestorer() { flag_ = saved_; }
  FlagRestorer(const FlagRestorer&) = delete;
  FlagRestorer& operator=(const FlagRestorer&) = delete;

 private:
  bool& flag_;
  bool saved_;
};

}  // namespace

char AnsiDigit(int pc_colour) {
  static constexpr char kDigits[] = "04261537";
  // PC colours keep blue in bit 0 and red in bit 2, ANSI the reverse, so 1 and 4 swap. The mask
  // keeps any int inside the table.
  return kDigits[pc_colour & 7];
}

Text AnsiColourPrefix(std::uint8_t attr) {
  Text out;
  out += kEsc;
  out += '[';
  if (attr >= 128) {
    out += "5;";
    attr = static_cast<std::uint8_t>(attr - 128);
  } else {
    // The reset has to precede the brightness, which it would otherwise cancel: attribute 12 gives
    // ESC[0;1;31.
    out += "0;";
  }
  // Background bits are not represented here; dropping them keeps the digit inside the table.
  attr &= 0x0F;
  if (attr >= 8) {
    out += "1;";
    attr = static_cast<std::uint8_t>(attr - 8);
  }
  out += '3';
  out += AnsiDigit(attr);
  return out;
}

Text AnsiBackgroundPrefix(std::uint8_t colour) {
  Text out;
  AppendCsi(out, "4");
  out += AnsiDigit(colour);
  return out;
}

void ExpandColourCodes(Text& text) {
  const std::string_view t = text.view();
  Text out;
  std::size_t pos = 0;
  for (std::size_t at = t.find('@'); at != std::string_view::npos; at = t.find('@', pos)) {
    const bool valid = t.size() - at > 3 && (t[at + 1] == 'X' || t[at + 1] == 'x') &&
                       IsDigit(t[at + 2]) && IsHexDigit(t[at + 3]);
    if (!valid) {
      // Copying the "@" and resuming right after it lets a valid code follow at once, as in
      // "@@X0F".
      out += t.substr(pos, at + 1 - pos);
      pos = at + 1;
      continue;
    }
    out += t.substr(pos, at - pos);
    if (Session.AnsiColour) AppendAtXRow(out, t[at + 2], t[at + 3]);
    pos = at + 4;
  }
  out += t.substr(pos);
  text = out;
}

void ExpandPipeCodes(Text& text) {
  const std::string_view t = text.view();
  Text out;
  std::size_t pos = 0;
  for (std::size_t bar = t.find('|'); bar != std::string_view::npos; bar = t.find('|', pos)) {
    const bool valid =
        t.size() - bar > 2 && t[bar + 1] >= '0' && t[bar + 1] <= '5' && IsDigit(t[bar + 2]);
    if (!valid) {
      out += t.substr(pos, bar + 1 - pos);
      pos = bar + 1;
      continue;
    }
    out += t.substr(pos, bar - pos);
    if (Session.AnsiColour) AppendPipeRow(out, (t[bar + 1] - '0') * 10 + (t[bar + 2] - '0'));
    pos = bar + 3;
  }
  out += t.substr(pos);
  text = out;
}

void SetColours(std::uint8_t foreground, std::uint8_t background) {
  if (!Session.AnsiColour) return;
  FlagRestorer keep(PipeCodesOn);
  PipeCodesOn = true;
  // The foreground goes first because its sequence opens with 0, which would clear a background
  // set before it: 14 and 1 make |14|41, sent as ESC[0;1;33m and ESC[44m.
  Text codes("|");
  codes += ZeroPad2(foreground).view();
  codes += '|';
  codes += ZeroPad2(background + 40).view();
  PrintText(codes);
}

// ExpandPipeCodes takes exactly two digits, so SetColours needs 7 as 07; negative and longer
// numbers come out unpadded and uncut.
Text ZeroPad2(int n) {
  char buf[16];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  std::string_view digits(buf, static_cast<std::size_t>(end - buf));
  Text out;
  if (n >= 0 && n <= 9) out += '0';
  out += digits;
  return out;
}

}  // namespace torvex
