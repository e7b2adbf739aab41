// SPDX-License-Identifier: MIT
#include "platform/bios/ticks.h"

#include "platform/pc/host_services.h"

namespace torvex::bios {

namespace {
// Monotonic nanoseconds become ticks here. EnsureBase pairs one monotonic reading with the local
// time of day, and later counts add the time elapsed since, so setting the wall clock does not
// move them. InstantAfterTicks uses that base without setting it: ReadTicks comes first.
wire::Clock* base_clock = nullptr;
std::int64_t base_ns = 0;
std::int64_t base_tick = 0;  // ticks since midnight at base_ns

void EnsureBase() {
  wire::Clock& clock = pc::Host().Clock();
  // Clocks are told apart by address; ResetTicks forces a new base.
  if (base_clock == &clock) return;
  base_clock = &clock;
  base_ns = clock.MonotonicNs();
  wire::LocalDateTime t = clock.Now();
  std::int64_t centis = ((t.hour * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
  // 01:00:00.00 is 360000 hundredths, giving tick 65543.
  base_tick = centis * 1675 / 9200;
}

// Ticks since base midnight, not wrapped.
std::int64_t Unwrapped() {
  EnsureBase();
  std::int64_t elapsed = pc::Host().Clock().MonotonicNs() - base_ns;
  return base_tick + elapsed * 1675 / 92000000000LL;
}
}  // namespace

std::uint32_t TickCount() {
  return ReadTicks().count;
}

TickReading ReadTicks() {
  const std::int64_t u = Unwrapped();
  return {u, static_cast<std::uint32_t>(u % kTicksPerDay)};
}

std::int64_t InstantAfterTicks(const TickReading& reading, std::uint32_t ticks) {
  std::int64_t target = reading.unwrapped + ticks;
  // The first nanosecond at which the unwrapped count reaches target.
  return base_ns + ((target - base_tick) * 92000000000LL + 1674) / 1675;
}

std::int64_t NsUntilTicks(std::uint32_t ticks) {
  std::int64_t at = InstantAfterTicks(ReadTicks(), ticks);
  std::int64_t now = pc::Host().Clock().MonotonicNs();
  return at > now ? at - now : 0;
}

void WakeAfterTicks(std::uint32_t ticks) {
  pc::Host().WakeBy(pc::Host().Clock().MonotonicNs() + NsUntilTicks(ticks));
}

void ReleaseTimeSlice() {
  pc::Host().RunOnce(true);
}

void ReleaseTimeSliceWhileIdle(bool (*still_idle)()) {
  pc::Host().RunOnceWhileIdle(still_idle);
}

void PushLineOutput() {
  pc::Host().PushLineOutput();
}

void ResetTicks() {
  base_clock = nullptr;
}

}  // namespace torvex::bios
