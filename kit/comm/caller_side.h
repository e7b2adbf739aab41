// SPDX-License-Identifier: MIT
// The caller's side of the session as output and key input see it: one object, by default the
// session's port. A test or another kind of caller puts its own here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace torvex {

class CallerSide {
 public:
  virtual ~CallerSide() = default;
  // A port is open: before start-up and in a local session there is none, so no carrier to lose.
  virtual bool PortOpen() = 0;
  // The carrier as output sees it; key input asks CarrierPresentForInput, which a port whose
  // caller's last keys still wait answers true until they are taken.
  virtual bool CarrierPresent() = 0;
  virtual bool CarrierPresentForInput() { return CarrierPresent(); }
  virtual bool SendRoom() = 0;
  virtual void Send(std::uint8_t byte) = 0;
  // As many of the bytes as there is room for (at least one, once SendRoom said so), in order;
  // returns how many. A side without runs of its own sends the first byte.
  virtual std::size_t SendRun(std::string_view bytes) {
    Send(static_cast<std::uint8_t>(bytes.front()));
    return 1;
  }
  virtual bool ByteWaiting() = 0;
  virtual std::uint8_t Receive() = 0;
  // The port's status word after the last operation: nonzero after Receive means the byte is
  // suspect.
  virtual std::uint16_t Status() = 0;
  virtual void DiscardInput() = 0;
  virtual void DiscardOutput() = 0;
};

// Inline, since output asks for it once or twice per byte.
extern CallerSide* current_caller_side;
inline CallerSide& TheCallerSide() {
  return *current_caller_side;
}
// nullptr puts the session's port back.
void SetCallerSide(CallerSide* side);

}  // namespace torvex
