// SPDX-License-Identifier: MIT
#include "platform/host/clock.h"

#include <ctime>

namespace torvex::host {

namespace {
class RealClock : public Clock {
 public:
  std::int64_t MonotonicNs() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
  }
  // The conversion to local time (a few thousand instructions in the C library) is made once
  // per minute of the wall clock: the kit asks for the time of day on every pass of its event
  // loop, and within a minute only the seconds move. Time zones and their changes fall on
  // whole minutes.
  LocalDateTime Now() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const auto hundredths = static_cast<int>(ts.tv_nsec / 10000000);
    if (ts.tv_sec >= minute_start_ && ts.tv_sec - minute_start_ < 60) {
      LocalDateTime now = minute_;
      now.second = static_cast<int>(ts.tv_sec - minute_start_);
      now.hundredths = hundredths;
      return now;
    }
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    LocalDateTime now{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday,
                      tm.tm_hour,        tm.tm_min,     tm.tm_sec,  hundredths};
    if (tm.tm_sec < 60) {  // a leap second is converted each time
      minute_ = now;
      minute_start_ = ts.tv_sec - tm.tm_sec;
    }
    return now;
  }

 private:
  LocalDateTime minute_{};
  std::time_t minute_start_ = -120;  // the minute minute_ is the start of, in epoch seconds
};

RealClock real_clock;
Clock* current = &real_clock;
}  // namespace

Clock& SystemClock() {
  return real_clock;
}
Clock& CurrentClock() {
  return *current;
}
void SetClock(Clock* clock) {
  current = clock ? clock : &real_clock;
}

LocalDateTime FakeClock::Now() {
  std::tm tm{};
  tm.tm_year = start_.year - 1900;
  tm.tm_mon = start_.month - 1;
  tm.tm_mday = start_.day;
  tm.tm_hour = start_.hour;
  tm.tm_min = start_.minute;
  tm.tm_sec = start_.second + static_cast<int>(ns_ / 1000000000);
  tm.tm_isdst = 0;
  timegm(&tm);  // normalises the fields and fills in the weekday
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday,
          tm.tm_hour,        tm.tm_min,     tm.tm_sec,  static_cast<int>((ns_ / 10000000) % 100)};
}

}  // namespace torvex::host
