// SPDX-License-Identifier: MIT
#include "platform/bios/video.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "platform/bios/speaker.h"

namespace torvex::bios {

void Video::ClearAll() {
  cells_.fill(Cell{});
  for (int r = 0; r < kMaxRows; ++r) dirty_.set(r);
}

void Video::SetMode(std::uint8_t mode) {
  mode_ = mode == 7 ? 7 : 3;
  font8x8_ = false;
  rows_ = 25;
  ClearAll();
  cursor_row_ = cursor_col_ = 0;
  cursor_start_ = 6;
  cursor_end_ = 7;
  cursor_dirty_ = layout_dirty_ = true;
}

void Video::LoadFont8x8() {
  if (adapter_ != Adapter::kEga && adapter_ != Adapter::kVga) return;
  font8x8_ = true;
  rows_ = adapter_ == Adapter::kVga ? 50 : 43;
  cursor_dirty_ = layout_dirty_ = true;
  for (int r = 0; r < kMaxRows; ++r) dirty_.set(r);
}

bool Video::EgaInformation(std::uint16_t& cx) const {
  if (adapter_ == Adapter::kEga || adapter_ == Adapter::kVga) {
    cx = 0x0009;  // feature bits 0, switch setting 9: a colour EGA/VGA monitor
    return true;
  }
  return false;  // CX stays as it was
}

void Video::SetCursorPos(int row, int col) {
  // The BIOS stores whatever it is given; keep it inside the memory we draw.
  cursor_row_ = std::clamp(row, 0, kMaxRows - 1);
  cursor_col_ = std::clamp(col, 0, kColumns - 1);
  cursor_dirty_ = true;
}

void Video::SetCursorShape(std::uint8_t start, std::uint8_t end) {
  cursor_start_ = start;
  cursor_end_ = end;
  cursor_dirty_ = true;
}

void Video::Poke(int row, int col, Cell c) {
  if (row < 0 || row >= kMaxRows || col < 0 || col >= kColumns) return;
  Cell& cell = cells_[row * kColumns + col];
  if (cell == c) return;
  cell = c;
  dirty_.set(row);
}

void Video::WriteCharAttr(std::uint8_t ch, std::uint8_t attr, int count) {
  int pos = cursor_row_ * kColumns + cursor_col_;
  for (int i = 0; i < count && pos < rows_ * kColumns; ++i, ++pos)
    Poke(pos / kColumns, pos % kColumns, Cell{ch, attr});
}

void Video::Teletype(std::uint8_t ch, std::uint8_t attr_for_new_row) {
  switch (ch) {
    case 7:
      Beep();
      return;
    case 8:
      if (cursor_col_ > 0) --cursor_col_;
      break;
    case 10:
      ++cursor_row_;
      break;
    case 13:
      cursor_col_ = 0;
      break;
    default:
      Poke(cursor_row_, cursor_col_, Cell{ch, At(cursor_row_, cursor_col_).attr});
      if (++cursor_col_ >= kColumns) {
        cursor_col_ = 0;
        ++cursor_row_;
      }
  }
  if (cursor_row_ >= rows_) {
    ScrollUp(1, attr_for_new_row, 0, 0, rows_ - 1, kColumns - 1);
    cursor_row_ = rows_ - 1;
  }
  cursor_dirty_ = true;
}

// Row by row rather than through Poke: the local screen scrolls its window at every line end
// of every text, so this is on the path of all output. A row is marked only when it changed.
void Video::MoveRow(int to, int from, int left, int width, std::uint8_t attr) {
  static_assert(sizeof(Cell) == 2 && std::is_trivially_copyable_v<Cell>);
  Cell* row = &cells_[to * kColumns + left];
  if (from >= 0) {
    const Cell* source = &cells_[from * kColumns + left];
    if (std::memcmp(row, source, width * sizeof(Cell)) == 0) return;
    std::memmove(row, source, width * sizeof(Cell));
  } else {
    const Cell blank{' ', attr};
    if (std::all_of(row, row + width, [&](const Cell& c) { return c == blank; })) return;
    std::fill(row, row + width, blank);
  }
  dirty_.set(to);
}

void Video::ScrollUp(int lines, std::uint8_t attr, int top, int left, int bottom, int right) {
  bottom = std::min(bottom, rows_ - 1);
  right = std::min(right, kColumns - 1);
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;
  left = std::max(left, 0);
  if (left > right) return;
  for (int r = std::max(top, 0); r <= bottom; ++r)
    MoveRow(r, r + lines <= bottom ? r + lines : -1, left, right - left + 1, attr);
}

void Video::ScrollDown(int lines, std::uint8_t attr, int top, int left, int bottom, int right) {
  bottom = std::min(bottom, rows_ - 1);
  right = std::min(right, kColumns - 1);
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;
  left = std::max(left, 0);
  if (left > right) return;
  for (int r = bottom; r >= std::max(top, 0); --r)
    MoveRow(r, r - lines >= top && r - lines >= 0 ? r - lines : -1, left, right - left + 1, attr);
}

namespace {
Video video;
}

Video& Screen() {
  return video;
}
void ResetVideo() {
  video = Video{};
}

}  // namespace torvex::bios
