// SPDX-License-Identifier: MIT
// Text macros such as @USERNAME@. Until their table exists, expansion leaves the text as it is.
#pragma once

#include "kit/text.h"

namespace torvex {

void ExpandMacros(Text& text);

}  // namespace torvex
