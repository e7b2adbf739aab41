// SPDX-License-Identifier: MIT
#include "kit/comm/session_port.h"

#include "kit/comm/caller_side.h"
#include "kit/comm/port_interface.h"
#include "kit/comm/port_ops.h"
#include "platform/bios/ticks.h"

namespace torvex {

namespace {

// Key input handed out a byte that came before the carrier dropped: the door acts on the
// caller's last keys (stores the line he typed) before the loss is reported, which key input's
// next look at the carrier does.
bool last_keys_in_hand = false;

// A caller who types Enter and hangs up at once: his key may be taken while the carrier is
// still up and the carrier drop come before the door has acted on it. Output goes on for this
// long after the last key taken (about a second), so that the door stores his line first; a
// door that only prints to a dead line still sees the loss soon after.
constexpr std::uint32_t kLastKeyGraceTicks = 18;
bool key_taken = false;
std::uint32_t last_key_tick = 0;

bool WithinLastKeyGrace() {
  if (!key_taken) return false;
  if (bios::TickCount() - last_key_tick < kLastKeyGraceTicks) return true;
  key_taken = false;
  return false;
}

}  // namespace

// Without an open port there is no carrier, nothing waits and output goes nowhere.
bool SessionPortOpen() {
  return SessionComPort != nullptr;
}

// A modem delivers what it received before it drops carrier: the carrier counts as present
// while the caller's last bytes wait, and for output until key input has seen them all taken.
bool SessionCarrierPresent() {
  return SessionComPort != nullptr && (CarrierPresent(SessionComPort) || ByteWaiting() ||
                                       last_keys_in_hand || WithinLastKeyGrace());
}

bool SessionCarrierPresentForInput() {
  if (SessionComPort == nullptr) return false;
  if (CarrierPresent(SessionComPort) || ByteWaiting()) return true;
  last_keys_in_hand = false;
  key_taken = false;
  return false;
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
  if (SessionComPort == nullptr) return byte;
  // Asked first: ReceiveByte's PortStatus is what the caller reads next.
  if (!CarrierPresent(SessionComPort)) last_keys_in_hand = true;
  key_taken = true;
  last_key_tick = bios::TickCount();
  PortDriver.ReceiveByte(SessionComPort, byte);
  return byte;
}

void ResetSessionPortCarrier() {
  last_keys_in_hand = false;
  key_taken = false;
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
  bool CarrierPresentForInput() override { return SessionCarrierPresentForInput(); }
  bool SendRoom() override { return torvex::SendRoom(); }
  void Send(std::uint8_t byte) override { SendByte(byte); }
  std::size_t SendRun(std::string_view bytes) override { return torvex::SendRun(bytes); }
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
