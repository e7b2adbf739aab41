// SPDX-License-Identifier: MIT
#include "platform/pc/cpu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvex::pc {
namespace {

// A controller that presents a queue of vectors, one per request.
class ScriptedController : public InterruptController {
 public:
  std::vector<std::uint8_t> queue;
  std::vector<std::uint8_t> unhandled;
  bool InterruptRequested() override { return !queue.empty(); }
  std::uint8_t AcknowledgeInterrupt() override {
    std::uint8_t v = queue.front();
    queue.erase(queue.begin());
    return v;
  }
  void UnhandledInterrupt(std::uint8_t vector) override { unhandled.push_back(vector); }
};

std::string trail;
ScriptedController* controller = nullptr;

void HandlerA() {
  trail += InterruptsEnabled() ? "A+" : "A-";
}
void HandlerB() {
  trail += "B";
}
// A handler that raises another request and turns interrupts on inside: the nested one runs
// inside it, as with an STI in a real handler.
void HandlerNesting() {
  trail += "(";
  controller->queue.push_back(0x0B);
  Sti();
  trail += ")";
}

class CpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCpu();
    trail.clear();
    controller = &ctl_;
    ConnectInterruptController(&ctl_);
    SetVector(0x0C, HandlerA);
    SetVector(0x0B, HandlerB);
  }
  void TearDown() override { ResetCpu(); }
  ScriptedController ctl_;
};

TEST_F(CpuTest, VectorsStartEmptyAndHoldWhatIsSet) {
  ResetCpu();
  for (int v = 0; v < kVectorCount; ++v)
    EXPECT_EQ(GetVector(static_cast<std::uint8_t>(v)), nullptr);
  SetVector(0x70, HandlerB);
  EXPECT_EQ(GetVector(0x70), &HandlerB);
  EXPECT_TRUE(InterruptsEnabled());
}

TEST_F(CpuTest, RequestsWaitForASafePointAndRunWithTheFlagOff) {
  ctl_.queue = {0x0C, 0x0B};
  EXPECT_EQ(trail, "");  // raising is not a safe point
  EXPECT_EQ(DispatchPendingInterrupts(), 2);
  EXPECT_EQ(trail, "A-B");
  EXPECT_TRUE(InterruptsEnabled());
  EXPECT_EQ(DispatchedInterrupts(), 2u);
}

TEST_F(CpuTest, NothingIsDispatchedWhileTheFlagIsOff) {
  Cli();
  ctl_.queue = {0x0C};
  EXPECT_EQ(DispatchPendingInterrupts(), 0);
  EXPECT_EQ(trail, "");
  Sti();  // switching the flag on is a safe point
  EXPECT_EQ(trail, "A-");
}

TEST_F(CpuTest, InterruptsOffNestsAndDispatchesOnlyWhenTheOutermostEnds) {
  {
    InterruptsOff outer;
    EXPECT_FALSE(InterruptsEnabled());
    {
      InterruptsOff inner;
      ctl_.queue = {0x0C};
    }
    EXPECT_FALSE(InterruptsEnabled());  // the inner guard put back "off"
    EXPECT_EQ(trail, "");
  }
  EXPECT_TRUE(InterruptsEnabled());
  EXPECT_EQ(trail, "A-");
}

TEST_F(CpuTest, InterruptsOffAfterCliPutsBackOff) {
  Cli();
  {
    InterruptsOff guard;
    ctl_.queue = {0x0C};
  }
  EXPECT_FALSE(InterruptsEnabled());
  EXPECT_EQ(trail, "");
  Sti();
  EXPECT_EQ(trail, "A-");
}

TEST_F(CpuTest, StiInsideAHandlerNestsTheNextInterrupt) {
  SetVector(0x0C, HandlerNesting);
  ctl_.queue = {0x0C};
  DispatchPendingInterrupts();
  EXPECT_EQ(trail, "(B)");
  EXPECT_TRUE(InterruptsEnabled());
}

TEST_F(CpuTest, AMissingHandlerGoesToTheController) {
  ctl_.queue = {0x0D};
  DispatchPendingInterrupts();
  EXPECT_EQ(ctl_.unhandled, std::vector<std::uint8_t>{0x0D});
}

TEST_F(CpuTest, SoftwareInterruptRestoresTheCallersFlag) {
  CallInterrupt(0x0C);
  EXPECT_EQ(trail, "A-");
  EXPECT_TRUE(InterruptsEnabled());
  Cli();
  CallInterrupt(0x0C);
  EXPECT_FALSE(InterruptsEnabled());
  CallInterrupt(0x99);  // empty vector: nothing happens
  EXPECT_EQ(trail, "A-A-");
}

}  // namespace
}  // namespace torvex::pc
