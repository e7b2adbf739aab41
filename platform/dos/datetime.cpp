// SPDX-License-Identifier: MIT
#include "platform/dos/datetime.h"

#include "platform/host/clock.h"

namespace torvex::dos {

DosDate GetDate() {
  host::LocalDateTime t = host::CurrentClock().Now();
  return {static_cast<std::uint16_t>(t.year), static_cast<std::uint8_t>(t.month),
          static_cast<std::uint8_t>(t.day), static_cast<std::uint8_t>(t.weekday)};
}

DosTime GetTime() {
  host::LocalDateTime t = host::CurrentClock().Now();
  return {static_cast<std::uint8_t>(t.hour), static_cast<std::uint8_t>(t.minute),
          static_cast<std::uint8_t>(t.second), static_cast<std::uint8_t>(t.hundredths)};
}

}  // namespace torvex::dos
