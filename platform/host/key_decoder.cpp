// SPDX-License-Identifier: MIT
#include "platform/host/key_decoder.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/datasheet/scan_codes.h"
#include "platform/host/cp437.h"

namespace torvex::host {

namespace {

constexpr char kEscByte = 0x1B;

namespace scan = datasheet::keyboard::scan;
namespace shift = datasheet::keyboard::shift;
using scan::kLetters;

// Scan code of the key that types a printable ASCII character (20h..7Eh), shifted or not.
std::uint8_t PrintableScan(std::uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') return kLetters[ch - 'a'];
  if (ch >= 'A' && ch <= 'Z') return kLetters[ch - 'A'];
  if (ch >= '1' && ch <= '9') return static_cast<std::uint8_t>(scan::k1 + ch - '1');
  switch (ch) {
    case ' ':
      return scan::kSpace;
    case '0':
    case ')':
      return scan::k0;
    case '!':
      return scan::k1;
    case '@':
      return scan::k1 + 1;
    case '#':
      return scan::k1 + 2;
    case '$':
      return scan::k1 + 3;
    case '%':
      return scan::k1 + 4;
    case '^':
      return scan::k1 + 5;
    case '&':
      return scan::k1 + 6;
    case '*':
      return scan::k1 + 7;
    case '(':
      return scan::k1 + 8;
    case '-':
    case '_':
      return scan::kMinus;
    case '=':
    case '+':
      return scan::kEquals;
    case '[':
    case '{':
      return scan::kLeftBracket;
    case ']':
    case '}':
      return scan::kRightBracket;
    case ';':
    case ':':
      return scan::kSemicolon;
    case '\'':
    case '"':
      return scan::kApostrophe;
    case '`':
    case '~':
      return scan::kBackquote;
    case '\\':
    case '|':
      return scan::kBackslash;
    case ',':
    case '<':
      return scan::kComma;
    case '.':
    case '>':
      return scan::kPeriod;
    case '/':
    case '?':
      return scan::kSlash;
    default:
      return 0;
  }
}

std::uint16_t Code(std::uint8_t scan, std::uint8_t ascii) {
  return static_cast<std::uint16_t>(scan << 8 | ascii);
}

std::uint8_t FlagsFor(std::uint8_t modifiers) {
  std::uint8_t f = 0;
  if (modifiers & mods::kShift) f |= shift::kLeftShift;
  if (modifiers & mods::kCtrl) f |= shift::kCtrl;
  if (modifiers & (mods::kAlt | mods::kMeta)) f |= shift::kAlt;
  return f;
}

struct EditingScans {
  std::uint8_t plain, ctrl, alt;
};

std::optional<EditingScans> EditingKey(KeyName key) {
  switch (key) {
    case KeyName::kHome:
      return EditingScans{scan::kHome, scan::kCtrlHome, scan::kAltHome};
    case KeyName::kUp:
      return EditingScans{scan::kUp, scan::kCtrlUp, scan::kAltUp};
    case KeyName::kPgUp:
      return EditingScans{scan::kPgUp, scan::kCtrlPgUp, scan::kAltPgUp};
    case KeyName::kLeft:
      return EditingScans{scan::kLeft, scan::kCtrlLeft, scan::kAltLeft};
    case KeyName::kRight:
      return EditingScans{scan::kRight, scan::kCtrlRight, scan::kAltRight};
    case KeyName::kEnd:
      return EditingScans{scan::kEnd, scan::kCtrlEnd, scan::kAltEnd};
    case KeyName::kDown:
      return EditingScans{scan::kDown, scan::kCtrlDown, scan::kAltDown};
    case KeyName::kPgDn:
      return EditingScans{scan::kPgDn, scan::kCtrlPgDn, scan::kAltPgDn};
    case KeyName::kIns:
      return EditingScans{scan::kIns, scan::kCtrlIns, scan::kAltIns};
    case KeyName::kDel:
      return EditingScans{scan::kDel, scan::kCtrlDel, scan::kAltDel};
    default:
      return std::nullopt;
  }
}

}  // namespace

Keystroke PcKeystroke(KeyName key, std::uint8_t modifiers) {
  const std::uint8_t flags = FlagsFor(modifiers);
  const bool alt = flags & shift::kAlt;
  const bool ctrl = flags & shift::kCtrl;
  const bool shift = flags & shift::kLeftShift;

  if (auto scans = EditingKey(key)) {
    // Shift does not change the code of an editing key: the flags tell the two apart.
    std::uint8_t code = alt ? scans->alt : ctrl ? scans->ctrl : scans->plain;
    return {Code(code, 0), flags};
  }
  if (key >= KeyName::kF1 && key <= KeyName::kF12) {
    int n = static_cast<int>(key) - static_cast<int>(KeyName::kF1);  // 0..11
    std::uint8_t code;
    if (n < 10)
      code = static_cast<std::uint8_t>((alt     ? scan::kAltF1
                                        : ctrl  ? scan::kCtrlF1
                                        : shift ? scan::kShiftF1
                                                : scan::kF1) +
                                       n);
    else
      code = static_cast<std::uint8_t>((alt     ? scan::kAltF11
                                        : ctrl  ? scan::kCtrlF11
                                        : shift ? scan::kShiftF11
                                                : scan::kF11) +
                                       n - 10);
    return {Code(code, 0), flags};
  }
  switch (key) {
    case KeyName::kBackTab:
      return {Code(scan::kTab, 0), static_cast<std::uint8_t>(flags | shift::kLeftShift)};
    case KeyName::kTab:
      return {alt     ? Code(scan::kAltTab, 0)
              : ctrl  ? Code(scan::kCtrlTab, 0)
              : shift ? Code(scan::kTab, 0)
                      : Code(scan::kTab, 9),
              flags};
    case KeyName::kEnter:
      return {alt    ? Code(scan::kEnter, 0)
              : ctrl ? Code(scan::kEnter, 0x0A)
                     : Code(scan::kEnter, 0x0D),
              flags};
    case KeyName::kBackspace:
      return {alt    ? Code(scan::kBackspace, 0)
              : ctrl ? Code(scan::kBackspace, 0x7F)
                     : Code(scan::kBackspace, 0x08),
              flags};
    case KeyName::kEsc:
      return {alt ? Code(scan::kEsc, 0) : Code(scan::kEsc, 0x1B), flags};
    default:
      return {};
  }
}

Keystroke CharKeystroke(std::uint8_t ch, bool alt) {
  switch (ch) {
    case 0x08:
    case 0x7F:  // what most terminals send for Backspace
      return PcKeystroke(KeyName::kBackspace, alt ? mods::kAlt : 0);
    case 0x09:
      return PcKeystroke(KeyName::kTab, alt ? mods::kAlt : 0);
    case 0x0D:
      return PcKeystroke(KeyName::kEnter, alt ? mods::kAlt : 0);
    case 0x0A:
      return PcKeystroke(KeyName::kEnter, mods::kCtrl | (alt ? mods::kAlt : 0));
    case 0x1B:
      return PcKeystroke(KeyName::kEsc, alt ? mods::kAlt : 0);
    default:
      break;
  }
  if (ch < 0x20) {
    // Ctrl and a letter or symbol; Ctrl-Alt forms give nothing through the BIOS.
    if (alt) return {};
    std::uint8_t code = 0;
    if (ch == 0x00)
      code = scan::k2;  // Ctrl-@ is typed as Ctrl-2
    else if (ch <= 0x1A)
      code = kLetters[ch - 1];
    else if (ch == 0x1C)
      code = scan::kBackslash;
    else if (ch == 0x1D)
      code = scan::kRightBracket;
    else if (ch == 0x1E)
      code = scan::k6;  // Ctrl-^
    else if (ch == 0x1F)
      code = scan::kMinus;  // Ctrl-_
    return {Code(code, ch), shift::kCtrl};
  }
  if (ch >= 0x80) return {Code(0, ch), 0};  // typed as on a PC with Alt and the keypad
  if (!alt) return {Code(PrintableScan(ch), ch), 0};

  std::uint8_t flags = shift::kAlt;
  if (ch >= 'A' && ch <= 'Z') flags |= shift::kLeftShift;
  if (ch >= '1' && ch <= '9')
    return {Code(static_cast<std::uint8_t>(scan::kAlt1 + ch - '1'), 0), flags};
  if (ch == '0') return {Code(scan::kAlt0, 0), flags};
  if (ch == '-') return {Code(scan::kAltMinus, 0), flags};
  if (ch == '=') return {Code(scan::kAltEquals, 0), flags};
  if (ch == ' ') return {Code(scan::kSpace, ' '), flags};
  const std::uint8_t code = PrintableScan(ch);
  if (code == 0) return {};
  return {Code(code, 0), flags};
}

std::vector<KeySequence> TerminfoKeySequences(
    const std::function<const char*(const char* capname)>& lookup) {
  struct Name {
    const char* cap;
    KeyName key;
    std::uint8_t modifiers;
  };
  static const Name kStandard[] = {
      {"kcuu1", KeyName::kUp, 0},
      {"kcud1", KeyName::kDown, 0},
      {"kcub1", KeyName::kLeft, 0},
      {"kcuf1", KeyName::kRight, 0},
      {"khome", KeyName::kHome, 0},
      {"kend", KeyName::kEnd, 0},
      {"kpp", KeyName::kPgUp, 0},
      {"knp", KeyName::kPgDn, 0},
      {"kich1", KeyName::kIns, 0},
      {"kdch1", KeyName::kDel, 0},
      {"kcbt", KeyName::kBackTab, 0},
      {"kent", KeyName::kEnter, 0},
      {"kf1", KeyName::kF1, 0},
      {"kf2", KeyName::kF2, 0},
      {"kf3", KeyName::kF3, 0},
      {"kf4", KeyName::kF4, 0},
      {"kf5", KeyName::kF5, 0},
      {"kf6", KeyName::kF6, 0},
      {"kf7", KeyName::kF7, 0},
      {"kf8", KeyName::kF8, 0},
      {"kf9", KeyName::kF9, 0},
      {"kf10", KeyName::kF10, 0},
      {"kf11", KeyName::kF11, 0},
      {"kf12", KeyName::kF12, 0},
      {"kri", KeyName::kUp, mods::kShift},
      {"kind", KeyName::kDown, mods::kShift},
      {"kLFT", KeyName::kLeft, mods::kShift},
      {"kRIT", KeyName::kRight, mods::kShift},
      {"kPRV", KeyName::kPgUp, mods::kShift},
      {"kNXT", KeyName::kPgDn, mods::kShift},
      {"kHOM", KeyName::kHome, mods::kShift},
      {"kEND", KeyName::kEnd, mods::kShift},
      {"kIC", KeyName::kIns, mods::kShift},
      {"kDC", KeyName::kDel, mods::kShift},
  };
  // Extended names: the suffix is xterm's modifier parameter (2 Shift ... 7 Ctrl-Alt).
  static const Name kExtended[] = {
      {"kUP", KeyName::kUp, 0},     {"kDN", KeyName::kDown, 0},  {"kLFT", KeyName::kLeft, 0},
      {"kRIT", KeyName::kRight, 0}, {"kHOM", KeyName::kHome, 0}, {"kEND", KeyName::kEnd, 0},
      {"kPRV", KeyName::kPgUp, 0},  {"kNXT", KeyName::kPgDn, 0}, {"kIC", KeyName::kIns, 0},
      {"kDC", KeyName::kDel, 0},
  };

  std::vector<KeySequence> out;
  auto add = [&](const char* cap, KeyName key, std::uint8_t modifiers) {
    const char* s = lookup(cap);
    // Only escape sequences need decoding; single bytes are read as characters anyway.
    if (s == nullptr || s[0] != kEscByte || s[1] == 0) return;
    for (const auto& seq : out)
      if (seq.bytes == s) return;  // the first name for a sequence wins
    out.push_back({s, key, modifiers});
  };
  for (const auto& n : kStandard) add(n.cap, n.key, n.modifiers);
  for (const auto& n : kExtended) {
    if (n.key == KeyName::kUp || n.key == KeyName::kDown) add(n.cap, n.key, mods::kShift);
    for (int p = 2; p <= 7; ++p) {
      std::string cap = std::string(n.cap) + static_cast<char>('0' + p);
      add(cap.c_str(), n.key, static_cast<std::uint8_t>(p - 1));
    }
  }
  return out;
}

KeyDecoder::KeyDecoder(std::vector<KeySequence> terminal) : terminal_(std::move(terminal)) {}

void KeyDecoder::Feed(std::string_view bytes, std::vector<Keystroke>& out) {
  held_.append(bytes);
  while (!held_.empty()) {
    std::size_t n = DecodeOne(false, out);
    if (n == 0) break;
    held_.erase(0, n);
  }
}

void KeyDecoder::Flush(std::vector<Keystroke>& out) {
  while (!held_.empty()) held_.erase(0, DecodeOne(true, out));
}

namespace {

void Emit(std::vector<Keystroke>& out, Keystroke k) {
  if (k.code != 0) out.push_back(k);
}

// A character typed as a glyph (a terminal's UTF-8): its byte with no scan code, as the PC gives
// for Alt and the keypad digits, so that U+263A is 01h and not Ctrl-A.
Keystroke GlyphKeystroke(char32_t cp) {
  if (auto b = UnicodeToCp437(cp)) return {*b, 0};
  return {};
}

// The key of a character typed with the given modifiers (CSI u and modifyOtherKeys forms).
Keystroke CodePointKeystroke(char32_t cp, std::uint8_t modifiers) {
  bool alt = modifiers & (mods::kAlt | mods::kMeta);
  if (cp < 0x80) {
    auto ch = static_cast<std::uint8_t>(cp);
    if (modifiers & mods::kCtrl) {
      if (ch == 0x0D) return PcKeystroke(KeyName::kEnter, modifiers);
      if (ch == 0x09) return PcKeystroke(KeyName::kTab, modifiers);
      if (ch == 0x7F || ch == 0x08) return PcKeystroke(KeyName::kBackspace, modifiers);
      if ((ch >= 'a' && ch <= 'z') || (ch >= '@' && ch <= '_')) ch &= 0x1F;
    } else if ((modifiers & mods::kShift) && ch >= 'a' && ch <= 'z') {
      ch = static_cast<std::uint8_t>(ch - 'a' + 'A');
    }
    if (ch == 0x09 && (modifiers & mods::kShift)) return PcKeystroke(KeyName::kBackTab, 0);
    return CharKeystroke(ch, alt);
  }
  return GlyphKeystroke(cp);
}

std::optional<KeyName> TildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return KeyName::kHome;
    case 2:
      return KeyName::kIns;
    case 3:
      return KeyName::kDel;
    case 4:
    case 8:
      return KeyName::kEnd;
    case 5:
      return KeyName::kPgUp;
    case 6:
      return KeyName::kPgDn;
    case 11:
      return KeyName::kF1;
    case 12:
      return KeyName::kF2;
    case 13:
      return KeyName::kF3;
    case 14:
      return KeyName::kF4;
    case 15:
      return KeyName::kF5;
    case 17:
      return KeyName::kF6;
    case 18:
      return KeyName::kF7;
    case 19:
      return KeyName::kF8;
    case 20:
      return KeyName::kF9;
    case 21:
      return KeyName::kF10;
    case 23:
      return KeyName::kF11;
    case 24:
      return KeyName::kF12;
    default:
      return std::nullopt;
  }
}

