// SPDX-License-Identifier: MIT
// Waits finer than the 55 ms tick. The PC counts a calibrated loop for them; here they are
// measured on the host's monotonic clock, the same clock the tick count is taken from, and
// waited for in the event loop.
#pragma once

#include <cstdint>

namespace torvex::bios {

std::int64_t MonotonicNs();
// Asks the event loop's next pass that sleeps to wake no later than that moment.
void WakeAtNs(std::int64_t mono_ns);

}  // namespace torvex::bios
