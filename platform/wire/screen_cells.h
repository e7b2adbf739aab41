// SPDX-License-Identifier: MIT
// A picture of a PC text screen at one moment: every cell of its rows, the mode, the cursor. The
// attach socket sends one when the node's screen changed, and the viewer draws what it received
// as the door's terminal draws the video memory, through the same TextScreen.
#pragma once

#include <array>
#include <cstdint>

#include "platform/wire/text_screen.h"

namespace torvex::wire {

constexpr int kScreenMaxRows = 50;

class ScreenCells final : public TextScreen {
 public:
  int rows = 25;
  bool monochrome = false;
  int cursor_row = 0;
  int cursor_col = 0;
  std::uint8_t cursor_start = 6;
  std::uint8_t cursor_end = 7;
  std::array<Cell, kScreenColumns * kScreenMaxRows> cells{};

  // The picture of what screen shows now.
  void CopyFrom(const TextScreen& screen) {
    rows = screen.Rows() < kScreenMaxRows ? screen.Rows() : kScreenMaxRows;
    monochrome = screen.Monochrome();
    cursor_row = screen.CursorRow() < rows ? screen.CursorRow() : rows - 1;
    cursor_col = screen.CursorCol();
    cursor_start = screen.CursorStart();
    cursor_end = screen.CursorEnd();
    for (int r = 0; r < rows; ++r) {
      const Cell* row = screen.RowCells(r);
      for (int c = 0; c < kScreenColumns; ++c) cells[r * kScreenColumns + c] = row[c];
    }
  }
  Cell& At(int row, int col) { return cells[row * kScreenColumns + col]; }
  const Cell& At(int row, int col) const { return cells[row * kScreenColumns + col]; }
  // Does this picture show what screen shows now?
  bool Shows(const TextScreen& screen) const {
    return cursor_row == (screen.CursorRow() < rows ? screen.CursorRow() : rows - 1) &&
           SameButCursorRow(screen);
  }
  // Rows past rows are not on the screen and are not compared.
  bool operator==(const ScreenCells& other) const {
    return cursor_row == other.cursor_row && SameButCursorRow(other);
  }

  int Rows() const override { return rows; }
  bool Monochrome() const override { return monochrome; }
  const Cell* RowCells(int row) const override { return &cells[row * kScreenColumns]; }
  int CursorRow() const override { return cursor_row; }
  int CursorCol() const override { return cursor_col; }
  std::uint8_t CursorStart() const override { return cursor_start; }
  std::uint8_t CursorEnd() const override { return cursor_end; }
  bool CursorHidden() const override { return (cursor_start & 0x20) != 0; }
  // A picture has no history: whoever draws it compares it with what it drew before.
  bool RowDirty(int) const override { return true; }
  bool AnyDirty() const override { return true; }
  bool LayoutChanged() const override { return false; }
  void ClearDirty() override {}
  void MarkAllDirty() override {}

 private:
  // The cursor's row aside, which Shows takes as CopyFrom would keep it.
  bool SameButCursorRow(const TextScreen& screen) const {
    if (rows != screen.Rows() || monochrome != screen.Monochrome() ||
        cursor_col != screen.CursorCol() || cursor_start != screen.CursorStart() ||
        cursor_end != screen.CursorEnd())
      return false;
    for (int r = 0; r < rows; ++r) {
      const Cell* row = screen.RowCells(r);
      for (int c = 0; c < kScreenColumns; ++c)
        if (!(At(r, c) == row[c])) return false;
    }
    return true;
  }
};

}  // namespace torvex::wire
