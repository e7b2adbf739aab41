// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "comm_fixture.h"

namespace torvex::testing {
namespace {

using FlowControlTest = CommTest;

// Reads and drops n bytes. Nothing checks that a byte was waiting, so callers ask for no more than
// InCount. The release of a held peer happens inside these reads, as InCount falls.
void Take(ComPort p, int n) {
  for (int i = 0; i < n; ++i) {
    std::uint8_t b;
    PortDriver.ReceiveByte(p, b);
  }
}

struct RxFlowCase {
  bool rts_before;  // the level RTS has when the flow starts
  std::uint16_t options;
};

// The peer is throttled by inverting RTS at the stop level and released by inverting it back
// below the resume level, whatever level it had.
TEST_F(FlowControlTest, ReceiveFlowInvertsAt4000AndBackBelow500) {
  // The last case starts high under the active-low option and still expects a plain inversion: the
  // level at the start decides, not the option.
  const RxFlowCase cases[] = {{true, 10}, {false, 10}, {true, 0x2A}};
  for (const RxFlowCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "RTS " << c.rts_before << " options " << c.options);
    ComPort p = Open();
    ASSERT_NE(p, nullptr);
    SetRts(p, c.rts_before);
    SetFlowThresholds(p, 4000, 500, c.options);
    ASSERT_EQ(PortStatus, 0);
    // Opening the port and setting RTS may have stamped changes too; the counts below must start
    // from zero.
    line_.changes.clear();

    line_.Feed(std::string(4000, 'a'));
    Deliver();
    EXPECT_EQ(p->InCount, 4000);
    EXPECT_EQ(line_.Count("RTS"), 0) << "not yet at the stop level";
    line_.Feed("b");
    Deliver();
    EXPECT_EQ(p->InCount, 4001) << "the byte that stops the peer is still stored";
    ASSERT_EQ(line_.Count("RTS"), 1);
    EXPECT_EQ(line_.rts, !c.rts_before);
    EXPECT_TRUE(p->RxBlocked);

    // 4001 - 3501 leaves exactly 500, which still holds the peer; one more read makes it 499 and
    // inverts RTS back.
    Take(p, 3501);
    EXPECT_EQ(p->InCount, 500);
    EXPECT_EQ(line_.Count("RTS"), 1) << "500 waiting is not below the resume level";
    Take(p, 1);
    EXPECT_EQ(line_.Count("RTS"), 2);
    EXPECT_EQ(line_.rts, c.rts_before);
    EXPECT_FALSE(p->RxBlocked);
    EXPECT_EQ(line_.Count("DTR"), 0);
    PortDriver.ClosePort(p);
  }
}

// Discarding does not restore the starting level as draining does. With 0x2A, RTS starts high, the
// hold takes it low, and the discard leaves it low.
TEST_F(FlowControlTest, DiscardReleasesAHoldToTheFlowingLevel) {
  for (std::uint16_t options : {std::uint16_t{10}, std::uint16_t{0x2A}}) {
    ComPort p = Open();
    SetRts(p, true);
    SetFlowThresholds(p, 20, 10, options);
    line_.Feed(std::string(30, 'a'));
    Deliver();
    ASSERT_TRUE(p->RxBlocked);
    DiscardInput(p);
    EXPECT_EQ(p->InCount, 0);
    EXPECT_FALSE(p->RxBlocked);
    // RxFlowLevels: RTS high while data may flow, or low when RTS is active low.
    EXPECT_EQ(line_.rts, options == 10) << options;
    PortDriver.ClosePort(p);
  }
}

struct FlowArgCase {
  std::uint16_t stop, resume, options;
  std::uint16_t status;
};

// The limits come from both sides: a stop level of 5000 fits the 5000-byte input buffer and 5001
// does not; a resume level of 10 passes and 9 fails; resume may not exceed stop.
TEST_F(FlowControlTest, BadFlowArgumentsKeepThePreviousSettings) {
  ComPort p = Open();
  SetFlowThresholds(p, 4000, 500, 10);
  const FlowArgCase cases[] = {
      {4000, 500, 0, 18904}, {9, 9, 2, 18901}, {5001, 500, 2, 18901}, {4000, 9, 1, 18901},
      {400, 500, 2, 18901},  {5000, 10, 2, 0}, {1, 1, 8, 0},  // holding on CTS alone needs no
                                                              // thresholds
  };
  for (const FlowArgCase& c : cases) {
    // Sets the known baseline again, so a refused call has definite values to preserve whatever
    // the case before it did.
    SetFlowThresholds(p, 4000, 500, 10);
    SetFlowThresholds(p, c.stop, c.resume, c.options);
    EXPECT_EQ(PortStatus, c.status) << c.stop << " " << c.resume << " " << c.options;
    if (c.status != 0) {
      EXPECT_EQ(p->HwStopLevel, 4000);
      EXPECT_EQ(p->HwResumeLevel, 500);
      EXPECT_EQ(p->RxFlowMask, 2);
      EXPECT_EQ(p->TxFlowMask, 16);
    }
  }
  PortDriver.SetHardwareFlow(p, false, 0, 0, 0);
  EXPECT_EQ(p->RxFlowMask, 0);
  EXPECT_EQ(p->TxFlowMask, 0);
}

// Adding 0x80 to the CTS option, or 0x40 to the DSR one, turns the holding level from low to high.
struct TxHoldCase {
  std::uint16_t options;
  bool use_dsr;
  bool hold_level;  // the input level that holds sending
};

// A send held by the modem lines restarts from the modem-status interrupt.
TEST_F(FlowControlTest, ModemStatusInterruptRestartsAHeldSend) {
  const TxHoldCase cases[] = {
      {0x08, false, false}, {0x88, false, true}, {0x04, true, false}, {0x44, true, true}};
  for (const TxHoldCase& c : cases) {
    SCOPED_TRACE(c.options);
    ComPort p = Open();
    ASSERT_NE(p, nullptr);
    PortDriver.SetHardwareFlow(p, true, 0, 0, c.options);
    ASSERT_EQ(PortStatus, 0);
    (c.use_dsr ? line_.inputs.dsr : line_.inputs.cts) = c.hold_level;
    Run();
    // Drops what earlier cases sent, so the empty check below speaks for this case alone.
    line_.TakeSent();
    for (char ch : std::string("held")) PortDriver.SendByte(p, static_cast<std::uint8_t>(ch));
    Run();
    EXPECT_EQ(line_.sent, "");
    EXPECT_EQ(p->OutCount, 4);
    EXPECT_EQ(p->TxBlocked, 1);

    (c.use_dsr ? line_.inputs.dsr : line_.inputs.cts) = !c.hold_level;
    // No byte is queued after the pin changes, so the pin change alone must get the four waiting
    // bytes moving.
    Run();
    EXPECT_EQ(line_.TakeSent(), "held");
    EXPECT_EQ(p->OutCount, 0);
    EXPECT_EQ(p->TxBlocked, 0);
    PortDriver.ClosePort(p);
    // The line outlives each case: 0x88, for one, ends with CTS low, which must not leak into the
    // next.
    line_.inputs.cts = line_.inputs.dsr = true;
    Run();
  }
}

TEST_F(FlowControlTest, CtsDroppingMidSendHoldsTheRest) {
  for (bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "16550A, FIFO on: refills of 16" : "one byte per interrupt");
    if (fifo) SetFifo(kCom1, true, 8);
    line_.TakeSent();
    ComPort p = Open(0, 5000, 100);
    SetFlowThresholds(p, 4000, 500, 10);
    // A narrow line keeps the send unfinished until CTS drops. Room is widened only after the drop
    // has been pumped, so from then on CTS is what holds the rest.
    line_.room = 3;
    for (char ch : std::string("0123456789")) PortDriver.SendByte(p, static_cast<std::uint8_t>(ch));
    Run();
    line_.inputs.cts = false;
    Run();
    line_.room = 100;
    Run();
    // How many bytes got out first depends on the refill size, so only the upper bound is checked.
    std::size_t while_held = line_.sent.size();
    EXPECT_LT(while_held, 10u) << "sending stopped while CTS is low";
    EXPECT_EQ(p->TxBlocked, 1);
    line_.inputs.cts = true;
    Run();
    EXPECT_EQ(line_.sent, "0123456789");
    PortDriver.ClosePort(p);
  }
}

}  // namespace
}  // namespace torvex::testing
