// SPDX-License-Identifier: MIT
// The fake machine key-input tests run on: a fake clock, an event loop whose sleeper moves that
// clock (or types the next key), the BIOS keyboard, a scripted caller and a recorder of every
// string key input prints.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kit/console/key_support.h"
#include "kit/console/keys.h"
#include "kit/output/output.h"
#include "kit/session/session.h"
#include "kit/startup/start.h"
#include "platform/bios/keyboard.h"
#include "platform/bios/ticks.h"
#include "platform/dos/process.h"
#include "platform/host/clock.h"
#include "platform/host/event_loop.h"
#include "support/quiet_caller.h"

namespace torvex::testing {

// Keystrokes as the BIOS stores them: scan code << 8 | ASCII.
constexpr std::uint16_t Ascii(char c) {
  return static_cast<std::uint8_t>(c);
}
constexpr std::uint16_t Scan(std::uint8_t s) {
  return static_cast<std::uint16_t>(s << 8);
}
constexpr std::uint16_t kKeyEnter = 0x1C0D, kKeyEsc = 0x011B, kKeyBackspace = 0x0E08;
constexpr std::uint16_t kKeyHome = 0x4700, kKeyUp = 0x4800, kKeyPgUp = 0x4900;
constexpr std::uint16_t kKeyLeft = 0x4B00, kKeyRight = 0x4D00, kKeyEnd = 0x4F00;
constexpr std::uint16_t kKeyDown = 0x5000, kKeyIns = 0x5200, kKeyDel = 0x5300;
constexpr std::uint16_t kKeyF1 = 0x3B00;

class ScriptedCaller : public QuietCaller {
 public:
  std::deque<std::uint8_t> bytes;
  bool carrier = true;
  std::uint16_t status_after_read = 0;
  std::vector<std::string> calls;
  bool keyboard_empty_at_discard_input = false;
  // Output reaches the caller only through an open port; then it lands in *sent when set.
  bool port_open = false;
  std::string* sent = nullptr;

  void Send(std::string_view s) { bytes.insert(bytes.end(), s.begin(), s.end()); }

  bool PortOpen() override { return port_open; }
  bool CarrierPresent() override { return carrier; }
  void Send(std::uint8_t b) override {
    if (sent != nullptr) sent->push_back(static_cast<char>(b));
  }
  bool ByteWaiting() override { return !bytes.empty(); }
  std::uint8_t Receive() override {
    calls.push_back("ReceiveByte");
    if (bytes.empty()) return 0;
    std::uint8_t b = bytes.front();
    bytes.pop_front();
    status_ = status_after_read;
    return b;
  }
  std::uint16_t Status() override { return status_; }
  void DiscardInput() override {
    calls.push_back("DiscardInput");
    keyboard_empty_at_discard_input = !bios::KeystrokeAvailable();
    bytes.clear();
  }
  void DiscardOutput() override { calls.push_back("DiscardOutput"); }

 private:
  std::uint16_t status_ = 0;
};

struct Printed {
  double at_s;  // fake seconds since the start
  std::string text;
};

class KeyMachine {
 public:
  using SleepAction = std::function<void(std::int64_t until_ns)>;

  host::FakeClock clock;
  ScriptedCaller caller;
  std::vector<Printed> printed;
  // One action per sleep of the event loop; with none left the clock moves to the deadline.
  std::deque<SleepAction> at_sleep;
  int sleep_limit = 100000;  // a loop that never ends fails instead of hanging

  explicit KeyMachine(host::LocalDateTime start = {2026, 12, 22, 2, 10, 20, 0, 0}) : clock(start) {
    host::SetClock(&clock);
    host::Loop().Reset();
    ResetAllModules();
    Session.LocalMode = true;
    Session.CarrierCheck = false;
    // A time limit that never fires unless a test asks for it.
    Session.TimeLimit = 600;
    Session.SessionStart = {static_cast<std::uint16_t>(start.hour),
                            static_cast<std::uint16_t>(start.minute), 0, 0};
    SetCallerSide(&caller);
    SetConsoleTap([this](std::string_view s) { printed.push_back({Seconds(), std::string(s)}); });
    host::Loop().SetSleeper([this](std::int64_t until) { OnSleep(until); });
  }

  ~KeyMachine() {
    host::Loop().Reset();
    host::SetClock(nullptr);
    ResetAllModules();
  }

  KeyMachine(const KeyMachine&) = delete;
  KeyMachine& operator=(const KeyMachine&) = delete;

  double Seconds() { return static_cast<double>(clock.MonotonicNs()) / 1e9; }

  void OnSleep(std::int64_t until) {
    if (--sleep_limit < 0) throw std::runtime_error("the event loop never stopped sleeping");
    if (!at_sleep.empty()) {
      SleepAction action = std::move(at_sleep.front());
      at_sleep.pop_front();
      action(until);
      return;
    }
    IdleTo(until);
  }
  void IdleTo(std::int64_t until) {
    if (until < 0) {
      ADD_FAILURE() << "the event loop slept without a deadline";
      throw std::runtime_error("no deadline");
    }
    std::int64_t now = clock.MonotonicNs();
    if (until > now) clock.Advance(until - now);
  }

  // The next sleep runs into its deadline.
  void Idle() {
    at_sleep.push_back([this](std::int64_t until) { IdleTo(until); });
  }
  // At the next sleep, after a pause of gap_s, the sysop presses a key.
  void Type(std::uint16_t keystroke, double gap_s = 0.1) {
    at_sleep.push_back([this, keystroke, gap_s](std::int64_t) {
      clock.AdvanceSeconds(gap_s);
      bios::StoreKeystroke(keystroke);
    });
  }
  void TypeAll(const std::vector<std::uint16_t>& keys) {
    for (std::uint16_t k : keys) Type(k);
  }
  // At the next sleep, after gap_s, bytes arrive from the caller.
  void Arrive(std::string bytes, double gap_s = 0.01) {
    at_sleep.push_back([this, bytes, gap_s](std::int64_t) {
      clock.AdvanceSeconds(gap_s);
      caller.Send(bytes);
    });
  }

  std::string AllOutput() const {
    std::string s;
    for (const auto& p : printed) s += p.text;
    return s;
  }
};

}  // namespace torvex::testing
