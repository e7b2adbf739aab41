// SPDX-License-Identifier: MIT
#include "platform/pc/pic.h"

#include <gtest/gtest.h>

#include <vector>

namespace torvex::pc {
namespace {

// The PIC pair on its own bus, as the BIOS leaves it, with every IRQ unmasked.
class PicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pic.BiosInitialize();
    pic.MapOn(bus);
    bus.Out(0x21, 0x00);
    bus.Out(0xA1, 0x00);
  }
  // The vectors that would be dispatched, each ended with EOIs at once.
  std::uint8_t Ack() { return pic.AcknowledgeInterrupt(); }
  void EoiMaster() { bus.Out(0x20, 0x20); }
  void EoiSlave() { bus.Out(0xA0, 0x20); }
  std::uint8_t ReadIsr(std::uint16_t port) {
    bus.Out(port, 0x0B);
    std::uint8_t v = bus.In(port);
    bus.Out(port, 0x0A);
    return v;
  }
  IoBus bus;
  DualPic pic;
};

TEST_F(PicTest, EachIrqIsPresentedWithItsVector) {
  for (int irq = 0; irq < 16; ++irq) {
    if (irq == 2) continue;
    SCOPED_TRACE(irq);
    std::uint8_t expected = irq < 8 ? 0x08 + irq : 0x70 + (irq - 8);
    EXPECT_EQ(pic.VectorOfIrq(irq), expected);
    pic.SetIrq(irq, true);
    ASSERT_TRUE(pic.InterruptRequested());
    EXPECT_EQ(Ack(), expected);
    pic.SetIrq(irq, false);
    if (irq >= 8) EoiSlave();
    EoiMaster();
    EXPECT_EQ(ReadIsr(0x20), 0);
    EXPECT_EQ(ReadIsr(0xA0), 0);
  }
}

TEST_F(PicTest, BiosMasksAndMaskingHoldsRequests) {
  DualPic fresh;
  IoBus b;
  fresh.BiosInitialize();
  fresh.MapOn(b);
  EXPECT_EQ(b.In(0x21), 0xB8);
  EXPECT_EQ(b.In(0xA1), 0xFF);
  fresh.SetIrq(4, true);
  EXPECT_FALSE(fresh.InterruptRequested());
  EXPECT_EQ(b.In(0x20) & 0x10, 0x10);  // requested (IRR), but masked
  b.Out(0x21, 0xA8);                   // unmask IRQ 4
  EXPECT_TRUE(fresh.InterruptRequested());
  EXPECT_EQ(fresh.AcknowledgeInterrupt(), 0x0C);
}

TEST_F(PicTest, PriorityAndNonSpecificEoi) {
  pic.SetIrq(4, true);
  pic.SetIrq(3, true);
  EXPECT_EQ(Ack(), 0x0B);  // IRQ 3 outranks IRQ 4
  // IRQ 4 waits while IRQ 3 is in service; IRQ 1 outranks and nests.
  EXPECT_FALSE(pic.InterruptRequested());
  pic.SetIrq(1, true);
  EXPECT_EQ(Ack(), 0x09);
  EXPECT_EQ(ReadIsr(0x20), 0x0A);
  EoiMaster();  // ends the highest in service: IRQ 1
  EXPECT_EQ(ReadIsr(0x20), 0x08);
  EXPECT_FALSE(pic.InterruptRequested());
  EoiMaster();
  EXPECT_EQ(Ack(), 0x0C);
}

TEST_F(PicTest, SpecificEoiEndsTheNamedLevel) {
  pic.SetIrq(3, true);
  Ack();
  pic.SetIrq(1, true);
  Ack();
  bus.Out(0x20, 0x63);  // specific EOI for IRQ 3, while IRQ 1 stays in service
  EXPECT_EQ(ReadIsr(0x20), 0x02);
  bus.Out(0x20, 0x61);
  EXPECT_EQ(ReadIsr(0x20), 0x00);
}

TEST_F(PicTest, EdgeTriggeredLineHeldHighRaisesNothingNew) {
  pic.SetIrq(4, true);
  EXPECT_EQ(Ack(), 0x0C);
  EoiMaster();
  EXPECT_FALSE(pic.InterruptRequested());  // still high, but no new edge
  pic.SetIrq(4, false);
  pic.SetIrq(4, true);
  EXPECT_TRUE(pic.InterruptRequested());
}

TEST_F(PicTest, EdgeRequestThatFallsBeforeAcknowledgeIsGone) {
  pic.SetIrq(4, true);
  pic.SetIrq(4, false);
  EXPECT_FALSE(pic.InterruptRequested());
  EXPECT_EQ(bus.In(0x20), 0x00);
}

TEST_F(PicTest, LevelModeRequestsWhileTheLineIsHigh) {
  bus.Out(0x20, 0x19);  // ICW1: level-triggered, ICW4 follows
  bus.Out(0x21, 0x08);
  bus.Out(0x21, 0x04);
  bus.Out(0x21, 0x01);
  bus.Out(0x21, 0x00);
  pic.SetIrq(4, true);
  EXPECT_EQ(Ack(), 0x0C);
  EoiMaster();
  EXPECT_TRUE(pic.InterruptRequested());  // the level is still there
}

