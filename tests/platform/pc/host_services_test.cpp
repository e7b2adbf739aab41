// SPDX-License-Identifier: MIT
// The machine reaches the world only through the services connected to it: with a stand-in
// connected, its clock, wake-ups, echo and signals are the stand-in's and nothing of the host's.
#include "platform/pc/host_services.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "app/frame/host_connection.h"
#include "platform/bios/fine_timer.h"
#include "platform/bios/ticks.h"
#include "platform/dos/crt.h"
#include "platform/dos/datetime.h"
#include "platform/dos/termination.h"
#include "platform/host/clock.h"

namespace torvex::pc {
namespace {

class StandInHost : public HostServices {
 public:
  wire::Clock& Clock() override { return clock; }
  void WakeBy(std::int64_t mono_ns) override { wakes.push_back(mono_ns); }
  void RunOnce(bool may_sleep) override { passes.push_back(may_sleep); }
  int AddBeforeSleep(std::function<void()>) override { return 1; }
  void RemoveBeforeSleep(int) override {}
  void SuspendTerminal() override {}
  void ResumeTerminal() override {}
  void EchoError(std::string_view pc_text) override { echoed += pc_text; }
  void WatchSignal(int sig, std::function<void()>) override { signals.insert(sig); }
  void UnwatchSignal(int sig) override { signals.erase(sig); }

  host::FakeClock clock{{2026, 12, 22, 2, 10, 20, 0, 0}};
  std::vector<std::int64_t> wakes;
  std::vector<bool> passes;
  std::string echoed;
  std::set<int> signals;
};

class HostServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConnectHost(&stand_in_);
    bios::ResetTicks();
  }
  void TearDown() override {
    dos::RemoveTerminationSignals();
    frame::ConnectMachineToHost();  // back to the host, as every other test runs
    bios::ResetTicks();
  }
  StandInHost stand_in_;
};

TEST_F(HostServicesTest, TicksFineWaitsAndDosTimeReadTheConnectedClock) {
  // 10:20:00 is 37200 s after midnight: 37200 * 1675 / 92 ticks.
  EXPECT_EQ(bios::TickCount(), 37200u * 1675 / 92);
  dos::DosTime t = dos::GetTime();
  EXPECT_EQ(t.hour, 10);
  EXPECT_EQ(t.minute, 20);
  EXPECT_EQ(dos::GetDate().year, 2026);
  stand_in_.clock.AdvanceSeconds(1.0);
  EXPECT_EQ(bios::TickCount(), 37200u * 1675 / 92 + 18);
  EXPECT_EQ(bios::MonotonicNs(), 1'000'000'000);
}

TEST_F(HostServicesTest, WaitsAskTheConnectedEventLoop) {
  bios::WakeAfterTicks(1);
  ASSERT_EQ(stand_in_.wakes.size(), 1u);
  EXPECT_EQ(stand_in_.wakes[0], bios::NsUntilTicks(1));
  bios::WakeAtNs(42);
  EXPECT_EQ(stand_in_.wakes.back(), 42);
  bios::ReleaseTimeSlice();
  EXPECT_EQ(stand_in_.passes, std::vector<bool>{true});
}

// The machine hands over the PC text as it is; turning CP437 into the host's text is the
// frame's work.
TEST_F(HostServicesTest, StandardOutputEchoGoesOutAsThePcText) {
  dos::EchoStandardOutput("Box \xB0\xB1\r\n");
  EXPECT_EQ(stand_in_.echoed, "Box \xB0\xB1\r\n");
}

TEST_F(HostServicesTest, TerminationSignalsAreWatchedThroughTheServices) {
  dos::InstallTerminationSignals();
  EXPECT_EQ(stand_in_.signals, (std::set<int>{SIGTERM, SIGHUP, SIGINT}));
  dos::RemoveTerminationSignals();
  EXPECT_TRUE(stand_in_.signals.empty());
}

TEST(HostServicesDeathTest, AMachineWithNothingConnectedStopsAndSaysWhy) {
  EXPECT_DEATH(
      {
        ConnectHost(nullptr);
        bios::TickCount();
      },
      "before a host was connected");
}

}  // namespace
}  // namespace torvex::pc
