// SPDX-License-Identifier: MIT
#include "kit/comm/session_port.h"

#include <gtest/gtest.h>

#include <string>

#include "comm_fixture.h"
#include "kit/comm/modem.h"
#include "kit/comm/port_interface.h"

namespace torvex::testing {
namespace {

class SessionPortTest : public SessionPortFixture {
 protected:
  void SetUp() override {
    SessionPortFixture::SetUp();
    Session.Caller().SetByte(1306, 1);  // COM1
    Session.Caller().SetByte(1384, 0);  // the UART driver
  }
};

TEST_F(SessionPortTest, OpensTheCallersPortReadyForTheSession) {
  ASSERT_EQ(OpenAtStartUp(), -1);
  ComPort p = SessionComPort;
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(SessionUartInUse);
  EXPECT_TRUE(Session.CarrierCheck);
  EXPECT_TRUE(line_.dtr);
  EXPECT_TRUE(line_.rts);
  EXPECT_EQ(p->InSize, 5000);
  EXPECT_EQ(p->OutSize, 5000);
  EXPECT_EQ(p->HwStopLevel, 4000);
  EXPECT_EQ(p->HwResumeLevel, 500);
  EXPECT_EQ(p->RxFlowMask, 2) << "RTS throttles the peer";
  EXPECT_EQ(p->TxFlowMask, 16) << "CTS holds sending";
  EXPECT_EQ(p->Options & 0x0020, 0) << "the exit must not drop DTR";
  ASSERT_NE(SessionModem, nullptr);
  EXPECT_EQ(SessionModem->Port, p);
  EXPECT_TRUE(Chip().Peek().fifo_enabled);
  EXPECT_EQ(Chip().Peek().trigger_level, 14) << "switched on at 8, then seen again by the open";

  // The session calls reach the caller.
  EXPECT_TRUE(SessionPortOpen());
  EXPECT_TRUE(SessionCarrierPresent());
  for (char c : std::string("hi\x13\x11")) {
    ASSERT_TRUE(SendRoom());
    SendByte(static_cast<std::uint8_t>(c));
  }
  Run();
  EXPECT_EQ(line_.TakeSent(), "hi\x13\x11");
  line_.Feed("y");
  Deliver();
  ASSERT_TRUE(ByteWaiting());
  EXPECT_EQ(ReceiveByte(), 'y');
  EXPECT_FALSE(ByteWaiting());
  line_.inputs.dcd = false;
  Run();
  // Output goes on a moment for the key just taken, until key input finds nothing more.
  EXPECT_TRUE(SessionCarrierPresent());
  EXPECT_FALSE(SessionCarrierPresentForInput());
  EXPECT_FALSE(SessionCarrierPresent());
}

// A caller who types Enter and hangs up at once: the key was taken while the carrier was up,
// and the door's output that follows it (storing his line) must not end the door on the
// carrier loss yet; a door that only prints still sees the loss about a second later.
TEST_F(SessionPortTest, OutputGoesOnBrieflyAfterTheLastKeyOfACallerWhoHungUp) {
  ASSERT_EQ(OpenAtStartUp(), -1);
  line_.Feed("\r");
  Deliver();
  EXPECT_EQ(ReceiveByte(), '\r');
  line_.inputs.dcd = false;
  Run();
  EXPECT_TRUE(SessionCarrierPresent());
  clock_.Advance(900'000'000);  // 0.9 s: about 16 ticks
  EXPECT_TRUE(SessionCarrierPresent());
  clock_.Advance(200'000'000);
  EXPECT_FALSE(SessionCarrierPresent());
}

struct FailCase {
  const char* name;
  std::uint8_t port_number;
  std::uint8_t driver_type;
  bool carrier;
  std::int64_t heap;  // -1 no limit
  int exit_code;
  const char* message;
};

TEST_F(SessionPortTest, StartUpFailuresEndTheDoorWithTheirCodes) {
  const FailCase cases[] = {
      {"no UART on COM2", 2, 0, true, -1, 202, "Failed to open port..."},
      {"no FOSSIL driver", 1, 3, true, -1, 134, "Failed to open port..."},
      {"no memory", 1, 0, true, 100, 8, "Failed to open port..."},
      {"no carrier", 1, 0, false, -1, 99, "No carrier..."},
      {"COM9", 9, 0, true, -1, 202, "Failed to open port..."},
      {"port 0", 0, 0, true, -1, 202, "Failed to open port..."},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    fatal = {};
    Session.Caller().SetByte(1306, c.port_number);
    Session.Caller().SetByte(1384, c.driver_type);
    line_.inputs.dcd = c.carrier;
    Run();
    SetPortHeapLimit(c.heap);
    EXPECT_EQ(OpenAtStartUp(), c.exit_code);
    EXPECT_EQ(fatal.calls, 1);
    EXPECT_EQ(fatal.code, c.exit_code);
    EXPECT_EQ(fatal.message, c.message);
    SetPortHeapLimit(-1);
    // What the exit handler does after the report.
    CloseSessionPort();
    EXPECT_EQ(OpenPorts[1], nullptr);
    InitialiseCommModules();
  }
}

TEST_F(SessionPortTest, TheBbsCanMoveThePort) {
  ASSERT_TRUE(pc::TheMachine().SetComResources(0, 0x2A0, 5));
  Session.BbsConfig.SetWord(5054, 0x2A0);  // PortBase
  Session.BbsConfig.SetByte(5053, 5);      // PortIrq
  ASSERT_EQ(OpenAtStartUp(), -1);
  ComPort p = SessionComPort;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->BaseAddress, 0x2A0);
  EXPECT_EQ(p->IrqNumber, 5);
  EXPECT_EQ(p->VectorNumber, 0x0D);
  EXPECT_EQ(pc::GetVector(0x0D), UartInterruptEntry(1));
  EXPECT_EQ(MasterMask() & 0x20, 0);
  line_.Feed("moved");
  Deliver();
  EXPECT_EQ(p->InCount, 5);
}

TEST_F(SessionPortTest, ExitClosesWithDtrUpAfterABriefDrain) {
  ASSERT_EQ(OpenAtStartUp(), -1);
  line_.changes.clear();
  line_.room = 0;  // the caller's side takes nothing: the drain must give up
  for (int i = 0; i < 100; ++i) SendByte('x');
  line_.Feed("typed ahead");
  Run();
  std::uint32_t start = bios::TickCount();
  CloseSessionPort();
  std::uint32_t waited = bios::TickCount() - start;
  EXPECT_GE(waited, 10u);
  EXPECT_LE(waited, 12u);
  EXPECT_EQ(SessionComPort, nullptr);
  EXPECT_EQ(SessionModem, nullptr);
  EXPECT_FALSE(Session.CarrierCheck);
  EXPECT_EQ(line_.Count("DTR"), 0) << "the caller stays connected to the BBS";
  EXPECT_TRUE(line_.dtr);
  EXPECT_EQ(OpenPorts[1], nullptr);
  EXPECT_EQ(pc::GetVector(0x0C), nullptr);
  EXPECT_FALSE(SessionPortOpen());
  EXPECT_FALSE(SessionCarrierPresent());
}

// A port whose DTR was low before the door (the BBS let it fall after the answer, say) is
// raised by the open; the close must not put that low level back, which would hang up.
TEST_F(SessionPortTest, ExitKeepsTheDtrTheSessionRaisedOverALowOneFoundAtOpen) {
  pc::Outb(kCom1 + 4, 0x00);
  line_.changes.clear();
  ASSERT_EQ(OpenAtStartUp(), -1);
  ASSERT_TRUE(line_.dtr);
  CloseSessionPort();
  EXPECT_TRUE(line_.dtr);
  EXPECT_TRUE(line_.rts);
  for (const auto& c : line_.changes) EXPECT_TRUE(c.on) << c.pin << " fell at the close";
  EXPECT_EQ(Chip().Peek().mcr & 0x0B, 0x03) << "DTR and RTS up, OUT2 off";
}

TEST_F(SessionPortTest, ExitLetsQueuedOutputDrain) {
  ASSERT_EQ(OpenAtStartUp(), -1);
  line_.room = 0;
  std::string goodbye;
  for (int i = 0; i < 100; ++i) goodbye.push_back(static_cast<char>('a' + i % 26));
  for (char c : goodbye) SendByte(static_cast<std::uint8_t>(c));
  Run();
  ASSERT_GT(SessionComPort->OutCount, 0) << "more than the transmit FIFO holds";
  int passes = 0;
  line_.room = 2;  // the line drains slowly: two more bytes each pass
  host::Loop().AddBeforeSleep([this, &passes] {
    ++passes;
    line_.room += 2;
  });
  std::uint32_t start = bios::TickCount();
  CloseSessionPort();
  EXPECT_GT(passes, 0);
  EXPECT_LT(bios::TickCount() - start, 10u) << "drained before the time limit";
  // What the chip's FIFO still held leaves after the door let go of it.
  Run(100);
  EXPECT_EQ(line_.sent, goodbye);
}

TEST_F(SessionPortTest, HangUpHoldsDtrLowForEightTicksAndLeavesRts) {
  ASSERT_EQ(OpenAtStartUp(), -1);
  line_.changes.clear();
  SessionModem->ConnectSpeed = 2400;
  HangUp(SessionModem);
  EXPECT_EQ(PortStatus, 0);
  ASSERT_EQ(line_.changes.size(), 2u);
  EXPECT_EQ(line_.changes[0].pin, "DTR");
  EXPECT_FALSE(line_.changes[0].on);
  EXPECT_EQ(line_.changes[1].pin, "DTR");
  EXPECT_TRUE(line_.changes[1].on);
  EXPECT_TRUE(line_.rts);
  double ticks = (line_.changes[1].ns - line_.changes[0].ns) * 1675.0 / 92e9;
  EXPECT_GT(ticks, 8.0);
  EXPECT_LT(ticks, 9.0 + 1e-6);
  EXPECT_EQ(SessionModem->ConnectSpeed, 0);

  // Without a record (its allocation failed) the session port is hung up all the same.
  line_.changes.clear();
  HangUp(nullptr);
  EXPECT_EQ(line_.Count("DTR"), 2);
  EXPECT_EQ(line_.Count("RTS"), 0);
}

int hook_code = 0;
void RecordCode(void*, std::uint16_t& code) {
  hook_code = code;
}

TEST_F(SessionPortTest, ModemRecordWithoutMemoryIsReportedOnThePort) {
  ComPort p = Open();
  ASSERT_NE(p, nullptr);
  p->ErrorHook = RecordCode;
  SetPortHeapLimit(0);
  ModemRecord* m = reinterpret_cast<ModemRecord*>(1);
  CreateModem(m, p);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(PortStatus, 8);
  EXPECT_EQ(hook_code, 8);
  SetPortHeapLimit(-1);
  CreateModem(m, p);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Port, p);
  EXPECT_EQ(m->ConnectSpeed, 0);
  ReleaseModem(m);
}

TEST_F(SessionPortTest, WithoutAPortTheSessionCallsDoNothing) {
  EXPECT_FALSE(SessionPortOpen());
  EXPECT_FALSE(SessionCarrierPresent());
  EXPECT_TRUE(SendRoom());
  SendByte('a');
  EXPECT_FALSE(ByteWaiting());
  DiscardSessionInput();
  DiscardSessionOutput();
  EXPECT_EQ(line_.sent, "");
}

}  // namespace
}  // namespace torvex::testing
