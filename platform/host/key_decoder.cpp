// SPDX-License-Identifier: MIT
#include "platform/host/key_decoder.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/bios/keyboard.h"
#include "platform/host/cp437.h"

namespace torvex::host {

namespace {

constexpr char kEscByte = 0x1B;

// US layout scan codes of the keys that type each letter.
constexpr std::array<std::uint8_t, 26> kLetterScan = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Scan code of the key that types a printable ASCII character (20h..7Eh), shifted or not.
std::uint8_t PrintableScan(std::uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') return kLetterScan[ch - 'a'];
  if (ch >= 'A' && ch <= 'Z') return kLetterScan[ch - 'A'];
  if (ch >= '1' && ch <= '9') return static_cast<std::uint8_t>(0x02 + ch - '1');
  switch (ch) {
    case ' ':
      return 0x39;
    case '0':
    case ')':
      return 0x0B;
    case '!':
      return 0x02;
    case '@':
      return 0x03;
    case '#':
      return 0x04;
    case '$':
      return 0x05;
    case '%':
      return 0x06;
    case '^':
      return 0x07;
    case '&':
      return 0x08;
    case '*':
      return 0x09;
    case '(':
      return 0x0A;
    case '-':
    case '_':
      return 0x0C;
    case '=':
    case '+':
      return 0x0D;
    case '[':
    case '{':
      return 0x1A;
    case ']':
    case '}':
      return 0x1B;
    case ';':
    case ':':
      return 0x27;
    case '\'':
    case '"':
      return 0x28;
    case '`':
    case '~':
      return 0x29;
    case '\\':
    case '|':
      return 0x2B;
    case ',':
    case '<':
      return 0x33;
    case '.':
    case '>':
      return 0x34;
    case '/':
    case '?':
      return 0x35;
    default:
      return 0;
  }
}

std::uint16_t Code(std::uint8_t scan, std::uint8_t ascii) {
  return static_cast<std::uint16_t>(scan << 8 | ascii);
}

std::uint8_t FlagsFor(std::uint8_t modifiers) {
  std::uint8_t f = 0;
  if (modifiers & mods::kShift) f |= bios::shift::kLeftShift;
  if (modifiers & mods::kCtrl) f |= bios::shift::kCtrl;
  if (modifiers & (mods::kAlt | mods::kMeta)) f |= bios::shift::kAlt;
  return f;
}

struct EditingScans {
  std::uint8_t plain, ctrl, alt;
};

std::optional<EditingScans> EditingKey(KeyName key) {
  switch (key) {
    case KeyName::kHome:
      return EditingScans{0x47, 0x77, 0x97};
    case KeyName::kUp:
      return EditingScans{0x48, 0x8D, 0x98};
    case KeyName::kPgUp:
      return EditingScans{0x49, 0x84, 0x99};
    case KeyName::kLeft:
      return EditingScans{0x4B, 0x73, 0x9B};
    case KeyName::kRight:
      return EditingScans{0x4D, 0x74, 0x9D};
    case KeyName::kEnd:
      return EditingScans{0x4F, 0x75, 0x9F};
    case KeyName::kDown:
      return EditingScans{0x50, 0x91, 0xA0};
    case KeyName::kPgDn:
      return EditingScans{0x51, 0x76, 0xA1};
    case KeyName::kIns:
      return EditingScans{0x52, 0x92, 0xA2};
    case KeyName::kDel:
      return EditingScans{0x53, 0x93, 0xA3};
    default:
      return std::nullopt;
  }
}

}  // namespace

Keystroke PcKeystroke(KeyName key, std::uint8_t modifiers) {
  const std::uint8_t flags = FlagsFor(modifiers);
  const bool alt = flags & bios::shift::kAlt;
  const bool ctrl = flags & bios::shift::kCtrl;
  const bool shift = flags & bios::shift::kLeftShift;

  if (auto scans = EditingKey(key)) {
    // Shift does not change the code of an editing key: the flags tell the two apart.
    std::uint8_t scan = alt ? scans->alt : ctrl ? scans->ctrl : scans->plain;
    return {Code(scan, 0), flags};
  }
  if (key >= KeyName::kF1 && key <= KeyName::kF12) {
    int n = static_cast<int>(key) - static_cast<int>(KeyName::kF1);  // 0..11
    std::uint8_t scan;
    if (n < 10)
      scan = static_cast<std::uint8_t>((alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : 0x3B) + n);
    else
      scan = static_cast<std::uint8_t>((alt ? 0x8B : ctrl ? 0x89 : shift ? 0x87 : 0x85) + n - 10);
    return {Code(scan, 0), flags};
  }
  switch (key) {
    case KeyName::kBackTab:
      return {Code(0x0F, 0), static_cast<std::uint8_t>(flags | bios::shift::kLeftShift)};
    case KeyName::kTab:
      return {alt     ? Code(0xA5, 0)
              : ctrl  ? Code(0x94, 0)
              : shift ? Code(0x0F, 0)
                      : Code(0x0F, 9),
              flags};
    case KeyName::kEnter:
      return {alt ? Code(0x1C, 0) : ctrl ? Code(0x1C, 0x0A) : Code(0x1C, 0x0D), flags};
    case KeyName::kBackspace:
      return {alt ? Code(0x0E, 0) : ctrl ? Code(0x0E, 0x7F) : Code(0x0E, 0x08), flags};
    case KeyName::kEsc:
      return {alt ? Code(0x01, 0) : Code(0x01, 0x1B), flags};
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
    std::uint8_t scan = 0;
    if (ch == 0x00)
      scan = 0x03;  // Ctrl-2
    else if (ch <= 0x1A)
      scan = kLetterScan[ch - 1];
    else if (ch == 0x1C)
      scan = 0x2B;
    else if (ch == 0x1D)
      scan = 0x1B;
    else if (ch == 0x1E)
      scan = 0x07;
    else if (ch == 0x1F)
      scan = 0x0C;
    return {Code(scan, ch), bios::shift::kCtrl};
  }
  if (ch >= 0x80) return {Code(0, ch), 0};  // typed as on a PC with Alt and the keypad
  if (!alt) return {Code(PrintableScan(ch), ch), 0};

  std::uint8_t flags = bios::shift::kAlt;
  if (ch >= 'A' && ch <= 'Z') flags |= bios::shift::kLeftShift;
  if (ch >= '1' && ch <= '9') return {Code(static_cast<std::uint8_t>(0x78 + ch - '1'), 0), flags};
  if (ch == '0') return {Code(0x81, 0), flags};
  if (ch == '-') return {Code(0x82, 0), flags};
  if (ch == '=') return {Code(0x83, 0), flags};
  if (ch == ' ') return {Code(0x39, ' '), flags};
  std::uint8_t scan = PrintableScan(ch);
  if (scan == 0) return {};
  return {Code(scan, 0), flags};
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

std::size_t KeyDecoder::DecodeEscape(bool final, std::vector<Keystroke>& out) {
  std::string_view s = held_;

  // The terminal's own sequences first: the longest that matches, unless a longer one may
  // still come.
  const KeySequence* best = nullptr;
  for (const auto& seq : terminal_) {
    if (s.starts_with(seq.bytes)) {
      if (!best || seq.bytes.size() > best->bytes.size()) best = &seq;
    } else if (!final && seq.bytes.starts_with(s)) {
      return 0;
    }
  }
  if (best) {
    Emit(out, PcKeystroke(best->key, best->modifiers));
    return best->bytes.size();
  }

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

  if (intro == '[' || intro == 'O') {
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

    const int p1 = p.params.empty() ? -1 : p.params[0];
    const int p2 = p.params.size() > 1 ? p.params[1] : -1;

    if (intro == 'O') {
      // SS3: cursor and function keys in keypad-transmit mode, the application keypad.
      std::uint8_t m = ModifiersParam(p.params.back());
      if (auto key = LetterKey(p.final)) {
        Emit(out, PcKeystroke(*key, m));
      } else if (p.final >= 'a' && p.final <= 'd') {  // rxvt's Ctrl arrows
        static constexpr KeyName kArrows[] = {KeyName::kUp, KeyName::kDown, KeyName::kRight,
                                              KeyName::kLeft};
        Emit(out, PcKeystroke(kArrows[p.final - 'a'], mods::kCtrl));
      } else if (p.final == 'M') {
        Emit(out, PcKeystroke(KeyName::kEnter, m));
      } else if (p.final >= 'j' && p.final <= 'y') {
        static constexpr char kKeypad[] = "*+,-./0123456789";
        Emit(out, CharKeystroke(static_cast<std::uint8_t>(kKeypad[p.final - 'j']), false));
      } else if (p.final == 'X') {
        Emit(out, CharKeystroke('=', false));
      }
      return p.length;
    }

    switch (p.final) {
      case '~': {
        if (p1 == 27 && p.params.size() >= 3) {  // xterm's modifyOtherKeys
          Emit(out, CodePointKeystroke(static_cast<char32_t>(std::max(p.params[2], 0)),
                                       ModifiersParam(p2)));
        } else if (auto key = TildeKey(p1)) {
          Emit(out, PcKeystroke(*key, ModifiersParam(p2)));
        }
        break;
      }
      case '$':
      case '^':
      case '@':
        // rxvt: Shift, Ctrl and Ctrl-Shift forms of the editing and function keys.
        if (auto key = TildeKey(p1)) {
          std::uint8_t m = p.final == '$'   ? mods::kShift
                           : p.final == '^' ? mods::kCtrl
                                            : mods::kCtrl | mods::kShift;
          Emit(out, PcKeystroke(*key, m));
        }
        break;
      case 'u':  // CSI u: a character with its modifiers
        if (p1 >= 0) {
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
        break;
      case 'Z':
        Emit(out, PcKeystroke(KeyName::kBackTab, 0));
        break;
      case 'a':
      case 'b':
      case 'c':
      case 'd': {  // rxvt's Shift arrows
        static constexpr KeyName kArrows[] = {KeyName::kUp, KeyName::kDown, KeyName::kRight,
                                              KeyName::kLeft};
        Emit(out, PcKeystroke(kArrows[p.final - 'a'], mods::kShift));
        break;
      }
      case '[':
        // The Linux console's F1-F5: ESC [ [ A .. ESC [ [ E.
        if (p.params.size() == 1 && p1 < 0) {
          if (s.size() <= p.length) return final ? s.size() : 0;
          char c = s[p.length];
          if (c >= 'A' && c <= 'E')
            Emit(out,
                 PcKeystroke(static_cast<KeyName>(static_cast<int>(KeyName::kF1) + c - 'A'), 0));
          return p.length + 1;
        }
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
  constexpr std::uint8_t kHeld =
      bios::shift::kLeftShift | bios::shift::kRightShift | bios::shift::kCtrl | bios::shift::kAlt;
  // One key at a time, as a keyboard hands its keys over one by one: a read of the terminal may
  // hold a whole paste, and the kit empties the buffer after each key it takes, which would lose
  // all but the first. A key goes in only once the buffer has been found empty in an earlier
  // pass than this one, so that the reader of the key before has had the pass it may spend
  // between taking that key and emptying the buffer.
  if (bios::KeystrokeAvailable()) {
    empty_since_ = kNotEmpty;
    return false;
  }
  if (keys_.empty()) {
    empty_since_ = 0;
    bios::SetShiftFlags(static_cast<std::uint8_t>(bios::ShiftFlags() & ~kHeld));
    return false;
  }
  if (empty_since_ == kNotEmpty) empty_since_ = pass;
  if (empty_since_ >= pass) return false;
  Keystroke k = keys_.front();
  bios::SetShiftFlags(static_cast<std::uint8_t>((bios::ShiftFlags() & ~kHeld) | k.flags));
  if (!bios::StoreKeystroke(k.code)) return false;
  keys_.pop_front();
  empty_since_ = kNotEmpty;
  return true;
}

bool KeystrokeQueue::WantsAnotherPass() const {
  return !keys_.empty() && !bios::KeystrokeAvailable();
}

}  // namespace torvex::host
