// SPDX-License-Identifier: MIT
// The host's clocks. The host reads time through CurrentClock(), and so does the machine, which
// the frame connects to it; tests can put a fake clock in its place.
#pragma once

#include <cstdint>

#include "platform/wire/clock.h"

namespace torvex::host {

using wire::Clock;
using wire::LocalDateTime;

Clock& SystemClock();
Clock& CurrentClock();
// nullptr puts the system clock back.
void SetClock(Clock* clock);

// A clock that moves only when told to; the local time advances with the monotonic one.
class FakeClock : public Clock {
 public:
  explicit FakeClock(LocalDateTime start = {2026, 12, 22, 2, 10, 20, 0, 0}) : start_(start) {}
  std::int64_t MonotonicNs() override { return ns_; }
  LocalDateTime Now() override;
  void Advance(std::int64_t ns) { ns_ += ns; }
  void AdvanceSeconds(double s) { ns_ += static_cast<std::int64_t>(s * 1e9); }
  void Set(LocalDateTime start) {
    start_ = start;
    ns_ = 0;
  }

 private:
  LocalDateTime start_;
  std::int64_t ns_ = 0;
};

}  // namespace torvex::host