std::optional<KeyName> LetterKey(char final) {
  switch (final) {
    case 'A':
      return KeyName::kUp;
    case 'B':
      return KeyName::kDown;
    case 'C':
      return KeyName::kRight;
    case 'D':
      return KeyName::kLeft;
    case 'H':
      return KeyName::kHome;
    case 'F':
      return KeyName::kEnd;
    case 'P':
      return KeyName::kF1;
    case 'Q':
      return KeyName::kF2;
    case 'R':
      return KeyName::kF3;
    case 'S':
      return KeyName::kF4;
    default:
      return std::nullopt;
  }
}

struct ParsedSequence {
  std::vector<int> params;  // missing ones are -1
  char final = 0;
  std::size_t length = 0;  // 0: incomplete; otherwise bytes from the ESC to the final
  bool malformed = false;
};

// ESC, an introducer, then parameters, intermediates and a final byte as ECMA-48 frames them.
ParsedSequence ParseControlSequence(std::string_view s) {
  ParsedSequence p;
  int value = -1;
  bool intermediates = false;
  for (std::size_t i = 2; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= '0' && c <= '9' && !intermediates) {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 100000) value = 100000;
    } else if ((c == ';' || c == ':') && !intermediates) {
      p.params.push_back(value);
      value = -1;
    } else if (c >= 0x3C && c <= 0x3F && !intermediates) {
      // private markers: nothing a key sends here
    } else if (c == '$' && !intermediates && (value >= 0 || !p.params.empty())) {
      // rxvt ends its Shift forms of the editing keys with '$'
      p.params.push_back(value);
      p.final = '$';
      p.length = i + 1;
      return p;
    } else if (c >= 0x20 && c <= 0x2F) {
      intermediates = true;
    } else if (c >= 0x40 && c <= 0x7E) {
      p.params.push_back(value);
      p.final = static_cast<char>(c);
      p.length = i + 1;
      return p;
    } else {
      // A control byte inside a sequence: drop what came before it.
      p.malformed = true;
      p.length = i;
      return p;
    }
  }
  return p;
}

