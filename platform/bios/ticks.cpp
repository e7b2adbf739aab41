// SPDX-License-Identifier: MIT
#include "platform/bios/ticks.h"

#include "platform/host/clock.h"
#include "platform/host/event_loop.h"

namespace torvex::bios {

namespace {
host::Clock* base_clock = nullptr;
std::int64_t base_ns = 0;
std::int64_t base_tick = 0;  // ticks since midnight at base_ns

void EnsureBase() {
  host::Clock& clock = host::CurrentClock();
  if (base_clock == &clock) return;
  base_clock = &clock;
  base_ns = clock.MonotonicNs();
  host::LocalDateTime t = clock.Now();
  std::int64_t centis = ((t.hour * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
  base_tick = centis * 1675 / 9200;
}

// Ticks since base midnight, not wrapped.
std::int64_t Unwrapped() {
  EnsureBase();
  std::int64_t elapsed = host::CurrentClock().MonotonicNs() - base_ns;
  return base_tick + elapsed * 1675 / 92000000000LL;
}
}  // namespace

std::uint32_t TickCount() { return static_cast<std::uint32_t>(Unwrapped() % kTicksPerDay); }

std::int64_t NsUntilTicks(std::uint32_t ticks) {
  std::int64_t target = Unwrapped() + ticks;
  // The first nanosecond at which the unwrapped count reaches target.
  std::int64_t at = base_ns + ((target - base_tick) * 92000000000LL + 1674) / 1675;
  std::int64_t now = host::CurrentClock().MonotonicNs();
  return at > now ? at - now : 0;
}

void WakeAfterTicks(std::uint32_t ticks) {
  host::Loop().WakeBy(host::CurrentClock().MonotonicNs() + NsUntilTicks(ticks));
}

void ReleaseTimeSlice() { host::Loop().RunOnce(true); }

void ResetTicks() { base_clock = nullptr; }

}  // namespace torvex::bios
