// SPDX-License-Identifier: MIT
#include "kit/comm/modem.h"

#include <new>

#include "kit/comm/port_interface.h"
#include "kit/comm/port_ops.h"

namespace torvex {

// Allocates a port's modem record from the counted port heap and hangs up by pulsing DTR through
// the driver table, holding the caller in the event loop while the line is low.
std::int32_t DtrDropTicks = 8;

void CreateModem(ModemRecord*& modem, ComPort port) {
  PortStatus = 0;
  modem = nullptr;
  void* mem = PortGetMem(sizeof(ModemRecord));
  if (mem == nullptr) {
    PortDriver.ReportPortError(port, port_status::kNoMemory);
    return;
  }
  modem = new (mem) ModemRecord{port, 0};
}

void ReleaseModem(ModemRecord* modem) {
  if (modem == nullptr) return;
  modem->~ModemRecord();
  // The size must equal the one given to PortGetMem, because the heap count is lowered by it.
  PortFreeMem(modem, sizeof(ModemRecord));
}

void HangUp(ModemRecord* modem) {
  PortStatus = 0;
  ComPort port = modem != nullptr ? modem->Port : SessionComPort;
  if (port == nullptr) return;
  SetDtr(port, false);
  WaitTicks(DtrDropTicks);
  SetDtr(port, true);
  if (modem != nullptr) modem->ConnectSpeed = 0;
}

}  // namespace torvex
