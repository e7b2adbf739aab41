// SPDX-License-Identifier: MIT
// PLACEHOLDER: the screen work fills this in.
#include "kit/console/local_screen.h"

namespace torvex {

void LocalWrite(std::string_view) {}
void ResetInterpreter() {}
void ClearWindow() {}
void SetCursorPos(std::uint8_t, std::uint8_t) {}
void HideCursor() {}
void RestoreCursorShape() {}
void ToggleScreenLines() {}
bool HasEgaOrBetter() {
  return true;
}

}  // namespace torvex