std::uint8_t ModifiersParam(int param) {
  return param >= 2 ? static_cast<std::uint8_t>((param - 1) & 0x0F) : 0;
}

}  // namespace

std::size_t KeyDecoder::DecodeOne(bool final, std::vector<Keystroke>& out) {
  if (held_[0] == kEscByte) return DecodeEscape(final, out);
  Utf8Step step = DecodeUtf8(held_);
  if (step.length == 0) {
    if (!final) return 0;
    return 1;  // an unfinished character at the end: dropped
  }
  if (step.cp < 0x80)
    Emit(out, CharKeystroke(static_cast<std::uint8_t>(step.cp), false));
  else
    Emit(out, GlyphKeystroke(step.cp));
  return step.length;
}

// Each sequence family below decodes a sequence that starts with ESC: how many bytes it took,
// 0 when it needs more.

std::size_t KeyDecoder::DecodeEscape(bool final, std::vector<Keystroke>& out) {
  std::string_view s = held_;
  if (std::optional<std::size_t> n = DecodeTerminalSequence(final, out)) return *n;

  if (s.size() == 1) {
    if (!final) return 0;
    Emit(out, PcKeystroke(KeyName::kEsc, 0));
    return 1;
  }
  const char intro = s[1];
  if (intro == kEscByte) {
    // ESC ESC: the first is the Esc key; the second starts over.
    Emit(out, PcKeystroke(KeyName::kEsc, 0));
    return 1;
  }
  if (intro == '[' || intro == 'O') return DecodeControlSequence(s, final, out);
  return DecodeAltKey(s, final, out);
}

