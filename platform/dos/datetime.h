// SPDX-License-Identifier: MIT
// The DOS clock services: INT 21h AH=2Ah (date) and AH=2Ch (time), read from the host's local
// time.
#pragma once

#include <cstdint>

namespace torvex::dos {

struct DosDate {
  std::uint16_t year = 1980;
  std::uint8_t month = 1;    // 1..12
  std::uint8_t day = 1;      // 1..31
  std::uint8_t weekday = 2;  // 0 Sunday .. 6 Saturday
};

struct DosTime {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint8_t hundredths = 0;
};

DosDate GetDate();
DosTime GetTime();

}  // namespace torvex::dos
