// SPDX-License-Identifier: MIT
// A SerialLine in memory for tests: the far end is a script of bytes to deliver, a record of
// what was sent, a settable amount of transmit room and modem inputs, and a log of the pins.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/wire/serial_line.h"

namespace torvex::pc::testing {

class MemoryLine : public wire::SerialLine {
 public:
  // From the far end, waiting for the UART.
  std::deque<std::uint8_t> incoming;
  // What the UART sent.
  std::string sent;
  // How many more bytes the line accepts; Transmit takes no more than this.
  std::size_t room = 1 << 16;
  wire::ModemInputs inputs{.cts = true, .dsr = true, .dcd = true, .ri = false};
  std::uint32_t speed = 115200;
  bool dtr = false, rts = false, brk = false;
  // "DTR 1", "RTS 0", "BREAK 1", "FORMAT 9600 03", in the order they happened.
  std::vector<std::string> events;

  void Feed(std::string_view bytes) { incoming.insert(incoming.end(), bytes.begin(), bytes.end()); }
  std::string TakeSent() { return std::exchange(sent, {}); }

  std::size_t TxRoom() override { return room; }
  std::size_t Transmit(std::span<const std::uint8_t> bytes) override {
    std::size_t n = std::min(room, bytes.size());
    sent.append(bytes.begin(), bytes.begin() + n);
    room -= n;
    return n;
  }
  std::size_t RxAvailable() override { return incoming.size(); }
  std::size_t Receive(std::span<std::uint8_t> out) override {
    std::size_t n = std::min(out.size(), incoming.size());
    for (std::size_t i = 0; i < n; ++i) {
      out[i] = incoming.front();
      incoming.pop_front();
    }
    return n;
  }
  void SetDtr(bool on) override {
    dtr = on;
    events.push_back(std::string("DTR ") + (on ? "1" : "0"));
  }
  void SetRts(bool on) override {
    rts = on;
    events.push_back(std::string("RTS ") + (on ? "1" : "0"));
  }
  wire::ModemInputs Inputs() override { return inputs; }
  std::uint32_t Speed() override { return speed; }
  void SetFormat(std::uint32_t bps, std::uint8_t line_control) override {
    char buf[40];
    std::snprintf(buf, sizeof buf, "FORMAT %u %02X", bps, line_control);
    events.push_back(buf);
  }
  void SetBreak(bool on) override {
    events.push_back(std::string("BREAK ") + (on ? "1" : "0"));
    brk = on;
  }
};

}  // namespace torvex::pc::testing
