// SPDX-License-Identifier: MIT
// The BIOS timer tick (0040:006C): 1675/92 ticks a second since local midnight, taken from the
// host's monotonic clock with its start read from the local time of day.
#pragma once

#include <cstdint>

namespace torvex::bios {

constexpr std::uint32_t kTicksPerDay = 1573040;

std::uint32_t TickCount();
// Asks the event loop to wake no later than the moment the tick count has advanced by ticks.
void WakeAfterTicks(std::uint32_t ticks);
// Nanoseconds on the monotonic clock until the count has advanced by ticks.
std::int64_t NsUntilTicks(std::uint32_t ticks);
// One look at the count, for several deadlines worked out from it: the count as TickCount()
// gives it, and the instant the count has advanced by ticks from that look (for 0, the start
// of that tick, already past).
struct TickReading {
  std::int64_t unwrapped;  // ticks since the first midnight the count knows, not wrapped
  std::uint32_t count;
};
TickReading ReadTicks();
std::int64_t InstantAfterTicks(const TickReading& reading, std::uint32_t ticks);

// INT 15h AX=1000h / INT 2Fh AX=1680h: give the rest of the time slice away. Here the
// multitasker is the kernel: one pass of the event loop, sleeping up to the nearest deadline.
void ReleaseTimeSlice();
// The same for a waiter that knows what it waits for: a change in the machine that leaves
// still_idle true (the transmitter took an echo's bytes) does not cut the sleep short.
void ReleaseTimeSliceWhileIdle(bool (*still_idle)());

// Before a wait for the caller: what the serial ports transmitted goes out at once, ahead of the
// wait's own bookkeeping and its pass (a key's echo is then on its way a little sooner).
void PushLineOutput();

// Starts the count afresh from the current clock (tests that set a new clock).
void ResetTicks();

}  // namespace torvex::bios
