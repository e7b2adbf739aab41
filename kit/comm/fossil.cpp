// SPDX-License-Identifier: MIT
#include "kit/comm/fossil.h"

#include "kit/comm/port_table.h"

namespace torvex {

namespace {

void FossilOpenKeepLine(ComPort& port, std::uint8_t, std::uint16_t, std::uint16_t) {
  port = nullptr;
  PortStatus = port_status::kNoFossil;
}

}  // namespace

void InstallFossilDriver() {
  auto kick = PortDriver.KickTransmitter;
  PortDriver = StubPortDriver();
  PortDriver.KickTransmitter = kick;
  PortDriver.OpenKeepLine = FossilOpenKeepLine;
}

void InitialiseFossilDriver() {
  InstallFossilDriver();
}

}  // namespace torvex
