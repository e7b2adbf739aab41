// SPDX-License-Identifier: MIT
// The sysop's text window apart from the interpreter: clearing it and the cursor's place and
// shape, straight through the BIOS video services.
#include "kit/output/local_screen.h"

#include "platform/bios/video.h"
#include "platform/dos/crt.h"

namespace torvex {

namespace crt = torvex::dos;

void ClearWindow() {
  crt::ClrScr();
}

void SetCursorPos(std::uint8_t column, std::uint8_t row) {
  bios::Screen().SetCursorPos(row - 1, column - 1);
}

void HideCursor() {
  bios::Screen().SetCursorShape(0x20, 0);
}
void RestoreCursorShape() {
  bios::Screen().SetCursorShape(6, 7);
}

}  // namespace torvex
