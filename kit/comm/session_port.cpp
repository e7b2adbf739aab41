// SPDX-License-Identifier: MIT
#include "kit/comm/session_port.h"

#include "kit/comm/port_interface.h"
#include "kit/comm/port_ops.h"

namespace torvex {

// Without an open port there is no carrier, nothing waits and output goes nowhere.
bool SessionPortOpen() {
  return SessionComPort != nullptr;
}

bool CarrierPresent() {
  return SessionComPort != nullptr && CarrierPresent(SessionComPort);
}

bool SendRoom() {
  return SessionComPort == nullptr || PortDriver.SendRoom(SessionComPort);
}

void SendByte(std::uint8_t byte) {
  if (SessionComPort != nullptr) PortDriver.SendByte(SessionComPort, byte);
}

std::size_t SendRun(std::string_view bytes) {
  if (SessionComPort == nullptr || bytes.empty()) return bytes.size();
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (PortSendRun != nullptr) return PortSendRun(SessionComPort, data, bytes.size());
  PortDriver.SendByte(SessionComPort, data[0]);
  return 1;
}

bool ByteWaiting() {
  return SessionComPort != nullptr && PortDriver.ByteWaiting(SessionComPort);
}

std::uint8_t ReceiveByte() {
  std::uint8_t byte = 0;
  if (SessionComPort != nullptr) PortDriver.ReceiveByte(SessionComPort, byte);
  return byte;
}

void DiscardInput() {
  if (SessionComPort != nullptr) DiscardInput(SessionComPort);
}

void DiscardOutput() {
  if (SessionComPort != nullptr) DiscardOutput(SessionComPort);
}

}  // namespace torvex
