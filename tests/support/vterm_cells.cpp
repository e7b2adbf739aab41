// SPDX-License-Identifier: MIT
#include "support/vterm_cells.h"

#include <vterm.h>

#include "platform/host/cp437.h"

namespace torvex::testing {

std::string VTermRowText(VTermScreen* screen, int row, int cols) {
  std::string out;
  for (int c = 0; c < cols; ++c) {
    VTermScreenCell cell;
    if (!vterm_screen_get_cell(screen, VTermPos{row, c}, &cell)) break;
    // A cell with no character still takes up a column, so it becomes a blank and the text after
    // it stays in place.
    if (cell.chars[0] == 0) {
      out.push_back(' ');
      continue;
    }
    // A cell may carry several code points; the list ends at a zero, or at the array's end when it
    // is full.
    for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] != 0; ++k)
      host::AppendUtf8(out, cell.chars[k]);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

char32_t VTermCellChar(VTermScreen* screen, int row, int col) {
  VTermScreenCell cell;
  if (!vterm_screen_get_cell(screen, VTermPos{row, col}, &cell)) return 0;
  return cell.chars[0] == 0 ? U' ' : cell.chars[0];
}

}  // namespace torvex::testing
