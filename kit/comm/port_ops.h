// SPDX-License-Identifier: MIT
// Port-level operations built only on the driver table, so they work the same on any driver.
#pragma once

#include <cstdint>

#include "kit/comm/port_table.h"

namespace torvex {

// Waits (in the event loop) until OutCount is 0, at most ticks BIOS ticks; a time-out leaves
// 12923, an abort by the port's AbortCheck 12926.
void WaitSendDrained(ComPort port, std::int32_t ticks);
void DiscardInput(ComPort port);
void DiscardOutput(ComPort port);
void SetFlowThresholds(ComPort port, std::uint16_t stop_level, std::uint16_t resume_level,
                       std::uint16_t options);
void SetDtr(ComPort port, bool on);
void SetRts(ComPort port, bool on);
// Stores ReadModemStatus in ModemStatus and returns it, then keeps only the keep-mask bits.
std::uint8_t TakeModemStatus(ComPort port, std::uint8_t keep_mask);
bool CarrierPresent(ComPort port);
bool TransmitterEmpty(ComPort port);
// Bit 0x1000 is the driver's and stays as it is.
void SetOptionBits(ComPort port, std::uint16_t bits);
void ClearOptionBits(ComPort port, std::uint16_t bits);
bool OptionBitsSet(ComPort port, std::uint16_t bits);

// Waits for the BIOS tick count to pass ticks beyond its value now (a timer's expiry), in the
// event loop; nothing for 0 or less.
void WaitTicks(std::int32_t ticks);

}  // namespace torvex
