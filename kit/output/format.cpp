// SPDX-License-Identifier: MIT
#include "kit/output/format.h"

#include <charconv>

namespace torvex {

// The digits go to a local buffer first so that their length is known before padding: -42 in width
// 5 gets two blanks, width 0 none.
Text NumToStr(std::int32_t value, int width) {
  char digits[16];
  auto [end, err] = std::to_chars(digits, digits + sizeof digits, value);
  (void)err;  // eleven characters always fit
  std::size_t len = static_cast<std::size_t>(end - digits);
  Text out;
  if (width > 0 && static_cast<std::size_t>(width) > len) out.append(width - len, ' ');
  out.append(std::string_view(digits, len));
  return out;
}

}  // namespace torvex
