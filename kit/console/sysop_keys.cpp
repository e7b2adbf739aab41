// SPDX-License-Identifier: MIT
// The sysop's hot keys at the local console. Only keys from the local keyboard come here.
#include "kit/console/keys.h"
#include "kit/console/local_screen.h"
#include "kit/console/status_bar.h"
#include "platform/bios/keyboard.h"

namespace torvex {
namespace {

bool ShiftHeld() {
  return (bios::ShiftFlags() & (bios::shift::kRightShift | bios::shift::kLeftShift)) != 0;
}

}  // namespace

bool HandleSysopKey(KeyCode& key) {
  if (key >= key::kF1 && key <= key::kF10) {
    ShowStatusPage(static_cast<std::uint8_t>(key - key::kF1 + 1));
    return true;
  }
  if (ShiftHeld() && key == key::kEnd) {
    ToggleScreenLines();
    return true;
  }
  return false;
}

}  // namespace torvex
