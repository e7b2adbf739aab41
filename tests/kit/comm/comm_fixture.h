// SPDX-License-Identifier: MIT
// The fake machine for the serial tests: COM1 wired to an in-memory line whose pin changes are
// stamped with the fake clock, the machine pumped by the event loop, and a sleeper that moves
// the fake clock to each deadline instead of sleeping.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/comm/port_interface.h"
#include "kit/comm/port_ops.h"
#include "kit/comm/port_table.h"
#include "kit/comm/uart.h"
#include "kit/session/session.h"
#include "kit/startup/start.h"
#include "platform/bios/ticks.h"
#include "platform/dos/process.h"
#include "platform/host/clock.h"
#include "platform/host/event_loop.h"
#include "platform/pc/cpu.h"
#include "platform/pc/io_bus.h"
#include "platform/pc/machine.h"
#include "platform/pc/memory_line.h"

namespace torvex::testing {

// A memory line that notes when each modem-control pin changed.
class StampedLine : public pc::testing::MemoryLine {
 public:
  struct Change {
    std::string pin;
    bool on;
    std::int64_t ns;
  };
  std::vector<Change> changes;

  void SetDtr(bool on) override {
    MemoryLine::SetDtr(on);
    changes.push_back({"DTR", on, host::CurrentClock().MonotonicNs()});
  }
  void SetRts(bool on) override {
    MemoryLine::SetRts(on);
    changes.push_back({"RTS", on, host::CurrentClock().MonotonicNs()});
  }
  int Count(const std::string& pin) const {
    int n = 0;
    for (const Change& c : changes) n += c.pin == pin;
    return n;
  }
};

// A start-up failure of the port opening as the tests see it: recorded, then the end.
struct FatalReport {
  int calls = 0;
  int code = -1;
  std::string message;
};
inline FatalReport fatal;

inline void RecordFatal(std::uint8_t code, std::string_view message) {
  ++fatal.calls;
  fatal.code = code;
  fatal.message = std::string(message);
  dos::Halt(code);
}

class CommTest : public ::testing::Test {
 protected:
  static constexpr std::uint16_t kCom1 = 0x3F8;

  void SetUp() override {
    host::Loop().Reset();
    host::SetClock(&clock_);
    ResetAllModules();
    host::Loop().SetSleeper([this](std::int64_t until) {
      std::int64_t now = clock_.MonotonicNs();
      if (until > now) clock_.Advance(until - now);
    });
    pc::InstallMachinePump();
    ASSERT_TRUE(pc::TheMachine().AttachLine(0, &line_));
    line_.changes.clear();
  }

  void TearDown() override {
    for (int slot = 1; slot <= kOpenPortSlots; ++slot)
      if (OpenPorts[slot] != nullptr) PortDriver.ClosePort(OpenPorts[slot]);
    ReleaseModem(SessionModem);
    InitialisePortInterface();
    EXPECT_EQ(PortHeapInUse(), 0) << "port memory left allocated";
    host::Loop().Reset();
    host::SetClock(nullptr);
    ResetAllModules();
  }

  // Passes of the event loop: the machine pumps its lines and dispatches interrupts.
  void Run(int passes = 4) {
    for (int i = 0; i < passes; ++i) host::Loop().RunOnce(true);
  }
  // Runs until the line has delivered every byte it holds.
  void Deliver() {
    for (int i = 0; i < 100000 && !line_.incoming.empty(); ++i) host::Loop().RunOnce(true);
    Run();
  }

  ComPort Open(std::uint8_t number = 0, std::uint16_t in = 5000, std::uint16_t out = 5000) {
    ComPort p = nullptr;
    PortDriver.OpenKeepLine(p, number, in, out);
    return p;
  }

  pc::Uart& Chip(int port = 0) { return pc::TheMachine().uart(port); }
  std::uint8_t MasterMask() { return pc::TheMachine().pic().master().imr(); }

  host::FakeClock clock_;
  StampedLine line_;
};

// The session's port as start-up opens it, with the fatal reports recorded.
class SessionPortFixture : public CommTest {
 protected:
  void SetUp() override {
    CommTest::SetUp();
    fatal = {};
    PortFatalReport = RecordFatal;
    Session.LocalMode = false;
  }
  void TearDown() override {
    PortFatalReport = DefaultPortFatalReport;
    CommTest::TearDown();
  }
  // OpenSessionPort as start-up runs it; the exit code when it ended the program, else -1.
  int OpenAtStartUp() {
    try {
      OpenSessionPort();
      return -1;
    } catch (const dos::ProgramEnd&) {
      return dos::ExitCode;
    }
  }
};

}  // namespace torvex::testing
