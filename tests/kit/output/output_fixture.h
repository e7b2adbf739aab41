// SPDX-License-Identifier: MIT
// A session whose two output ends are strings: what the sysop's screen was given and what went
// to the caller's port, with a port whose carrier and send room the test controls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/output/output.h"
#include "kit/session/session.h"
#include "kit/startup/start.h"
#include "platform/bios/video.h"
#include "platform/dos/crt.h"
#include "platform/dos/process.h"
#include "platform/host/event_loop.h"
#include "support/quiet_caller.h"

namespace torvex::testing {

struct CapturedEnds {
  std::string local;
  std::string remote;
  bool port_open = false;
  bool carrier = false;
  int carrier_queries = 0;
  int busy_polls = 0;  // SendRoom answers "no room" this many times before it has room
  int room_queries = 0;
  // When set, the carrier is this instead of `carrier`.
  bool (*carrier_now)() = nullptr;
};

inline CapturedEnds captured;

inline void CaptureLocal(std::string_view t) {
  captured.local.append(t);
}

// The caller's side of the captured ends.
class CapturingCaller : public QuietCaller {
 public:
  bool PortOpen() override { return captured.port_open; }
  bool CarrierPresent() override {
    ++captured.carrier_queries;
    return captured.carrier_now ? captured.carrier_now() : captured.carrier;
  }
  bool SendRoom() override {
    ++captured.room_queries;
    if (captured.busy_polls == 0) return true;
    --captured.busy_polls;
    return false;
  }
  void Send(std::uint8_t b) override { captured.remote.push_back(static_cast<char>(b)); }
  std::size_t SendRun(std::string_view bytes) override {
    captured.remote.append(bytes);
    return bytes.size();
  }
};

inline CapturingCaller capturing_caller;

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Texts written to the standard output reach the screen itself, past the captured ends.
    host::Loop().Reset();
    ResetAllModules();
    host::Loop().SetSleeper([](std::int64_t) {});
    captured = {};
    SetLocalWriter(CaptureLocal);
    SetCallerSide(&capturing_caller);
  }
  void TearDown() override {
    host::Loop().Reset();
    ResetAllModules();
  }

  // A remote session after start-up: port open, carrier present, carrier checked.
  static void StartRemote() {
    Session.LocalMode = false;
    Session.CarrierCheck = true;
    captured.port_open = true;
    captured.carrier = true;
  }
  // A local session after start-up.
  static void StartLocal() {
    Session.LocalMode = true;
    Session.CarrierCheck = false;
  }
};

}  // namespace torvex::testing
