// SPDX-License-Identifier: MIT
#include "platform/dos/crt.h"

#include <algorithm>
#include <cstring>

#include "platform/bios/speaker.h"
#include "platform/bios/video.h"
#include "platform/pc/host_services.h"

namespace torvex::dos {

std::uint8_t TextAttr = 0x07;
bool DirectVideo = true;
std::uint16_t LastMode = kCO80;

namespace {

// Kept 0-based and inclusive, as the BIOS scroll calls take them.
struct Bounds {
  int left = 0, top = 0, right = bios::kColumns - 1, bottom = 24;
};
Bounds win;
// The attribute found under the cursor at start; TextMode returns to it.
std::uint8_t norm_attr = 0x07;

bios::Video& Vid() {
  return bios::Screen();
}

void WholeScreen() {
  win = Bounds{0, 0, bios::kColumns - 1, Vid().Rows() - 1};
}

std::uint16_t CurrentMode() {
  return static_cast<std::uint16_t>(Vid().Mode() + (Vid().Font8x8() ? kFont8x8 : 0));
}

void PutCell(int row, int col, std::uint8_t c) {
  if (DirectVideo) {
    Vid().Poke(row, col, bios::Cell{c, TextAttr});
  } else {
    Vid().SetCursorPos(row, col);
    Vid().WriteCharAttr(c, TextAttr, 1);
  }
}

// A run of shown characters that stays on one row: the cells the same as PutCell would leave
// them, one byte at a time.
void PutRun(int row, int col, std::string_view run) {
  // Through the BIOS a cell past the mode's last row is not written.
  if (DirectVideo || row < Vid().Rows()) Vid().PokeRun(row, col, run, TextAttr);
}

}  // namespace

void CrtInit() {
  LastMode = CurrentMode();
  norm_attr = Vid().ReadCharAttr().attr;
  TextAttr = norm_attr;
  WholeScreen();
}

void Window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || left > right || top > bottom) return;
  if (right > bios::kColumns || bottom > Vid().Rows()) return;
  win = Bounds{left - 1, top - 1, right - 1, bottom - 1};
  GotoXY(1, 1);
}

TextWindow CurrentWindow() {
  return {win.left + 1, win.top + 1, win.right + 1, win.bottom + 1};
}

bool GotoXY(int x, int y) {
  if (x < 1 || y < 1) return false;
  int col = win.left + x - 1;
  int row = win.top + y - 1;
  if (col > win.right || row > win.bottom) return false;
  Vid().SetCursorPos(row, col);
  return true;
}

int WhereX() {
  return Vid().CursorCol() - win.left + 1;
}
int WhereY() {
  return Vid().CursorRow() - win.top + 1;
}

void ClrScr() {
  Vid().ScrollUp(0, TextAttr, win.top, win.left, win.bottom, win.right);
  GotoXY(1, 1);
}

void ClrEol() {
  int row = Vid().CursorRow();
  Vid().ScrollUp(0, TextAttr, row, Vid().CursorCol(), row, win.right);
}

void TextColor(std::uint8_t colour) {
  TextAttr = static_cast<std::uint8_t>((TextAttr & 0x70) | (colour & 0x0F));
  if (colour > 0x0F) TextAttr |= 0x80;
}

void TextBackground(std::uint8_t colour) {
  TextAttr = static_cast<std::uint8_t>((TextAttr & 0x8F) | ((colour & 0x07) << 4));
}

void WriteChar(std::uint8_t c) {
  int row = Vid().CursorRow();
  int col = Vid().CursorCol();
  bool down = false;
  switch (c) {
    case 7:
      bios::Beep();
      return;
    case 8:
      if (col > win.left) --col;
      break;
    case 10:
      ++row;
      down = true;
      break;
    case 13:
      col = win.left;
      break;
    default:
      PutCell(row, col, c);
      if (++col > win.right) {
        col = win.left;
        ++row;
        down = true;
      }
  }
  // Only a step down scrolls: a cursor put below the window by hand writes where it is.
  if (down && row > win.bottom) {
    Vid().ScrollUp(1, TextAttr, win.top, win.left, win.bottom, win.right);
    row = win.bottom;
  }
  Vid().SetCursorPos(row, col);
}

// Door text is mostly runs of plain characters within a row: those go into the memory in one
// go and move the cursor once; controls, the wrap at the right edge and the scroll go through
// WriteChar.
void WriteText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    int row = Vid().CursorRow();
    int col = Vid().CursorCol();
    // Characters before the window's right edge neither wrap nor scroll.
    std::size_t room = col < win.right ? static_cast<std::size_t>(win.right - col) : 0;
    std::size_t end = i + std::min(room, text.size() - i);
    std::size_t stop = i + SpanWithout(text.substr(i, end - i), kWriterControls);
    if (stop > i) {
      PutRun(row, col, text.substr(i, stop - i));
      Vid().SetCursorPos(row, col + static_cast<int>(stop - i));
      i = stop;
    }
    if (i < text.size()) WriteChar(static_cast<std::uint8_t>(text[i++]));
  }
}

std::size_t SpanWithout(std::string_view text, ControlSet controls) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  const char* p = text.data();
  std::size_t n = text.size(), i = 0;
  for (;;) {
    // Eight bytes at once while none of them is below 20h, as in most text.
    for (; n - i >= sizeof(std::uint64_t); i += sizeof(std::uint64_t)) {
      std::uint64_t word;
      std::memcpy(&word, p + i, sizeof word);
      if (((word - kOnes * 0x20) & ~word & kHighBits) != 0) break;
    }
    for (std::size_t end = std::min(i + sizeof(std::uint64_t), n); i < end; ++i) {
      auto c = static_cast<std::uint8_t>(p[i]);
      if (c < 0x20 && (controls >> c & 1) != 0) return i;
    }
    if (i == n) return n;
  }
}

void TextMode(std::uint16_t mode) {
  Vid().SetMode(static_cast<std::uint8_t>(mode & 0xFF));
  if (mode & kFont8x8) Vid().LoadFont8x8();
  LastMode = CurrentMode();
  WholeScreen();
  TextAttr = norm_attr;
}

int ScreenRows() {
  return Vid().Rows();
}

void WriteStandardOutput(std::string_view text) {
  WriteText(text);
  EchoStandardOutput(text);
}

void EchoStandardOutput(std::string_view text) {
  pc::Host().EchoError(text);
}

void ResetCrt() {
  TextAttr = 0x07;
  norm_attr = 0x07;
  DirectVideo = true;
  LastMode = CurrentMode();
  WholeScreen();
}

}  // namespace torvex::dos
