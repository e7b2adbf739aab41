// SPDX-License-Identifier: MIT
#include "kit/comm/session_port.h"

#include "kit/comm/port_interface.h"
#include "kit/comm/port_ops.h"

namespace torvex {

namespace {

// Key input handed out a byte that came before the carrier dropped: the door acts on the
// caller's last keys (stores the line he typed) before the loss is reported, which key input's
// next look at the carrier does.
bool last_keys_in_hand = false;

bool ReceivedBytesWait() {
  return PortDriver.ByteWaiting(SessionComPort);
}

}  // namespace

// Without an open port there is no carrier, nothing waits and output goes nowhere.
bool SessionPortOpen() {
  return SessionComPort != nullptr;
}

// A modem delivers what it received before it drops carrier: the carrier counts as present
// while the caller's last bytes wait, and for output until key input has seen them all taken.
bool CarrierPresent() {
  return SessionComPort != nullptr &&
         (CarrierPresent(SessionComPort) || ReceivedBytesWait() || last_keys_in_hand);
}

bool CarrierPresentForInput() {
  if (SessionComPort == nullptr) return false;
  if (CarrierPresent(SessionComPort) || ReceivedBytesWait()) return true;
  last_keys_in_hand = false;
  return false;
}

bool SendRoom() {
  return SessionComPort == nullptr || PortDriver.SendRoom(SessionComPort);
}

void SendByte(std::uint8_t byte) {
  if (SessionComPort != nullptr) PortDriver.SendByte(SessionComPort, byte);
}

bool ByteWaiting() {
  return SessionComPort != nullptr && PortDriver.ByteWaiting(SessionComPort);
}

std::uint8_t ReceiveByte() {
  std::uint8_t byte = 0;
  if (SessionComPort == nullptr) return byte;
  // Asked first: ReceiveByte's PortStatus is what the caller reads next.
  if (!CarrierPresent(SessionComPort)) last_keys_in_hand = true;
  PortDriver.ReceiveByte(SessionComPort, byte);
  return byte;
}

void ResetSessionPortCarrier() {
  last_keys_in_hand = false;
}

void DiscardInput() {
  if (SessionComPort != nullptr) DiscardInput(SessionComPort);
}

void DiscardOutput() {
  if (SessionComPort != nullptr) DiscardOutput(SessionComPort);
}

}  // namespace torvex
