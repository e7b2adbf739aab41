// SPDX-License-Identifier: MIT
// Finds the caller's character set at connect time: the terminal is asked for its cursor
// column before and after one UTF-8 character (é, bytes C3h A9h). A UTF-8 terminal moves one
// column, a CP437 terminal two (it draws ├⌐). The character is then taken off the screen again.
#pragma once

#include <cstdint>

#include "kit/output/caller_charset.h"

namespace torvex {

// How long the caller's terminal has to answer both questions; no answer means CP437.
inline constexpr std::int64_t kCharsetProbeWaitNs = 500'000'000;

Charset ProbeCallerCharset();

}  // namespace torvex
