// SPDX-License-Identifier: MIT
// The IBM PC character set on a UTF-8 terminal: drawing text memory, reading back what a
// terminal emulator shows, plain text for logs. The table itself is platform/datasheet/cp437.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/datasheet/cp437.h"

namespace torvex::host {

using datasheet::AppendUtf8;
using datasheet::DecodeUtf8;
using datasheet::kCp437Glyphs;
using datasheet::UnicodeToCp437;
using datasheet::Utf8Step;

inline char32_t Cp437ToUnicode(std::uint8_t byte) {
  return kCp437Glyphs[byte];
}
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

}  // namespace torvex::host
