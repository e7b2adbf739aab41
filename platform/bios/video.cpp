// SPDX-License-Identifier: MIT
#include "platform/bios/video.h"

#include <algorithm>
#include <array>
#include <bit>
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

namespace {

static_assert(sizeof(Cell) == 2 && std::is_trivially_copyable_v<Cell>);

// Four cells to a word: scrolls and runs of text go over whole rows.
constexpr int kCellsPerWord = sizeof(std::uint64_t) / sizeof(Cell);

bool SameCells(const Cell* a, const Cell* b, int width) {
  int i = 0;
  for (; i + kCellsPerWord <= width; i += kCellsPerWord) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + i, sizeof y);
    if (x != y) return false;
  }
  for (; i < width; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Fills with blanks; false when the cells were all blank already.
bool Blank(Cell* cells, int width, Cell blank) {
  std::array<Cell, kCellsPerWord> four;
  four.fill(blank);
  std::uint64_t word;
  std::memcpy(&word, four.data(), sizeof word);
  int i = 0;
  bool changed = false;
  for (; i + kCellsPerWord <= width; i += kCellsPerWord) {
    std::uint64_t old;
    std::memcpy(&old, cells + i, sizeof old);
    changed |= old != word;
    std::memcpy(static_cast<void*>(cells + i), &word, sizeof word);
  }
  for (; i < width; ++i) {
    changed |= cells[i] != blank;
    cells[i] = blank;
  }
  return changed;
}

}  // namespace

void Video::PokeRun(int row, int col, std::string_view chars, std::uint8_t attr) {
  if (row < 0 || row >= kMaxRows || col >= kColumns) return;
  int skip = col < 0 ? -col : 0;
  if (static_cast<std::size_t>(skip) >= chars.size()) return;
  col += skip;
  int count = static_cast<int>(std::min<std::size_t>(chars.size() - skip, kColumns - col));
  const char* from = chars.data() + skip;
  Cell* cells = &cells_[row * kColumns + col];
  bool changed = false;
  int i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Four cells per word: each character spread to the low byte of a 16-bit lane, the
    // attribute in the high bytes.
    const std::uint64_t attrs = 0x0100010001000100ull * attr;
    for (; i + kCellsPerWord <= count; i += kCellsPerWord) {
      std::uint32_t four;
      std::memcpy(&four, from + i, sizeof four);
      std::uint64_t word = four;
      word = (word | word << 16) & 0x0000FFFF0000FFFFull;
      word = ((word | word << 8) & 0x00FF00FF00FF00FFull) | attrs;
      std::uint64_t old;
      std::memcpy(&old, cells + i, sizeof old);
      changed |= old != word;
      std::memcpy(static_cast<void*>(cells + i), &word, sizeof word);
    }
  }
  for (; i < count; ++i) {
    Cell c{static_cast<std::uint8_t>(from[i]), attr};
    changed |= cells[i] != c;
    cells[i] = c;
  }
  if (changed) dirty_.set(row);
}

// Row by row rather than through Poke: the local screen scrolls its window at every line end
// of every text, so this is on the path of all output. A row is marked only when it changed.
void Video::MoveRow(int to, int from, int left, int width, std::uint8_t attr) {
  Cell* row = &cells_[to * kColumns + left];
  if (from >= 0) {
    const Cell* source = &cells_[from * kColumns + left];
    if (SameCells(row, source, width)) return;
    std::memcpy(row, source, width * sizeof(Cell));  // rows apart never overlap
  } else if (!Blank(row, width, Cell{' ', attr})) {
    return;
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
  int first = std::max(top, 0);
  int width = right - left + 1;
  if (width == kColumns && first + lines <= bottom) {
    // Whole rows are one block of memory: compare each with the row it gets, then move them
    // all at once. The rows below the block are blanked after, as MoveRow would.
    int moved = bottom - lines - first + 1;
    for (int r = first; r < first + moved; ++r)
      if (!SameCells(&cells_[r * kColumns], &cells_[(r + lines) * kColumns], kColumns))
        dirty_[r] = true;
    std::memmove(&cells_[first * kColumns], &cells_[(first + lines) * kColumns],
                 moved * kColumns * sizeof(Cell));
    for (int r = first + moved; r <= bottom; ++r) MoveRow(r, -1, 0, kColumns, attr);
    return;
  }
  for (int r = first; r <= bottom; ++r)
    MoveRow(r, r + lines <= bottom ? r + lines : -1, left, width, attr);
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
