// SPDX-License-Identifier: MIT
// A clock as both sides see it: the host keeps the real one (and a test's fake), the machine
// reads its tick count, fine waits and DOS time from whichever the frame connected.
#pragma once

#include <cstdint>

namespace torvex::wire {

struct LocalDateTime {
  int year = 1980;  // e.g. 2026
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int weekday = 2;  // 0 Sunday .. 6 Saturday
  int hour = 0;     // 0..23
  int minute = 0;   // 0..59
  int second = 0;   // 0..59
  int hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Nanoseconds of a monotonic clock; only differences matter.
  virtual std::int64_t MonotonicNs() = 0;
  virtual LocalDateTime Now() = 0;
};

}  // namespace torvex::wire
