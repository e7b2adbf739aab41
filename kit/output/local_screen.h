// SPDX-License-Identifier: MIT
// The sysop's screen: a text window on the PC text screen, driven by the kit's own ANSI
// interpreter so that the local screen shows exactly the bytes the caller receives.
#pragma once

#include <cstdint>
#include <string_view>

namespace torvex {

// Feeds the bytes one by one to the interpreter.
void LocalWrite(std::string_view text);
// Back to plain text: no pending bytes, empty parameters, parameter index 1.
void ResetInterpreter();
// Clears the text window in the current attribute; cursor to its top-left corner.
void ClearWindow();
// Absolute screen position (1-based), regardless of the text window.
void SetCursorPos(std::uint8_t column, std::uint8_t row);
void HideCursor();
void RestoreCursorShape();

// Back to the start state: interpreter, display modes, saved position (tests).
void ResetLocalScreen();

}  // namespace torvex
