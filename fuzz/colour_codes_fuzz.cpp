// SPDX-License-Identifier: MIT
// Colour-code expansion over arbitrary texts: both families, with and without ANSI colour, must
// stay inside their 255 bytes and never read past the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kit/output/colour_codes.h"
#include "kit/session/session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace torvex;
  if (size == 0) return 0;
  // The first byte picks the switches and the colour strings' contents.
  Session.AnsiColour = (data[0] & 1) != 0;
  Session.BbsConfig.SetPromptColours(1 + (data[0] >> 1 & 3),
                                     (data[0] & 8) ? "@X0F|07" : "\x1B[0;37m");
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  Text t(input);
  ExpandPipeCodes(t);
  ExpandColourCodes(t);
  if (t.size() > Text::kMax) __builtin_trap();
  if (!Session.AnsiColour) {
    // Without colour the codes only vanish: the result never grows.
    if (t.size() > Text(input).size()) __builtin_trap();
  }
  return 0;
}
