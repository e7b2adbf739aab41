// SPDX-License-Identifier: MIT
#include "kit/session/standard_output.h"

#include "platform/bios/video.h"
#include "platform/host/stderr_echo.h"

namespace torvex {

// Puts each text on the local screen byte by byte in one shared attribute, then converts the whole
// of it from code page 437 to UTF-8 and echoes it to standard error. The attribute can be taken
// from the screen cell at the cursor, which must happen before the output that is to match it.
std::uint8_t StandardOutputAttr = 0x07;

namespace {
// Code page 437, 0x80..0xFF.
constexpr const char* kUpperHalf[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å", "É", "æ", "Æ",
    "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ", "á", "í", "ó", "ú", "ñ", "Ñ",
    "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»", "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕",
    "╣", "║", "╗", "╝", "╜", "╛", "┐", "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦",
    "╠", "═", "╬", "╧", "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐",
    "▀", "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩", "≡", "±",
    "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", " "};
}  // namespace

std::string PlainHostText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Unsigned, because a negative char would miss the upper-half test: 0xC4 becomes index 68,
    // "─".
    auto b = static_cast<unsigned char>(c);
    if (b == '\r' || b == 7) continue;
    if (b >= 0x80)
      out += kUpperHalf[b - 0x80];
    else
      out += c;
  }
  return out;
}

void SessionWriteStandardOutput(std::string_view text) {
  bios::Video& v = bios::Screen();
  for (char c : text) {
    auto b = static_cast<std::uint8_t>(c);
    if (b == 7 || b == 8 || b == 10 || b == 13) {
      v.Teletype(b, StandardOutputAttr);
    } else {
      // BIOS teletype output in text mode keeps the cell's old attribute, so the cell is coloured
      // first and teletype then moves the cursor on.
      v.WriteCharAttr(b, StandardOutputAttr);
      v.Teletype(b, StandardOutputAttr);
    }
  }
  host::EchoToStandardError(PlainHostText(text));
}

void SessionWriteStandardOutputLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  SessionWriteStandardOutput(line);
}

void ResetStandardOutput() {
  // Bit 7 is blink in text mode; 0x9F becomes 0x1F.
  StandardOutputAttr = bios::Screen().ReadCharAttr().attr & 0x7F;
}

}  // namespace torvex
