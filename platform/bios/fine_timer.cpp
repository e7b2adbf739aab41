// SPDX-License-Identifier: MIT
#include "platform/bios/fine_timer.h"

#include "platform/pc/host_services.h"

namespace torvex::bios {

// Both calls go to one host, so MonotonicNs() plus a delay suits WakeAtNs.
std::int64_t MonotonicNs() {
  return pc::Host().Clock().MonotonicNs();
}

void WakeAtNs(std::int64_t mono_ns) {
  pc::Host().WakeBy(mono_ns);
}

}  // namespace torvex::bios
