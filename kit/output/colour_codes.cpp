// SPDX-License-Identifier: MIT
// Placeholder until the colour codes land.
#include "kit/output/colour_codes.h"

namespace torvex {
char AnsiDigit(int) { return '7'; }
Text AnsiColourPrefix(std::uint8_t) { return {}; }
Text AnsiBackgroundPrefix(std::uint8_t) { return {}; }
void ExpandPipeCodes(Text&) {}
void ExpandColourCodes(Text&) {}
void SetColours(std::uint8_t, std::uint8_t) {}
Text ZeroPad2(int) { return {}; }
}  // namespace torvex
