// SPDX-License-Identifier: MIT
// Reading a libvterm screen back: one row as UTF-8 text, one cell's first character.
#pragma once

#include <string>

struct VTermScreen;

namespace torvex::testing {

// The row's characters as UTF-8, an empty cell as a blank, trailing blanks cut.
std::string VTermRowText(VTermScreen* screen, int row, int cols);
// The cell's first character; an empty cell is a blank, a cell off the screen 0.
char32_t VTermCellChar(VTermScreen* screen, int row, int col);

}  // namespace torvex::testing
