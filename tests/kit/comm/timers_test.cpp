// SPDX-License-Identifier: MIT
#include "kit/comm/timers.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "kit/startup/start.h"
#include "platform/bios/ticks.h"
#include "platform/host/clock.h"
#include "platform/host/event_loop.h"

namespace torvex {
namespace {

// A fake clock a minute before midnight, and an event loop whose sleeps move it.
class TimersTest : public ::testing::Test {
 protected:
  host::FakeClock clock{{2026, 12, 22, 2, 23, 59, 0, 0}};
  // The sleeper counts this down, so a delay that keeps sleeping without ever ending throws
  // instead of hanging the run.
  int sleeps_left = 1000;

  void SetUp() override {
    host::SetClock(&clock);
    host::Loop().Reset();
    ResetAllModules();
    // Time stands still unless a test advances it or the loop sleeps, and a sleep jumps straight
    // to its deadline. A negative deadline would never wake the loop, so it throws at once.
    host::Loop().SetSleeper([this](std::int64_t until) {
      if (--sleeps_left < 0 || until < 0) throw std::runtime_error("wait without an end");
      if (until > clock.MonotonicNs()) clock.Advance(until - clock.MonotonicNs());
    });
  }
  void TearDown() override {
    host::Loop().Reset();
    // The clock is a member of this fixture, so the global pointer to it has to go before the
    // fixture does.
    host::SetClock(nullptr);
    ResetAllModules();
  }

