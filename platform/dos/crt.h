// SPDX-License-Identifier: MIT
// The screen run-time module: a text window on the BIOS text screen, the current text attribute
// and a writer that handles CR, LF, BS and BEL, wraps at the window's right edge and scrolls the
// window. Window coordinates are 1-based and relative to the window's top-left corner; the
// window itself is given in 1-based screen coordinates.
//
// The writer takes the cursor from the BIOS cursor position on every write, so a position set
// through the BIOS outside the window is where the next character goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace torvex::dos {

// Text modes as TextMode and LastMode count them; kFont8x8 is added for 43/50 lines.
constexpr std::uint16_t kBW80 = 2;
constexpr std::uint16_t kCO80 = 3;
constexpr std::uint16_t kMono = 7;
constexpr std::uint16_t kFont8x8 = 0x100;

// The current text attribute of every window write and clear.
extern std::uint8_t TextAttr;
// True: characters go straight into the video memory; false: through the video BIOS.
extern bool DirectVideo;
// The text mode in force, with kFont8x8 added when the 8x8 font is loaded.
extern std::uint16_t LastMode;

struct TextWindow {
  int left = 1, top = 1, right = 80, bottom = 25;
  bool operator==(const TextWindow&) const = default;
};

// Detects the mode and takes the attribute of the cell under the cursor as TextAttr; the window
// becomes the whole screen. The cursor stays where it is.
void CrtInit();

// Sets the window (screen coordinates) and homes the cursor in it; an impossible window (empty,
// or outside the screen of the current mode) is ignored.
void Window(int left, int top, int right, int bottom);
TextWindow CurrentWindow();

// Moves the cursor to a window position; a position outside the window leaves it where it is,
// and then the result is false.
bool GotoXY(int x, int y);
// The cursor's window position; values below 1 when the cursor is above or left of the window.
int WhereX();
int WhereY();

// Clears the window in TextAttr and homes the cursor.
void ClrScr();
// Clears from the cursor to the window's right edge in TextAttr; the cursor stays.
void ClrEol();

// Foreground 0..15; above 15 its low four bits with blinking.
void TextColor(std::uint8_t colour);
// Background 0..7; only the low three bits count.
void TextBackground(std::uint8_t colour);

// One window write.
void WriteChar(std::uint8_t c);
// The same as WriteChar byte by byte.
void WriteText(std::string_view text);

// A set of bytes below 20h, bit n for byte n.
using ControlSet = std::uint32_t;
// The bytes WriteChar acts on rather than shows: BEL, BS, LF and CR.
constexpr ControlSet kWriterControls = 1u << 7 | 1u << 8 | 1u << 10 | 1u << 13;
// How many of text's leading bytes are outside the set.
std::size_t SpanWithout(std::string_view text, ControlSet controls);

// Switches the text mode (kCO80, kBW80, kMono, optionally + kFont8x8): the screen is cleared,
// the window becomes the whole screen and TextAttr the attribute noted at CrtInit.
void TextMode(std::uint16_t mode);
// Rows of the current mode.
int ScreenRows();

// A text the door writes to its standard output: shown on the local screen through the window
// writer, and echoed to the host's standard error so that it stays readable after the door ends.
void WriteStandardOutput(std::string_view text);
// Only the host's copy of a standard-output text, for a text already shown on the local screen.
void EchoStandardOutput(std::string_view text);

// Back to the state of a fresh program (tests): attribute 07h, direct writes, the whole screen.
void ResetCrt();

}  // namespace torvex::dos
