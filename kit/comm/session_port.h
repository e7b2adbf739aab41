// SPDX-License-Identifier: MIT
// What the rest of the kit asks of the session's port. Without an open port there is no carrier
// and nothing is sent.
#pragma once

#include <cstdint>

namespace torvex {

bool SessionPortOpen();
// The carrier as output sees it: present while the caller's last bytes wait, and until key
// input has seen them taken (CarrierPresentForInput false).
bool CarrierPresent();
// The carrier as key input sees it: present while the port has it or received bytes wait.
bool CarrierPresentForInput();
// Forgets the caller's last keys (start-up, tests).
void ResetSessionPortCarrier();
bool SendRoom();
void SendByte(std::uint8_t byte);
bool ByteWaiting();
std::uint8_t ReceiveByte();
void DiscardInput();
void DiscardOutput();

}  // namespace torvex
