// SPDX-License-Identifier: MIT
// The video BIOS and the text-mode video memory: mode 3 (80x25 colour), mode 7 (80x25
// monochrome) and mode 3 with the 8x8 font (80x50 on VGA, 80x43 on EGA). Rows and columns are
// 0-based here, as the BIOS counts them. The memory remembers which rows changed, so the host
// terminal draws only those.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string_view>

#include "platform/wire/text_screen.h"

namespace torvex::bios {

constexpr int kColumns = wire::kScreenColumns;
constexpr int kMaxRows = 50;

using wire::Cell;

enum class Adapter : std::uint8_t { kMda, kCga, kEga, kVga };

// The host terminal draws it as a wire::TextScreen.
class Video final : public wire::TextScreen {
 public:
  Video() { SetMode(3); }

  // INT 10h AH=00h: sets the mode, clears the memory to grey blanks, homes the cursor and gives
  // it the underline shape. Modes other than 7 are taken as mode 3.
  void SetMode(std::uint8_t mode);
  // INT 10h AX=1112h: the 8x8 font, 50 rows on a VGA and 43 on an EGA; nothing on CGA or MDA.
  void LoadFont8x8();
  // INT 10h AH=0Fh, low byte of the mode; with the 8x8 font the mode number stays 3.
  std::uint8_t Mode() const { return mode_; }
  bool Font8x8() const { return font8x8_; }
  int Rows() const override { return rows_; }
  bool Monochrome() const override { return mode_ == 7; }
  int Columns() const { return kColumns; }

  // INT 10h AH=12h BL=10h: the EGA information call; CX comes back changed on EGA and VGA.
  bool EgaInformation(std::uint16_t& cx) const;
  void SetAdapter(Adapter a) { adapter_ = a; }
  Adapter adapter() const { return adapter_; }

  // INT 10h AH=02h/03h.
  void SetCursorPos(int row, int col);
  int CursorRow() const override { return cursor_row_; }
  int CursorCol() const override { return cursor_col_; }
  // INT 10h AH=01h: start and end scan lines; bit 5 of start hides the cursor.
  void SetCursorShape(std::uint8_t start, std::uint8_t end);
  std::uint8_t CursorStart() const override { return cursor_start_; }
  std::uint8_t CursorEnd() const override { return cursor_end_; }
  bool CursorHidden() const override { return (cursor_start_ & 0x20) != 0; }

  // INT 10h AH=09h: count copies of ch in attr from the cursor on; the cursor does not move.
  void WriteCharAttr(std::uint8_t ch, std::uint8_t attr, int count = 1);
  // INT 10h AH=08h.
  Cell ReadCharAttr() const { return At(cursor_row_, cursor_col_); }
  // INT 10h AH=0Eh: teletype output with CR, LF, BS and BEL handled; scrolls the whole screen.
  void Teletype(std::uint8_t ch, std::uint8_t attr_for_new_row = 0x07);
  // INT 10h AH=06h/07h: scroll a rectangle (inclusive corners) by lines; 0 lines clears it.
  void ScrollUp(int lines, std::uint8_t attr, int top, int left, int bottom, int right);
  void ScrollDown(int lines, std::uint8_t attr, int top, int left, int bottom, int right);

  // Direct access to the video memory (B800:0000, or B000:0000 in mode 7).
  const Cell& At(int row, int col) const { return cells_[row * kColumns + col]; }
  const Cell* RowCells(int row) const override { return &cells_[row * kColumns]; }
  void Poke(int row, int col, Cell c);
  // Pokes of the characters in one attribute from (row, col) along the row, in one go; what
  // falls past the row's end or outside the memory is not written.
  void PokeRun(int row, int col, std::string_view chars, std::uint8_t attr);

  // Change tracking for the host terminal.
  bool RowDirty(int row) const override { return dirty_[row]; }
  bool AnyDirty() const override { return dirty_.any() || cursor_dirty_ || layout_dirty_; }
  bool LayoutChanged() const override { return layout_dirty_; }  // mode or row count
  void ClearDirty() override {
    dirty_.reset();
    cursor_dirty_ = layout_dirty_ = false;
  }
  void MarkAllDirty() override {
    for (int r = 0; r < rows_; ++r) dirty_.set(r);
    cursor_dirty_ = true;
  }

 private:
  void ClearAll();
  // Row to, columns left..left+width-1, from row from (-1: blank cells in attr).
  void MoveRow(int to, int from, int left, int width, std::uint8_t attr);

  std::array<Cell, kColumns * kMaxRows> cells_{};
  std::bitset<kMaxRows> dirty_;
  bool cursor_dirty_ = true;
  bool layout_dirty_ = true;
  std::uint8_t mode_ = 3;
  bool font8x8_ = false;
  int rows_ = 25;
  int cursor_row_ = 0;
  int cursor_col_ = 0;
  std::uint8_t cursor_start_ = 6;
  std::uint8_t cursor_end_ = 7;
  Adapter adapter_ = Adapter::kVga;
};

// The one display adapter of the machine.
Video& Screen();
// A fresh adapter in mode 3 (tests).
void ResetVideo();

}  // namespace torvex::bios
