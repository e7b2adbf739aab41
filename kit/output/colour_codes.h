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
// Replaces the pipe codes (|00..|15, |20..|35, |40..|47, |51..|54) of text by their colour
// sequences; without AnsiColour they are removed.
void ExpandPipeCodes(Text& text);
// Replaces the @X codes of text by their colour sequences; without AnsiColour they are removed.
void ExpandColourCodes(Text& text);
// Sends foreground (0-15) and background (0-7) as colour sequences when AnsiColour is on.
void SetColours(std::uint8_t foreground, std::uint8_t background);
// The number in decimal, with a leading "0" when it has one digit.
Text ZeroPad2(int n);

}  // namespace torvex
