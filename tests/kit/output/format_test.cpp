// SPDX-License-Identifier: MIT
#include "kit/output/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace torvex {
namespace {

// Runs NumToStr over pairs of value and width to show that the width pads on the left and never
// shortens: 5 at width 3 gives two spaces and the digit, while 123456 at width 3 stays whole.
TEST(NumToStr, RightAlignsAndNeverCuts) {
  struct Case {
    std::int32_t value;
    int width;
    const char* expected;
  } cases[] = {
      {5, 3, "  5"},
      {-12, 5, "  -12"},
      {123456, 3, "123456"},  // longer than the width: whole
      {0, 0, "0"},
      {-7, 0, "-7"},
      {7, -1, "7"},
      {std::numeric_limits<std::int32_t>::min(), 11, "-2147483648"},
      {std::numeric_limits<std::int32_t>::max(), 12, "  2147483647"},
      {65535, 5, "65535"},
  };
  for (const Case& c : cases) EXPECT_EQ(NumToStr(c.value, c.width).str(), c.expected) << c.value;
}

}  // namespace
}  // namespace torvex
