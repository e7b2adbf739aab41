// SPDX-License-Identifier: MIT
#include "kit/output/macros.h"

namespace torvex {

void ExpandMacros(Text&) {}

}  // namespace torvex
