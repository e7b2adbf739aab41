// SPDX-License-Identifier: MIT
// The session's port when the drop file names the FOSSIL driver.
#include <gtest/gtest.h>

#include <string>

#include "comm_fixture.h"
#include "kit/comm/fossil.h"
#include "kit/comm/modem.h"
#include "kit/comm/port_interface.h"
#include "kit/comm/session_port.h"
#include "platform/fossil/fossil.h"

namespace torvex::testing {
namespace {

// Starts the session port as the door does, with the caller's drop-file data naming COM1 and
// driver type 3. The FOSSIL is resident before the port opens, as it would be under a BBS.
class FossilSessionTest : public SessionPortFixture {
 protected:
  void SetUp() override {
    SessionPortFixture::SetUp();
    Session.Caller().SetPortNumber(1);
    Session.Caller().SetPortDriverType(3);
    fossil::InstallFossil();
  }
  void TearDown() override {
    // The port closes while the FOSSIL is still resident, since closing may still call it, for
    // instance to discard input.
    CloseSessionPort();
    fossil::RemoveFossil();
    SessionPortFixture::TearDown();
  }
};

TEST_F(FossilSessionTest, TheDropFileChoosesTheFossil) {
  SessionInBufferSize = 9;  // a UART open would refuse this; a FOSSIL port ignores it
  line_.events.clear();
  // OpenAtStartUp gives -1 when start-up went through, and otherwise the exit code the door ended
  // with.
  ASSERT_EQ(OpenAtStartUp(), -1);
  ComPort p = SessionComPort;
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(SessionUartInUse);
  EXPECT_EQ(PortDriver.OpenKeepLine, FossilOpenKeepLine);
  EXPECT_TRUE(Session.CarrierCheck);
  EXPECT_EQ(OpenPorts[9], p);
  // The driver's default is A077h. Start-up clears bit 20h, which leaves A057h.
  EXPECT_EQ(p->Options, 0xA057) << "FOSSIL defaults, and DTR kept at the exit";
  // Start-up turned on hardware flow control, which a plain open does not do.
  EXPECT_EQ(fossil::ViewPort(0).flow, fossil::flow::kCtsRts);
  EXPECT_EQ(p->ModemControl, 0x03);
  EXPECT_TRUE(line_.dtr);
  ASSERT_NE(SessionModem, nullptr);
  EXPECT_EQ(SessionModem->Port, p);

  // The session's calls reach the caller through the FOSSIL.
  for (char c : std::string("hi")) {
    ASSERT_TRUE(SendRoom());
    SendByte(static_cast<std::uint8_t>(c));
    EXPECT_EQ(PortStatus, 0);
  }
  Run();
  EXPECT_EQ(line_.TakeSent(), "hi");
  line_.Feed("y");
  ASSERT_TRUE(ByteWaiting());
  EXPECT_EQ(ReceiveByte(), 'y');
  EXPECT_EQ(PortStatus, 0);
  EXPECT_FALSE(ByteWaiting());
  line_.inputs.dcd = false;
  // Output goes on a moment for the key just taken, until key input finds nothing more.
  EXPECT_TRUE(SessionCarrierPresent());
  // The order of these three checks matters: this one ends the grace period, and only then does
  // the output check report the lost carrier too.
  EXPECT_FALSE(SessionCarrierPresentForInput());
  EXPECT_FALSE(SessionCarrierPresent());
}

TEST_F(FossilSessionTest, StartUpFailuresEndTheDoor) {
  // resident says whether a FOSSIL is loaded, and heap is the port heap limit, where 0 makes the
  // record's allocation fail.
  struct Case {
    const char* name;
    bool resident;
    std::uint8_t port_number;
    bool carrier;
    std::int64_t heap;
    int exit_code;
    const char* message;
  };
  // The first three rows share a message and are told apart by exit code: 134 when no FOSSIL
  // serves the port, 8 for lack of memory. In the last row the port opens, and the missing carrier
  // ends the door with 99.
  const Case cases[] = {
      {"no FOSSIL loaded", false, 1, true, -1, 134, "Failed to open port..."},
      {"the FOSSIL has no line for COM2", true, 2, true, -1, 134, "Failed to open port..."},
      {"no memory for the record", true, 1, true, 0, 8, "Failed to open port..."},
      {"no carrier", true, 1, false, -1, 99, "No carrier..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each row so that the count of 1 below belongs to this start-up alone.
    fatal = {};
    // SetUp or the row before may have left a FOSSIL loaded, so each row starts without one.
    fossil::RemoveFossil();
    if (c.resident) fossil::InstallFossil();
    Session.Caller().SetPortNumber(c.port_number);
    line_.inputs.dcd = c.carrier;
    SetPortHeapLimit(c.heap);
    EXPECT_EQ(OpenAtStartUp(), c.exit_code);
    EXPECT_EQ(fatal.calls, 1);
    EXPECT_EQ(fatal.message, c.message);
    SetPortHeapLimit(-1);
    CloseSessionPort();
    // Slot numbers run up to and including kOpenPortSlots. FOSSIL ports start at 9, and a failed
    // start-up must leave none of them behind.
    for (int slot = 9; slot <= kOpenPortSlots; ++slot) EXPECT_EQ(OpenPorts[slot], nullptr);
    // Puts the communication modules back to their starting state, so the next row does not
    // inherit this failure.
    InitialiseCommModules();
  }
}

TEST_F(FossilSessionTest, ExitLeavesTheCallerOnLineWithTheFossil) {
  ASSERT_EQ(OpenAtStartUp(), -1);
  // Keeps the goodbye inside the FOSSIL, so that at the close it is still unsent.
  line_.room = 0;
  SendByte('b');
  SendByte('y');
  SendByte('e');
  line_.Feed("typed");
  Run();
  line_.events.clear();
  // The fake clock moves only when something waits, so an unchanged tick count proves the close
  // did not wait for the output to drain.
  std::uint32_t start = bios::TickCount();
  CloseSessionPort();
  EXPECT_EQ(bios::TickCount(), start) << "nothing queued in the door to wait for";
  EXPECT_EQ(SessionComPort, nullptr);
  EXPECT_EQ(OpenPorts[9], nullptr);
  EXPECT_TRUE(line_.events.empty()) << "DTR untouched";
  EXPECT_TRUE(line_.dtr);
  // ViewPort reads the FOSSIL's own state, which outlives the door's port record.
  fossil::PortView v = fossil::ViewPort(0);
  EXPECT_TRUE(v.initialised) << "the door never deinitialises";
  EXPECT_EQ(v.in_count, 0) << "the exit discards what the caller typed";
  EXPECT_EQ(v.out_count, 3) << "the goodbye stays with the FOSSIL";
  // Once the caller takes bytes again, the FOSSIL delivers the rest without the door.
  line_.room = 100;
  Run();
  EXPECT_EQ(line_.TakeSent(), "bye");
}

TEST_F(FossilSessionTest, HangUpDropsDtrThroughTheFossil) {
  ASSERT_EQ(OpenAtStartUp(), -1);
  line_.changes.clear();
  HangUp(SessionModem);
  EXPECT_EQ(PortStatus, 0);
  // Asserted first because the lines below index both changes: DTR off, then on.
  ASSERT_EQ(line_.changes.size(), 2u);
  EXPECT_FALSE(line_.changes[0].on);
  EXPECT_TRUE(line_.changes[1].on);
  EXPECT_EQ(line_.Count("RTS"), 0);
  // Turns nanoseconds into BIOS ticks. One tick is 92e9 / 1675 ns, about 54.925 ms.
  double ticks = (line_.changes[1].ns - line_.changes[0].ns) * 1675.0 / 92e9;
  // A wait counted in ticks can begin anywhere inside one, so the low time falls between 8 and 9
  // ticks. The small margin below absorbs floating-point rounding.
  EXPECT_GT(ticks, 8.0);
  EXPECT_LT(ticks, 9.0 + 1e-6);
}

}  // namespace
}  // namespace torvex::testing