std::optional<std::size_t> KeyDecoder::DecodeTerminalSequence(bool final,
                                                              std::vector<Keystroke>& out) const {
  // The terminal's own sequences first: the longest that matches, unless a longer one may
  // still come.
  const KeySequence* best = nullptr;
  for (const auto& seq : terminal_) {
    if (held_.starts_with(seq.bytes)) {
      if (!best || seq.bytes.size() > best->bytes.size()) best = &seq;
    } else if (!final && std::string_view(seq.bytes).starts_with(held_)) {
      return 0;
    }
  }
  if (!best) return std::nullopt;
  Emit(out, PcKeystroke(best->key, best->modifiers));
  return best->bytes.size();
}

namespace {

constexpr KeyName kArrows[] = {KeyName::kUp, KeyName::kDown, KeyName::kRight, KeyName::kLeft};

// SS3 (ESC O): cursor and function keys in keypad-transmit mode, the application keypad.
void DecodeSs3(const ParsedSequence& p, std::vector<Keystroke>& out) {
  std::uint8_t m = ModifiersParam(p.params.back());
  if (auto key = LetterKey(p.final)) {
    Emit(out, PcKeystroke(*key, m));
  } else if (p.final >= 'a' && p.final <= 'd') {  // rxvt's Ctrl arrows
    Emit(out, PcKeystroke(kArrows[p.final - 'a'], mods::kCtrl));
  } else if (p.final == 'M') {
    Emit(out, PcKeystroke(KeyName::kEnter, m));
  } else if (p.final >= 'j' && p.final <= 'y') {
    static constexpr char kKeypad[] = "*+,-./0123456789";
    Emit(out, CharKeystroke(static_cast<std::uint8_t>(kKeypad[p.final - 'j']), false));
  } else if (p.final == 'X') {
    Emit(out, CharKeystroke('=', false));
  }
}

// CSI u: a character with its modifiers.
void DecodeCsiU(int p1, int p2, std::vector<Keystroke>& out) {
  if (p1 < 0) return;
  std::uint8_t m = ModifiersParam(p2);
  switch (p1) {
    case 13:
      Emit(out, PcKeystroke(KeyName::kEnter, m));
      break;
    case 27:
      Emit(out, PcKeystroke(KeyName::kEsc, m));
      break;
    case 9:
      Emit(out, PcKeystroke(m & mods::kShift ? KeyName::kBackTab : KeyName::kTab,
                            static_cast<std::uint8_t>(m & ~mods::kShift)));
      break;
    case 127:
      Emit(out, PcKeystroke(KeyName::kBackspace, m));
      break;
    default:
      Emit(out, CodePointKeystroke(static_cast<char32_t>(p1), m));
  }
}

// CSI n ~ (VT220 editing and function keys) and xterm's modifyOtherKeys, CSI 27 ; m ; c ~.
void DecodeCsiTilde(const ParsedSequence& p, int p1, int p2, std::vector<Keystroke>& out) {
  if (p1 == 27 && p.params.size() >= 3) {
    Emit(out,
         CodePointKeystroke(static_cast<char32_t>(std::max(p.params[2], 0)), ModifiersParam(p2)));
  } else if (auto key = TildeKey(p1)) {
    Emit(out, PcKeystroke(*key, ModifiersParam(p2)));
  }
}

// rxvt: Shift ($), Ctrl (^) and Ctrl-Shift (@) forms of the editing and function keys.
void DecodeRxvtModified(char final, int p1, std::vector<Keystroke>& out) {
  auto key = TildeKey(p1);
  if (!key) return;
  std::uint8_t m = final == '$'   ? mods::kShift
                   : final == '^' ? mods::kCtrl
                                  : mods::kCtrl | mods::kShift;
  Emit(out, PcKeystroke(*key, m));
}

// The Linux console's F1-F5, ESC [ [ A .. ESC [ [ E: the letter follows the parsed part.
std::size_t DecodeLinuxFunctionKey(std::string_view s, std::size_t parsed, bool final,
                                   std::vector<Keystroke>& out) {
  if (s.size() <= parsed) return final ? s.size() : 0;
  char c = s[parsed];
  if (c >= 'A' && c <= 'E')
    Emit(out, PcKeystroke(static_cast<KeyName>(static_cast<int>(KeyName::kF1) + c - 'A'), 0));
  return parsed + 1;
}

// CSI (ESC [): the xterm, VT220 and rxvt forms of the cursor, editing and function keys.
std::size_t DecodeCsi(std::string_view s, const ParsedSequence& p, bool final,
                      std::vector<Keystroke>& out) {
  const int p1 = p.params.empty() ? -1 : p.params[0];
  const int p2 = p.params.size() > 1 ? p.params[1] : -1;
  switch (p.final) {
    case '~':
      DecodeCsiTilde(p, p1, p2, out);
      break;
    case '$':
    case '^':
    case '@':
      DecodeRxvtModified(p.final, p1, out);
      break;
    case 'u':
      DecodeCsiU(p1, p2, out);
      break;
    case 'Z':
      Emit(out, PcKeystroke(KeyName::kBackTab, 0));
      break;
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt's Shift arrows
      Emit(out, PcKeystroke(kArrows[p.final - 'a'], mods::kShift));
      break;
    case '[':
      if (p.params.size() == 1 && p1 < 0) return DecodeLinuxFunctionKey(s, p.length, final, out);
      break;
    default:
      if (auto key = LetterKey(p.final)) {
        // ESC [ 1 ; 5 A and its kin; a lone ESC [ 2 A is taken as the modifier too.
        std::uint8_t m = ModifiersParam(p.params.size() > 1 ? p2 : p1);
        Emit(out, PcKeystroke(*key, m));
      }
      break;  // anything else (focus reports and the like) is not a key
  }
  return p.length;
}

}  // namespace

