// SPDX-License-Identifier: MIT
// PLACEHOLDER: the screen work fills this in.
#include "kit/console/status_bar.h"

namespace torvex {

bool BarVisible = false;
std::uint8_t BarPage = 0;
std::uint8_t BarTextColour = 0;
std::uint8_t BarHighlightColour = 4;
std::uint8_t BarBackColour = 15;
Text AboutText;
bool MonoDisplay = false;

void ShowStatusPage(std::uint8_t) {}
void ShowBarLines(std::string_view, std::string_view) {}
void HideBar() {}
void ShowBarField(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::string_view) {}
void SaveScreenState() {}
void RestoreScreenState() {}
Text PadStr(std::string_view text, std::uint8_t, char) {
  return Text(text);
}
Text CenterStr(std::string_view text, std::uint8_t, char) {
  return Text(text);
}
void ResetStatusBar() {}

}  // namespace torvex