TEST_F(PicTest, SlaveNeedsTheCascadeUnmaskedAndBothEois) {
  bus.Out(0x21, 0x04);  // IR2 masked on the master
  pic.SetIrq(10, true);
  EXPECT_FALSE(pic.InterruptRequested());
  bus.Out(0x21, 0x00);
  ASSERT_TRUE(pic.InterruptRequested());
  EXPECT_EQ(Ack(), 0x72);
  EXPECT_EQ(ReadIsr(0x20), 0x04);
  EXPECT_EQ(ReadIsr(0xA0), 0x04);
  pic.SetIrq(10, false);
  pic.SetIrq(9, true);  // outranks IRQ 10 on the slave, but the master has IR2 in service
  EXPECT_FALSE(pic.InterruptRequested());
  EoiSlave();
  EXPECT_FALSE(pic.InterruptRequested());  // the master's IR2 is still in service
  EoiMaster();
  EXPECT_EQ(Ack(), 0x71);
}

TEST_F(PicTest, MasterRequestsOutrankTheSlaveBelowIr2) {
  pic.SetIrq(10, true);
  pic.SetIrq(3, true);
  pic.SetIrq(1, true);
  EXPECT_EQ(Ack(), 0x09);
  EoiMaster();
  EXPECT_EQ(Ack(), 0x72);  // IR2 comes before IR3
  EoiSlave();
  EoiMaster();
  EXPECT_EQ(Ack(), 0x0B);
}

TEST_F(PicTest, RotationMakesTheEndedLevelLowest) {
  pic.SetIrq(3, true);
  pic.SetIrq(4, true);
  EXPECT_EQ(Ack(), 0x0B);
  bus.Out(0x20, 0xA0);  // rotate on non-specific EOI: IRQ 3 becomes lowest
  EXPECT_EQ(pic.master().lowest_priority(), 3);
  pic.SetIrq(3, false);
  pic.SetIrq(3, true);
  EXPECT_EQ(Ack(), 0x0C);  // IRQ 4 now outranks IRQ 3
  bus.Out(0x20, 0xC7);     // set priority: IRQ 7 lowest again
  EXPECT_EQ(pic.master().lowest_priority(), 7);
}

TEST_F(PicTest, PollCommandTakesTheRequestIntoService) {
  pic.SetIrq(5, true);
  bus.Out(0x20, 0x0C);  // OCW3 poll
  EXPECT_EQ(bus.In(0x20), 0x85);
  EXPECT_EQ(ReadIsr(0x20), 0x20);
  bus.Out(0x20, 0x0C);
  EXPECT_EQ(bus.In(0x20), 0x00);
}

TEST_F(PicTest, AutomaticEoiLeavesNothingInService) {
  bus.Out(0x20, 0x11);
  bus.Out(0x21, 0x08);
  bus.Out(0x21, 0x04);
  bus.Out(0x21, 0x03);  // 8086 mode, automatic EOI
  bus.Out(0x21, 0x00);
  pic.SetIrq(4, true);
  EXPECT_EQ(Ack(), 0x0C);
  EXPECT_EQ(ReadIsr(0x20), 0x00);
  pic.SetIrq(3, true);
  EXPECT_EQ(Ack(), 0x0B);
}

TEST_F(PicTest, SpecialMaskModeLetsLowerLevelsThrough) {
  pic.SetIrq(3, true);
  Ack();
  pic.SetIrq(4, true);
  EXPECT_FALSE(pic.InterruptRequested());
  bus.Out(0x21, 0x08);  // mask the level in service
  bus.Out(0x20, 0x68);  // special mask mode on
  EXPECT_EQ(Ack(), 0x0C);
}

TEST_F(PicTest, ReinitialisingNeedsAFreshEdge) {
  pic.SetIrq(4, true);
  bus.Out(0x20, 0x11);
  EXPECT_FALSE(pic.InterruptRequested());  // nothing presented mid-initialisation
  bus.Out(0x21, 0x08);
  bus.Out(0x21, 0x04);
  bus.Out(0x21, 0x01);
  EXPECT_EQ(bus.In(0x21), 0x00);  // ICW1 cleared the mask
  EXPECT_FALSE(pic.InterruptRequested());
  pic.SetIrq(4, false);
  pic.SetIrq(4, true);
  EXPECT_TRUE(pic.InterruptRequested());
}

TEST_F(PicTest, UnhandledInterruptIsMaskedAndEnded) {
  pic.SetIrq(11, true);
  std::uint8_t v = Ack();
  pic.UnhandledInterrupt(v);
  EXPECT_EQ(bus.In(0xA1), 0x08);
  EXPECT_EQ(ReadIsr(0xA0), 0);
  EXPECT_EQ(ReadIsr(0x20), 0);
  pic.SetIrq(5, true);
  pic.UnhandledInterrupt(Ack());
  EXPECT_EQ(bus.In(0x21), 0x20);
  EXPECT_EQ(ReadIsr(0x20), 0);
}

}  // namespace
}  // namespace torvex::pc
