// SPDX-License-Identifier: MIT
// What the rest of the kit asks of the session's port. Without an open port there is no carrier
// and nothing is sent. Output and key input reach it through the caller side (caller_side.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace torvex {

bool SessionPortOpen();
// The session's carrier as output sees it: present while the caller's last bytes wait, and until
// key input has seen them taken (SessionCarrierPresentForInput false). CarrierPresent(ComPort) in
// port_ops.h asks one port.
bool SessionCarrierPresent();
// The session's carrier as key input sees it: present while the port has it or received bytes
// wait.
bool SessionCarrierPresentForInput();
// Forgets the caller's last keys (start-up, tests).
void ResetSessionPortCarrier();
bool SendRoom();
void SendByte(std::uint8_t byte);
// As many of the bytes as the send buffer has room for, in one go; returns how many, at least
// one (all of them without a port, where output goes nowhere).
std::size_t SendRun(std::string_view bytes);
bool ByteWaiting();
std::uint8_t ReceiveByte();
// The session port's buffers; DiscardInput(ComPort) in port_ops.h empties one port's.
void DiscardSessionInput();
void DiscardSessionOutput();

}  // namespace torvex
