// SPDX-License-Identifier: MIT
// INT 21h AH=2Ah/2Ch: the local date and time, from the host clock (or a test's fake clock).
#pragma once

#include <cstdint>

namespace torvex::dos {

struct DosTime {
  std::uint16_t hour = 0, minute = 0, second = 0, hundredths = 0;
};
struct DosDate {
  std::uint16_t year = 1980, month = 1, day = 1, weekday = 2;
};

DosTime GetTime();
DosDate GetDate();

}  // namespace torvex::dos
