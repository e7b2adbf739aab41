// SPDX-License-Identifier: MIT
// A host line for the in-process benchmarks: always room to send (the bytes are counted and
// dropped), and, when asked, always bytes to receive. Carrier, CTS and DSR up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform/wire/serial_line.h"

namespace torvex::bench {

class SinkLine : public wire::SerialLine {
 public:
  std::size_t sent = 0;
  bool receiving = false;
  std::size_t TxRoom() override { return 1 << 16; }
  std::size_t Transmit(std::span<const std::uint8_t> bytes) override {
    sent += bytes.size();
    return bytes.size();
  }
  std::size_t RxAvailable() override { return receiving ? 1 << 16 : 0; }
  std::size_t Receive(std::span<std::uint8_t> out) override {
    if (!receiving) return 0;
    std::memset(out.data(), 'x', out.size());
    return out.size();
  }
  void SetDtr(bool) override {}
  void SetRts(bool) override {}
  wire::ModemInputs Inputs() override { return {true, true, true, false}; }
};

}  // namespace torvex::bench
