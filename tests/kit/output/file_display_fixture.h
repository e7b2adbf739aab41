// SPDX-License-Identifier: MIT
// The output tests' captured session with real files: a temporary BBS home directory, a fake
// clock, and key answers typed on the local keyboard whenever key input goes to sleep.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "kit/console/key_support.h"
#include "kit/console/keys.h"
#include "kit/output/macros.h"
#include "output_fixture.h"
#include "platform/bios/keyboard.h"
#include "platform/bios/ticks.h"
#include "platform/host/clock.h"

namespace torvex::testing {

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "torvex-output-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // With its trailing separator, as HomeDir and TextFileDir hold it.
  std::string prefix() const { return path_ + "/"; }
  std::string operator/(std::string_view name) const { return prefix() + std::string(name); }

  void Write(std::string_view name, std::string_view bytes) const {
    std::ofstream out(*this / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::string path_;
};

// A caller whose bytes the test scripts, and who notes what was thrown away.
class ScriptedLine : public CapturingCaller {
 public:
  std::deque<std::uint8_t> bytes;
  int discard_input = 0, discard_output = 0;

  bool ByteWaiting() override { return !bytes.empty(); }
  std::uint8_t Receive() override {
    if (bytes.empty()) return 0;
    std::uint8_t b = bytes.front();
    bytes.pop_front();
    return b;
  }
  void DiscardInput() override {
    ++discard_input;
    bytes.clear();
  }
  void DiscardOutput() override { ++discard_output; }
};

class FileOutputTest : public OutputTest {
 protected:
  void SetUp() override {
    host::SetClock(&clock);
    OutputTest::SetUp();
    Session.TimeCheck = false;
    Session.HomeDir = dir.prefix();
    SetCallerSide(&line);
    host::Loop().SetSleeper([this](std::int64_t until) { OnSleep(until); });
  }
  void TearDown() override {
    OutputTest::TearDown();
    host::SetClock(nullptr);
  }

  // A key wait with no answer left runs into its deadline (the idle time-out, in the end);
  // a wait that never ends fails instead of hanging.
  void OnSleep(std::int64_t until) {
    if (++sleeps > 10000) throw std::runtime_error("key input never stopped waiting");
    if (!answers.empty()) {
      bios::StoreKeystroke(answers.front());
      answers.pop_front();
      return;
    }
    if (until > clock.MonotonicNs()) clock.Advance(until - clock.MonotonicNs());
  }

  ScratchDir dir;
  host::FakeClock clock{{1997, 1, 5, 0, 9, 5, 7, 0}};
  ScriptedLine line;
  std::deque<std::uint16_t> answers;  // keystrokes typed locally, one per sleep
  int sleeps = 0;
};

}  // namespace torvex::testing
