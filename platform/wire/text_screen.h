// SPDX-License-Identifier: MIT
// The wire between a PC text screen and the terminal that shows it: rows of 80 cells (a CP437
// character and its attribute), the cursor, and which rows changed since the terminal last
// drew. The video BIOS keeps such a screen; the host terminal draws whatever screen it is given
// and never knows whose it is.
#pragma once

#include <cstdint>

namespace torvex::wire {

constexpr int kScreenColumns = 80;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

class TextScreen {
 public:
  virtual int Rows() const = 0;
  // The monochrome adapter's attributes (underline, bright, reverse) rather than colours.
  virtual bool Monochrome() const = 0;
  // kScreenColumns cells of row 0..Rows()-1.
  virtual const Cell* RowCells(int row) const = 0;

  virtual int CursorRow() const = 0;
  virtual int CursorCol() const = 0;
  // The cursor's start and end scan lines: a few lines make an underline, more a block.
  virtual std::uint8_t CursorStart() const = 0;
  virtual std::uint8_t CursorEnd() const = 0;
  virtual bool CursorHidden() const = 0;

  // Change tracking: what the terminal must draw again.
  virtual bool RowDirty(int row) const = 0;
  virtual bool AnyDirty() const = 0;
  virtual bool LayoutChanged() const = 0;  // mode or row count
  virtual void ClearDirty() = 0;
  virtual void MarkAllDirty() = 0;

 protected:
  ~TextScreen() = default;
};

}  // namespace torvex::wire
