// SPDX-License-Identifier: MIT
#include "kit/comm/timers.h"

#include <algorithm>

#include "platform/bios/fine_timer.h"
#include "platform/bios/ticks.h"

namespace torvex {

static_assert(TicksPerDay == static_cast<std::int32_t>(bios::kTicksPerDay));

std::int32_t TickCount() {
  return static_cast<std::int32_t>(bios::TickCount());
}

std::int32_t SecsToTicks(std::int32_t seconds) {
  // 64-bit, so that no seconds value wraps before StartTimer caps it at one day.
  std::int64_t t = std::int64_t{seconds} * 1675 / 92;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(t, INT32_MIN, INT32_MAX));
}

std::int32_t TicksToSecs(std::int32_t ticks) {
  return static_cast<std::int32_t>((std::int64_t{ticks} + 9) * 92 / 1675);
}

std::int32_t TicksUntilSecs(std::int32_t seconds) {
  if (seconds <= 0) return 0;
  // Smallest t with (t + 9) * 92 >= seconds * 1675.
  std::int64_t t = (std::int64_t{seconds} * 1675 + 91) / 92 - 9;
  return static_cast<std::int32_t>(std::max<std::int64_t>(t, 0));
}

void StartTimer(EventTimer& timer, std::int32_t ticks) {
  ticks = std::min(ticks, TicksPerDay);
  timer.StartTick = TickCount();
  timer.ExpireTick = timer.StartTick + ticks;
}

void StartTimerSecs(EventTimer& timer, std::int32_t seconds) {
  StartTimer(timer, SecsToTicks(seconds));
}

bool TimerExpired(const EventTimer& timer) {
  std::int32_t now = TickCount();
  if (now > timer.ExpireTick) return true;
  if (now < timer.StartTick) return now + TicksPerDay > timer.ExpireTick;
  return false;
}

std::int32_t ElapsedTicks(const EventTimer& timer) {
  return ElapsedTicksAt(timer, TickCount());
}

std::int32_t ElapsedTicksAt(const EventTimer& timer, std::int32_t now) {
  if (now < timer.StartTick) return TicksPerDay - timer.StartTick + now;
  return now - timer.StartTick;
}

std::int32_t ElapsedSecs(const EventTimer& timer) {
  return TicksToSecs(ElapsedTicks(timer));
}

void DelayTicks(std::int32_t ticks) {
  if (ticks <= 0) return;
  EventTimer timer;
  StartTimer(timer, ticks);
  std::int32_t span = timer.ExpireTick - timer.StartTick;
  // A timer of a whole day never passes TimerExpired's test after the roll-over, so the ticks
  // that went by are counted as well and the wait ends after one day at most.
  std::int32_t prev = timer.StartTick;
  std::int32_t passed = 0;
  while (!TimerExpired(timer) && passed < TicksPerDay) {
    // Sleep until the tick after the expiry, the first one TimerExpired accepts; never a whole
    // day at once, so that the ticks passed are still told apart from none.
    std::int32_t left = std::min({span + 1 - passed, TicksPerDay - passed, TicksPerDay - 1});
    bios::WakeAfterTicks(static_cast<std::uint32_t>(std::max(left, 1)));
    bios::ReleaseTimeSlice();
    std::int32_t now = TickCount();
    passed += (now - prev + TicksPerDay) % TicksPerDay;
    prev = now;
  }
}

void DelayMs(std::uint16_t ms) {
  if (ms == 0) return;
  std::int64_t until = bios::MonotonicNs() + std::int64_t{ms} * 1000000;
  while (bios::MonotonicNs() < until) {
    bios::WakeAtNs(until);
    bios::ReleaseTimeSlice();
  }
}

}  // namespace torvex
