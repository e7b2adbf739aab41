// SPDX-License-Identifier: MIT
// The local screen's line modes: 25 lines, or 43/50 on an EGA or better. A toggle redraws the
// status bar over the new window, which is why this lives above the bar, not with the window.
#include "kit/console/screen_lines.h"

#include "kit/console/status_bar.h"
#include "platform/bios/video.h"
#include "platform/dos/crt.h"

namespace torvex {

namespace crt = torvex::dos;

namespace {
bool many_lines = false;  // the 43/50-line mode is on
}  // namespace

bool HasEgaOrBetter() {
  std::uint16_t cx = 0xFFFF;
  bios::Screen().EgaInformation(cx);
  return cx != 0xFFFF;
}

void ToggleScreenLines() {
  std::uint8_t attr = crt::TextAttr;
  if (HasEgaOrBetter() && !many_lines) {
    crt::TextMode(crt::kCO80 + crt::kFont8x8);
    many_lines = true;
  } else {
    crt::TextMode(MonoDisplay ? crt::kMono : crt::kCO80);
    many_lines = false;
  }
  crt::TextAttr = attr;
  if (BarVisible) {
    crt::Window(1, 3, 80, crt::ScreenRows());
    ShowStatusPage(BarPage);
  } else {
    crt::Window(1, 1, 80, crt::ScreenRows());
  }
}

void ResetScreenLines() {
  many_lines = false;
}

}  // namespace torvex
