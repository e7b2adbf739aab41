// SPDX-License-Identifier: MIT
// Small text helpers shared by the macros, the status bar and the sysop keys.
#pragma once

#include <cstdint>

#include "kit/text.h"

namespace torvex {

// The number in decimal, a minus sign when negative, padded with blanks on the left to at least
// width characters; a longer number is never cut.
Text NumToStr(std::int32_t value, int width = 0);

}  // namespace torvex
