// SPDX-License-Identifier: MIT
// Timers in BIOS ticks (1675/92 a second, back to 0 at midnight): start and expiry, seconds and
// ticks, elapsed time across midnight, and delays that wait in the event loop.
#pragma once

#include <cstdint>

namespace torvex {

constexpr std::int32_t TicksPerDay = 1573040;

struct EventTimer {
  std::int32_t StartTick = 0;
  std::int32_t ExpireTick = 0;
};

// The BIOS tick count since midnight.
std::int32_t TickCount();

// seconds * 1675 div 92.
std::int32_t SecsToTicks(std::int32_t seconds);
// (ticks + 9) * 92 div 1675: to the nearest whole second.
std::int32_t TicksToSecs(std::int32_t ticks);

// Ticks above TicksPerDay count as one day.
void StartTimer(EventTimer& timer, std::int32_t ticks);
void StartTimerSecs(EventTimer& timer, std::int32_t seconds);
// At now == ExpireTick the timer has not yet expired.
bool TimerExpired(const EventTimer& timer);
std::int32_t ElapsedTicks(const EventTimer& timer);
// The same at the tick count now (one already read).
std::int32_t ElapsedTicksAt(const EventTimer& timer, std::int32_t now);
std::int32_t ElapsedSecs(const EventTimer& timer);
// The fewest elapsed ticks for which ElapsedSecs reports at least seconds.
std::int32_t TicksUntilSecs(std::int32_t seconds);

// Nothing for 0 or less; otherwise waits until a timer of that many ticks has expired.
void DelayTicks(std::int32_t ticks);
// Nothing for 0; otherwise waits that many milliseconds.
void DelayMs(std::uint16_t ms);

}  // namespace torvex
