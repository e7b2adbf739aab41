// SPDX-License-Identifier: MIT
// The IBM PC character set as Unicode, for drawing text memory on a UTF-8 terminal and for
// reading back what a terminal emulator shows. The control codes 01h-1Fh and 7Fh are the glyphs
// the PC's character generator draws for them (01h is U+263A), NUL draws as a blank.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torvex::host {

// The glyph of every byte, as the text screen draws it.
extern const std::array<char32_t, 256> kCp437Glyphs;

inline char32_t Cp437ToUnicode(std::uint8_t byte) {
  return kCp437Glyphs[byte];
}
// The byte whose glyph is cp; nothing for a code point the PC cannot show. A blank is 20h.
std::optional<std::uint8_t> UnicodeToCp437(char32_t cp);

// Appends cp as UTF-8; a value that is no scalar value becomes U+FFFD.
void AppendUtf8(std::string& out, char32_t cp);
// Every byte as its glyph.
std::string Cp437ToUtf8(std::string_view bytes);

// The bytes a terminal acts on rather than shows: NUL, BEL, BS, HT, LF, FF, CR and ESC.
inline constexpr std::string_view kStreamControls{"\0\a\b\t\n\f\r\x1b", 8};
// A byte stream meant for a terminal (text with ANSI sequences): the bytes in controls pass as
// themselves, every other byte becomes its glyph. The printable ASCII bytes of a sequence are
// their own glyphs, so sequences pass intact.
std::string Cp437StreamToUtf8(std::string_view bytes, std::string_view controls = kStreamControls);

// A PC text as plain UTF-8 for a log or the host's standard error: CR and BEL dropped, LF and
// TAB kept, every other byte its glyph.
std::string Cp437ToPlainText(std::string_view bytes);

// Decodes one UTF-8 sequence from the front of bytes. Returns the code point and the bytes it
// took; a truncated sequence takes 0 bytes (wait for more), a malformed one takes 1 byte and
// yields U+FFFD.
struct Utf8Step {
  char32_t cp;
  std::size_t length;
};
Utf8Step DecodeUtf8(std::string_view bytes);

}  // namespace torvex::host