std::size_t KeyDecoder::DecodeControlSequence(std::string_view s, bool final,
                                              std::vector<Keystroke>& out) {
  const char intro = s[1];
  ParsedSequence p = ParseControlSequence(s);
  if (p.length == 0) {
    if (!final) return 0;
    // The delay passed: ESC [ or ESC O alone was Alt with that key, anything longer is lost.
    if (s.size() == 2) {
      Emit(out, CharKeystroke(static_cast<std::uint8_t>(intro), true));
      return 2;
    }
    return s.size();
  }
  if (p.malformed) return p.length;
  if (intro == 'O') {
    DecodeSs3(p, out);
    return p.length;
  }
  return DecodeCsi(s, p, final, out);
}

std::size_t KeyDecoder::DecodeAltKey(std::string_view s, bool final, std::vector<Keystroke>& out) {
  // ESC and a character: Alt with that key.
  Utf8Step step = DecodeUtf8(s.substr(1));
  if (step.length == 0) {
    if (!final) return 0;
    Emit(out, PcKeystroke(KeyName::kEsc, 0));
    return 1;
  }
  if (step.cp < 0x80) {
    Emit(out, CharKeystroke(static_cast<std::uint8_t>(step.cp), true));
  } else {
    Emit(out, GlyphKeystroke(step.cp));
  }
  return 1 + step.length;
}

