// SPDX-License-Identifier: MIT
// In-line colour codes: "@X" with two hexadecimal digits and "|" with two decimal digits,
// turned into ANSI colour sequences.
#pragma once

#include <cstdint>

#include "kit/text.h"

namespace torvex {

// "04261537": PC colour 0..7 to the digit of the ANSI colour.
char AnsiDigit(int pc_colour);
// ESC "[" and the parameters of a text attribute, ending with the foreground, without "m".
Text AnsiColourPrefix(std::uint8_t attr);
// ESC "[4" and the ANSI digit of a PC colour 0..7, without "m".
Text AnsiBackgroundPrefix(std::uint8_t colour);
void ExpandPipeCodes(Text& text);
void ExpandColourCodes(Text& text);
void SetColours(std::uint8_t foreground, std::uint8_t background);
// The number in decimal, with a leading "0" when it has one digit.
Text ZeroPad2(int n);

}  // namespace torvex
