// SPDX-License-Identifier: MIT
// A picture of the PC's text screen at one moment: the character and attribute of every cell,
// the row count, the cursor. The video memory fills one; the host terminal and the attach
// viewer draw one, so both show a node's screen with the same code.
#pragma once

#include <array>
#include <cstdint>

namespace torvex::wire {

struct ScreenCell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const ScreenCell&) const = default;
};

enum class CursorShape : std::uint8_t { kHidden = 0, kUnderline = 1, kBlock = 2 };

struct ScreenCells {
  static constexpr int kColumns = 80;
  static constexpr int kMaxRows = 50;

  int rows = 25;
  bool monochrome = false;  // the MDA's attributes: normal, bright, underline, reverse
  int cursor_row = 0;
  int cursor_col = 0;
  CursorShape cursor = CursorShape::kUnderline;
  std::array<ScreenCell, kColumns * kMaxRows> cells{};

  const ScreenCell& At(int row, int col) const { return cells[row * kColumns + col]; }
  ScreenCell& At(int row, int col) { return cells[row * kColumns + col]; }
  // Rows past rows are not compared: they are not on the screen.
  bool SameRow(const ScreenCells& other, int row) const;
  bool operator==(const ScreenCells& other) const;
};

inline bool ScreenCells::SameRow(const ScreenCells& other, int row) const {
  for (int c = 0; c < kColumns; ++c)
    if (!(At(row, c) == other.At(row, c))) return false;
  return true;
}

inline bool ScreenCells::operator==(const ScreenCells& other) const {
  if (rows != other.rows || monochrome != other.monochrome || cursor_row != other.cursor_row ||
      cursor_col != other.cursor_col || cursor != other.cursor)
    return false;
  for (int r = 0; r < rows; ++r)
    if (!SameRow(other, r)) return false;
  return true;
}

}  // namespace torvex::wire
