// SPDX-License-Identifier: MIT
// The sysop's two-row status bar above the door's window: caller data, key help, about page.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/text.h"

namespace torvex {

extern bool BarVisible;
extern std::uint8_t BarPage;
extern std::uint8_t BarTextColour;
extern std::uint8_t BarHighlightColour;
extern std::uint8_t BarBackColour;
extern Text AboutText;
// The local display was in monochrome text mode at start.
extern bool MonoDisplay;

// 1..9 draws that page, 10 hides the bar, anything else does nothing.
void ShowStatusPage(std::uint8_t page);
void ShowBarLines(std::string_view line1, std::string_view line2);
void HideBar();
void ShowBarField(std::uint8_t foreground, std::uint8_t background, std::uint8_t column,
                  std::uint8_t row, std::string_view text);
void SaveScreenState();
void RestoreScreenState();
Text PadStr(std::string_view text, std::uint8_t width, char fill);
Text CenterStr(std::string_view text, std::uint8_t width, char fill);

// Back to load-time defaults (for tests and module start-up).
void ResetStatusBar();

}  // namespace torvex
