// SPDX-License-Identifier: MIT
// The modem record beside the session's port: what a hang-up needs. A hang-up is always a DTR
// drop; the door never sends modem commands.
#pragma once

#include <cstdint>

#include "kit/comm/port_table.h"

namespace torvex {

struct ModemRecord {
  ComPort Port = nullptr;
  std::int32_t ConnectSpeed = 0;  // 0 after every hang-up
};

// BIOS ticks that DTR stays low for a hang-up (about 0.44 s).
extern std::int32_t DtrDropTicks;

// M := a new record for port, or nil with PortStatus 8 (reported on the port).
void CreateModem(ModemRecord*& modem, ComPort port);
// Releases the record; the caller's reference is left as it is. Nil: nothing.
void ReleaseModem(ModemRecord* modem);
// DTR low for DtrDropTicks, then high again; RTS unchanged. A nil record (its allocation
// failed at start-up) hangs up the session's port directly.
void HangUp(ModemRecord* modem);

}  // namespace torvex
