// SPDX-License-Identifier: MIT
#include "platform/bios/fine_timer.h"

#include "platform/host/clock.h"
#include "platform/host/event_loop.h"

namespace torvex::bios {

std::int64_t MonotonicNs() {
  return host::CurrentClock().MonotonicNs();
}

void WakeAtNs(std::int64_t mono_ns) {
  host::Loop().WakeBy(mono_ns);
}

}  // namespace torvex::bios
