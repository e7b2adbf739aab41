// SPDX-License-Identifier: MIT
#include "kit/comm/session_port.h"

#include "kit/comm/caller_side.h"
#include "kit/comm/port_interface.h"
#include "kit/comm/port_ops.h"

namespace torvex {

// Without an open port there is no carrier, nothing waits and output goes nowhere.
bool SessionPortOpen() {
  return SessionComPort != nullptr;
}

bool SessionCarrierPresent() {
  return SessionComPort != nullptr && CarrierPresent(SessionComPort);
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
  if (SessionComPort != nullptr) PortDriver.ReceiveByte(SessionComPort, byte);
  return byte;
}

void DiscardSessionInput() {
  if (SessionComPort != nullptr) DiscardInput(SessionComPort);
}

void DiscardSessionOutput() {
  if (SessionComPort != nullptr) DiscardOutput(SessionComPort);
}

namespace {

class SessionPortSide : public CallerSide {
 public:
  bool PortOpen() override { return SessionPortOpen(); }
  bool CarrierPresent() override { return SessionCarrierPresent(); }
  bool SendRoom() override { return torvex::SendRoom(); }
  void Send(std::uint8_t byte) override { SendByte(byte); }
  bool ByteWaiting() override { return torvex::ByteWaiting(); }
  std::uint8_t Receive() override { return ReceiveByte(); }
  std::uint16_t Status() override { return PortStatus; }
  void DiscardInput() override { DiscardSessionInput(); }
  void DiscardOutput() override { DiscardSessionOutput(); }
};

// Constant-initialised, so that output from any static start-up code finds its caller side.
constinit SessionPortSide session_port_side;

}  // namespace

constinit CallerSide* current_caller_side = &session_port_side;

void SetCallerSide(CallerSide* side) {
  current_caller_side = side ? side : &session_port_side;
}

}  // namespace torvex
