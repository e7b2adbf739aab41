// SPDX-License-Identifier: MIT
#include "platform/pc/registers.h"

#include <gtest/gtest.h>

#include "platform/pc/cpu.h"

namespace torvex::pc {
namespace {

void Inner() {
  CurrentRegisters().bx = 0x2222;
}

// Answers, then passes the call on to vector 0x61 with its own registers, as a driver chaining
// to the one it replaced would.
void Outer() {
  Registers& r = CurrentRegisters();
  EXPECT_FALSE(InterruptsEnabled());
  r.set_ah(0x11);
  Intr(0x61, r);
  r.cx = 0x3333;
}

TEST(Registers, IntrRunsTheHandlerOnTheSetAndHandsItBack) {
  ResetCpu();
  Registers r;
  r.ax = 0x0400;
  r.dx = 7;
  Intr(0x60, r);
  EXPECT_EQ(r.ax, 0x0400) << "an empty vector is an IRET";
  EXPECT_EQ(r.dx, 7);

  SetVector(0x60, Outer);
  SetVector(0x61, Inner);
  Intr(0x60, r);
  EXPECT_EQ(r.ah(), 0x11);
  EXPECT_EQ(r.al(), 0x00);
  EXPECT_EQ(r.bx, 0x2222) << "the chained handler's answer";
  EXPECT_EQ(r.cx, 0x3333);
  EXPECT_EQ(r.dx, 7);
  EXPECT_TRUE(InterruptsEnabled()) << "the flag comes back as it was";
  ResetCpu();
}

}  // namespace
}  // namespace torvex::pc
