// SPDX-License-Identifier: MIT
// What the rest of the kit asks of the session's port. Without an open port there is no carrier
// and nothing is sent.
#pragma once

#include <cstdint>

namespace torvex {

bool SessionPortOpen();
bool CarrierPresent();
bool SendRoom();
void SendByte(std::uint8_t byte);
bool ByteWaiting();
std::uint8_t ReceiveByte();
void DiscardInput();
void DiscardOutput();

}  // namespace torvex
