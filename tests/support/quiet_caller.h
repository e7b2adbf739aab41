// SPDX-License-Identifier: MIT
// A caller side with no port behind it, as the session's port is before start-up: no carrier,
// room for every byte, which goes nowhere, and nothing to read. Test callers override what
// their test scripts.
#pragma once

#include <cstdint>

#include "kit/comm/caller_side.h"

namespace torvex::testing {

class QuietCaller : public CallerSide {
 public:
  bool PortOpen() override { return false; }
  bool CarrierPresent() override { return false; }
  bool SendRoom() override { return true; }
  void Send(std::uint8_t) override {}
  bool ByteWaiting() override { return false; }
  std::uint8_t Receive() override { return 0; }
  std::uint16_t Status() override { return 0; }
  void DiscardInput() override {}
  void DiscardOutput() override {}
};

}  // namespace torvex::testing