void KeystrokeQueue::Push(Keystroke k) {
  if (keys_.size() < kCapacity) keys_.push_back(k);
}

bool KeystrokeQueue::Deliver(std::uint64_t pass) {
  if (sink_ == nullptr) return false;  // not connected yet: the keys wait
  constexpr std::uint8_t kHeld = shift::kHeld;
  // One key at a time, as a keyboard hands its keys over one by one: a read of the terminal may
  // hold a whole paste, and the kit empties the buffer after each key it takes, which would lose
  // all but the first. A key goes in only once the buffer has been found empty in an earlier
  // pass than this one, so that the reader of the key before has had the pass it may spend
  // between taking that key and emptying the buffer.
  if (sink_->KeystrokeAvailable()) {
    empty_since_ = kNotEmpty;
    return false;
  }
  if (keys_.empty()) {
    empty_since_ = 0;
    sink_->SetShiftFlags(static_cast<std::uint8_t>(sink_->ShiftFlags() & ~kHeld));
    return false;
  }
  if (empty_since_ == kNotEmpty) empty_since_ = pass;
  if (empty_since_ >= pass) return false;
  Keystroke k = keys_.front();
  sink_->SetShiftFlags(static_cast<std::uint8_t>((sink_->ShiftFlags() & ~kHeld) | k.flags));
  if (!sink_->StoreKeystroke(k.code)) return false;
  keys_.pop_front();
  empty_since_ = kNotEmpty;
  return true;
}

bool KeystrokeQueue::WantsAnotherPass() const {
  return sink_ != nullptr && !keys_.empty() && !sink_->KeystrokeAvailable();
}

}  // namespace torvex::host
