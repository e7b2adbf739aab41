// SPDX-License-Identifier: MIT
// The local screen's line modes.
#pragma once

namespace torvex {

// Between 25 lines and 43/50 lines; the status bar, when shown, is drawn again above the window.
void ToggleScreenLines();
bool HasEgaOrBetter();

// Back to 25 lines as far as the toggle knows (tests and module start-up).
void ResetScreenLines();

}  // namespace torvex
