// SPDX-License-Identifier: MIT
#include "platform/dos/datetime.h"

#include "platform/pc/host_services.h"

namespace torvex::dos {

// Both calls take a fresh local reading from the host clock and narrow its fields to 16 bits; one
// reading fills all four, so they agree.
DosTime GetTime() {
  wire::LocalDateTime now = pc::Host().Clock().Now();
  return {static_cast<std::uint16_t>(now.hour), static_cast<std::uint16_t>(now.minute),
          static_cast<std::uint16_t>(now.second), static_cast<std::uint16_t>(now.hundredths)};
}

// Reads the clock separately from GetTime, so a pair of calls spanning midnight can mix two days.
DosDate GetDate() {
  wire::LocalDateTime now = pc::Host().Clock().Now();
  return {static_cast<std::uint16_t>(now.year), static_cast<std::uint16_t>(now.month),
          static_cast<std::uint16_t>(now.day), static_cast<std::uint16_t>(now.weekday)};
}

}  // namespace torvex::dos
