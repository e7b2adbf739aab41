// SPDX-License-Identifier: MIT
// A session whose two output ends are strings: what the sysop's screen was given and what went
// to the caller's port, with a port whose carrier and send room the test controls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/output/output.h"
#include "kit/output/output_seams.h"
#include "kit/session/session.h"
#include "platform/bios/video.h"
#include "platform/dos/crt.h"
#include "platform/dos/process.h"
#include "platform/host/event_loop.h"

namespace torvex::testing {

struct CapturedEnds {
  std::string local;
  std::string remote;
  bool port_open = false;
  bool carrier = false;
  int carrier_queries = 0;
  int busy_polls = 0;  // SendRoom answers "no room" this many times before it has room
  int room_queries = 0;
};

inline CapturedEnds captured;

inline OutputEnds CapturingEnds() {
  return {
      [](std::string_view t) { captured.local.append(t); },
      [] { return captured.port_open; },
      [] {
        ++captured.carrier_queries;
        return captured.carrier;
      },
      [] {
        ++captured.room_queries;
        if (captured.busy_polls == 0) return true;
        --captured.busy_polls;
        return false;
      },
      [](std::uint8_t b) { captured.remote.push_back(static_cast<char>(b)); },
      [](std::string_view bytes) {
        captured.remote.append(bytes);
        return bytes.size();
      },
  };
}

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSession();
    dos::ResetRuntime();
    // Texts written to the standard output reach the screen itself, past the captured ends.
    bios::ResetVideo();
    dos::ResetCrt();
    host::Loop().Reset();
    host::Loop().SetSleeper([](std::int64_t) {});
    PipeCodesOn = MacrosOn = ColourCodesOn = true;
    captured = {};
    OutputHooks = CapturingEnds();
  }
  void TearDown() override {
    OutputHooks = DefaultOutputEnds();
    PipeCodesOn = MacrosOn = ColourCodesOn = true;
    host::Loop().Reset();
    dos::ResetCrt();
    bios::ResetVideo();
    dos::ResetRuntime();
    ResetSession();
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
