// SPDX-License-Identifier: MIT
#include "kit/comm/session_port.h"

namespace torvex {

// No serial driver yet: a session never has an open port.
bool SessionPortOpen() { return false; }
bool CarrierPresent() { return false; }
bool SendRoom() { return true; }
void SendByte(std::uint8_t) {}
bool ByteWaiting() { return false; }
std::uint8_t ReceiveByte() { return 0; }
void DiscardInput() {}
void DiscardOutput() {}

}  // namespace torvex