  // Moves the clock forward (across midnight if need be) to the first moment of that tick.
  void AdvanceToTick(std::int32_t tick) {
    // Adding a day before the remainder keeps the step from going negative past midnight: from
    // 1573039 to 0 it is (0 - 1573039 + 1573040) % 1573040 = 1.
    std::int32_t delta = (tick - TickCount() + TicksPerDay) % TicksPerDay;
    clock.Advance(bios::NsUntilTicks(static_cast<std::uint32_t>(delta)));
    ASSERT_EQ(TickCount(), tick);
  }
};

// A second is about 18.2 ticks. Seconds to ticks rounds down, ticks to seconds rounds to the
// nearest: 9 ticks are 0.49 s and give 0, 10 are 0.55 s and give 1.
TEST_F(TimersTest, Conversions) {
  EXPECT_EQ(SecsToTicks(60), 1092);
  EXPECT_EQ(SecsToTicks(10), 182);
  EXPECT_EQ(SecsToTicks(1), 18);
  EXPECT_EQ(SecsToTicks(0), 0);
  EXPECT_EQ(SecsToTicks(86400), 1573043);  // a day of seconds rounds down past TicksPerDay
  EXPECT_EQ(TicksToSecs(0), 0);
  EXPECT_EQ(TicksToSecs(9), 0);
  EXPECT_EQ(TicksToSecs(10), 1);
  EXPECT_EQ(TicksToSecs(1092), 60);
  EXPECT_EQ(TicksToSecs(TicksPerDay), 86400);
}

// Because of that rounding, one second already counts as reached at 10 ticks, not at the 18 that
// SecsToTicks(1) gives.
TEST_F(TimersTest, TicksUntilSecsIsTheFirstTickThatCounts) {
  for (std::int32_t s = 1; s <= 400; ++s) {
    std::int32_t t = TicksUntilSecs(s);
    EXPECT_GE(TicksToSecs(t), s) << s;
    EXPECT_LT(TicksToSecs(t - 1), s) << s;
  }
  EXPECT_EQ(TicksUntilSecs(0), 0);
}

TEST_F(TimersTest, StartTimerCapsAtOneDay) {
  EventTimer t;
  StartTimer(t, 2000000);
  EXPECT_EQ(t.StartTick, TickCount());
  EXPECT_EQ(t.ExpireTick - t.StartTick, TicksPerDay);
  StartTimerSecs(t, 100000);
  EXPECT_EQ(t.ExpireTick - t.StartTick, TicksPerDay);
  StartTimerSecs(t, 10);
  EXPECT_EQ(t.ExpireTick - t.StartTick, 182);
}

// A timer can start late within a tick, so only the tick after ExpireTick proves that five whole
// ticks have passed.
TEST_F(TimersTest, ExpiresOneTickAfterItsExpiryTick) {
  EventTimer t;
  StartTimer(t, 5);
  std::int32_t start = t.StartTick;
  AdvanceToTick(start + 5);
  EXPECT_FALSE(TimerExpired(t));
  AdvanceToTick(start + 6);
  EXPECT_TRUE(TimerExpired(t));
}

// ExpireTick is not wrapped at midnight, so it may lie past the last tick of the day, 1573039.
// Tick 20 of the new day counts as 1573060, which is 60 after the start.
TEST_F(TimersTest, TimerAcrossMidnight) {
  AdvanceToTick(1573000);
  EventTimer t;
  StartTimer(t, 100);
  EXPECT_EQ(t.ExpireTick, 1573100);
  AdvanceToTick(1573039);
  EXPECT_FALSE(TimerExpired(t));
  EXPECT_EQ(ElapsedTicks(t), 39);
  AdvanceToTick(0);
  EXPECT_FALSE(TimerExpired(t));
  EXPECT_EQ(ElapsedTicks(t), 40);
  AdvanceToTick(20);
  EXPECT_EQ(ElapsedTicks(t), 60);
  EXPECT_EQ(ElapsedSecs(t), 3);
  AdvanceToTick(60);
  EXPECT_FALSE(TimerExpired(t));
  AdvanceToTick(61);
  EXPECT_TRUE(TimerExpired(t));
}

TEST_F(TimersTest, ElapsedSecsRoundsToTheNearestSecond) {
  EventTimer t;
  StartTimer(t, 1000);
  AdvanceToTick(t.StartTick + 9);
  EXPECT_EQ(ElapsedSecs(t), 0);
  AdvanceToTick(t.StartTick + 10);
  EXPECT_EQ(ElapsedSecs(t), 1);
}

TEST_F(TimersTest, ZeroDelaysReturnAtOnce) {
  std::int64_t before = clock.MonotonicNs();
  DelayTicks(0);
  DelayTicks(-5);
  DelayMs(0);
  EXPECT_EQ(clock.MonotonicNs(), before);
  EXPECT_EQ(host::Loop().passes(), 0u);
}

TEST_F(TimersTest, DelayTicksSleepsUntilTheTimerHasExpired) {
  std::int32_t start = TickCount();
  DelayTicks(8);
  EXPECT_EQ(TickCount(), start + 9);
  EXPECT_LE(host::Loop().passes(), 2u);  // asleep, not spinning
}

TEST_F(TimersTest, DelayTicksAcrossMidnight) {
  AdvanceToTick(1573035);
  DelayTicks(10);
  // The expiry tick is 1573045 and the delay ends one later, at 1573046, which is tick 6 of the
  // new day.
  EXPECT_EQ(TickCount(), 6);
}

TEST_F(TimersTest, DelayTicksOfMoreThanADayEndsAfterOneDay) {
  std::int64_t before = clock.MonotonicNs();
  DelayTicks(2000000);
  double waited = static_cast<double>(clock.MonotonicNs() - before) / 1e9;
  EXPECT_NEAR(waited, 86400.0, 0.2);
}

TEST_F(TimersTest, DelayMsWaitsThatLongInTheEventLoop) {
  std::int64_t before = clock.MonotonicNs();
  DelayMs(200);
  // Milliseconds are waited exactly, not rounded to ticks; 200 ms would be about 3.6 of them.
  EXPECT_EQ(clock.MonotonicNs() - before, 200000000);
  DelayMs(1);
  EXPECT_EQ(clock.MonotonicNs() - before, 201000000);
  EXPECT_LE(host::Loop().passes(), 2u);
}

}  // namespace
}  // namespace torvex
