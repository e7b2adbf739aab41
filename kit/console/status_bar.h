// SPDX-License-Identifier: MIT
// The sysop's two-row status bar above the door's window: caller data, key help, about page.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/text.h"

namespace torvex {

extern bool BarVisible;       // the bar is on the screen
extern std::uint8_t BarPage;  // the page the bar shows
// The bar's colours: its text, the words between carets, its background.
// @{
extern std::uint8_t BarTextColour;
extern std::uint8_t BarHighlightColour;
extern std::uint8_t BarBackColour;
// @}
// The door's line on the about page (F9); carets around words highlight them.
extern Text AboutText;
// The local display was in monochrome text mode at start.
extern bool MonoDisplay;

// 1..9 draws that page, 10 hides the bar, anything else does nothing.
void ShowStatusPage(std::uint8_t page);
// Draws the bar's two rows with these texts (carets highlight), moving the door's window below
// the bar if it was not there; the cursor stays where it was.
void ShowBarLines(std::string_view line1, std::string_view line2);
// Removes the bar; the door's window takes the whole screen again.
void HideBar();
// Writes text on the bar's row (1 or 2) from column (1-80) in these colours; other rows or
// columns do nothing. A monochrome screen gets the nearest of its attributes.
void ShowBarField(std::uint8_t foreground, std::uint8_t background, std::uint8_t column,
                  std::uint8_t row, std::string_view text);
// Notes the local cursor and text attribute; RestoreScreenState puts them back.
// @{
void SaveScreenState();
void RestoreScreenState();
// @}
// text in a field of width: cut to it, or filled behind with fill.
Text PadStr(std::string_view text, std::uint8_t width, char fill);
// text centred in a field of width, filled with fill on both sides; a longer text keeps its
// middle.
Text CenterStr(std::string_view text, std::uint8_t width, char fill);

// Back to load-time defaults (for tests and module start-up).
void ResetStatusBar();

}  // namespace torvex
