// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm_fixture.h"
#include "kit/comm/fossil.h"
#include "platform/fossil/fossil.h"
#include "platform/pc/registers.h"

namespace torvex::testing {
namespace {

// One INT 14h call as the driver made it.
struct Call {
  // Register values as they stood when the interrupt was raised: AH selects the service and DX
  // carries the port number.
  std::uint8_t ah, al;
  std::uint16_t bx, cx, dx;
  // Lets a test compare the whole list of calls with one EXPECT_EQ.
  bool operator==(const Call&) const = default;
};
// Global because an interrupt vector holds a plain function, which has no fixture to reach.
// TearDown empties it between tests.
std::vector<Call> calls;
// The handler that Record() found on the vector. While it is null, Recorder notes the call and
// passes it to nobody.
pc::InterruptHandler resident = nullptr;

// Sits in front of the FOSSIL on vector 14h and notes every call.
void Recorder() {
  // The registers are copied before the resident handler runs, because the FOSSIL puts its answer
  // into the same registers.
  const pc::Registers& r = pc::CurrentRegisters();
  calls.push_back({r.ah(), r.al(), r.bx, r.cx, r.dx});
  if (resident) resident();
}

// A FOSSIL whose receive always gives up, while its status says a byte waits.
void GivingUpFossil() {
  pc::Registers& r = pc::CurrentRegisters();
  switch (r.ah()) {
    // AH 61h has bit 0 set, a byte waiting, so the driver goes on to the receive instead of
    // reporting an empty buffer.
    case 0x03:
      r.ax = 0x6188;
      break;
    // AL holds 41h, not the 255 the test expects, so a driver that simply handed AL over would be
    // caught.
    case 0x02:
      r.ax = 0x0741;
      break;
    default:
      break;
  }
}

// Runs the FOSSIL port driver against the emulated FOSSIL on vector 14h, with the fixture's line_
// as the caller. A test can watch three places: the calls made, the FOSSIL's own state through
// ViewPort, and what reaches the line.
class FossilDriverTest : public CommTest {
 protected:
  void SetUp() override {
    CommTest::SetUp();
    // Buffers this small make the edges cheap to reach: eight unsent bytes fill the output side,
    // and the free counts are easy to check.
    Load(64, 8);
    InstallFossilDriver();
  }
  // Recorder's state is global and outlives the fixture, so it is reset here. Otherwise the next
  // test would start with old calls and a handler from this test's FOSSIL.
  void TearDown() override {
    fossil::RemoveFossil();
    calls.clear();
    resident = nullptr;
    CommTest::TearDown();
  }
  void Load(std::uint16_t in, std::uint16_t out) {
    fossil::FossilConfig c;
    c.in_size = in;
    c.out_size = out;
    fossil::InstallFossil(c);
  }
  // Calls made earlier, such as those of Open(), are not in the list. Use it once in a test: a
  // second use would save Recorder as its own resident handler, and the first call would then
  // recurse without end.
  void Record() {
    resident = pc::GetVector(fossil::kFossilVector);
    pc::SetVector(fossil::kFossilVector, Recorder);
    calls.clear();
  }
};

TEST_F(FossilDriverTest, InstallFillsEverySlotButKickTransmitter) {
  // Starting from the stubs gives each slot a known value, so a slot the FOSSIL driver fails to
  // fill shows up as a mismatch.
  PortDriver = StubPortDriver();
  auto stub_kick = PortDriver.KickTransmitter;
  InstallFossilDriver();
  using Slot = void (*)();
  // The slots have different signatures. Casting them to one pointer type lets them share a
  // vector; they are only compared, never called through it.
  auto f = [](auto fn) { return reinterpret_cast<Slot>(fn); };
  const std::vector<Slot> expected = {
      f(FossilOpenConfigured),
      f(FossilOpenKeepLine),
      f(FossilClosePort),
      f(FossilSetLineParams),
      f(FossilGetLineParams),
      f(FossilSetModemLines),
      f(FossilGetModemLines),
      f(FossilReceiveByte),
      f(FossilPeekByte),
      f(FossilSendByte),
      f(stub_kick),
      f(FossilByteWaiting),
      f(FossilSendRoom),
      f(FossilSendBreakSignal),
      f(FossilEnablePortInterrupts),
      f(FossilDisablePortInterrupts),
      f(FossilSaveHardwareState),
      f(FossilRestoreHardwareState),
      f(ReportPortError),
      f(FossilReadLineStatus),
      f(FossilReadModemStatus),
      f(FossilSetHardwareFlow),
      f(FossilHardwareFlowState),
      f(FossilSetSoftwareFlow),
      f(FossilSoftwareFlowState),
      f(FossilSetFlowChars),
      f(FossilQueryBuffers),
      f(FossilDiscardBuffers),
      f(FossilSetPortResources),
  };
  // An assertion rather than an expectation, since the loop below would index past the end of a
  // shorter list.
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(kPortDriverSlots));
  for (int slot = 0; slot < kPortDriverSlots; ++slot)
    EXPECT_EQ(PortDriverSlot(slot), expected[slot]) << "slot " << slot;
}

TEST_F(FossilDriverTest, OpenInitialisesAndRecordsTheFossilDefaults) {
  // The BBS left the line at 7E1 on a fast line; the door goes by the driver's speed code.
  Record();
  ComPort p = nullptr;
  // COM1 is port 0 here. The sizes passed in leave no trace: the record says 65535 for both, while
  // the FOSSIL's real buffers hold 64 and 8 bytes.
  PortDriver.OpenKeepLine(p, 0, 9, 65522);  // sizes a UART open would refuse
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(PortStatus, 0);
  // Exactly two calls: 04h initialises the port, then 1Bh fetches the driver information, with CX
  // giving the 21 bytes of room for it. No 00h call appears, so the open leaves the line
  // parameters alone.
  EXPECT_EQ(calls, (std::vector<Call>{{0x04, 0, 0, 0, 0}, {0x1B, 0, 0, 21, 0}}));
  // FOSSIL ports are entered from slot 9 upwards, so the first one open lands there whatever its
  // COM number.
  EXPECT_EQ(OpenPorts[9], p);
  EXPECT_EQ(p->TableSlot, 9);
  EXPECT_EQ(p->PortIndex, 0);
  EXPECT_EQ(p->Options, 0xA077);
  EXPECT_EQ(p->InSize, 65535);
  EXPECT_EQ(p->OutSize, 65535);
  EXPECT_EQ(p->InCount, 0);
  EXPECT_EQ(p->OutCount, 0);
  // The bytes wait in the FOSSIL, so the record owns no ring and its counts stay at 0.
  EXPECT_EQ(p->InBuffer, nullptr);
  EXPECT_FALSE(p->BufferedOutput);
  EXPECT_FALSE(p->PeekableInput);
  EXPECT_TRUE(p->TransmitterIdle);
  EXPECT_EQ(p->ModemControl, 0);
  EXPECT_EQ(p->XonChar, 17);
  EXPECT_EQ(p->XoffChar, 19);
  EXPECT_EQ(p->CloseProc, FossilClosePort);
  EXPECT_EQ(p->Baud, 38400) << "115200 on the line: the fastest speed code";
  EXPECT_EQ(p->Parity, kParityNone);
  EXPECT_EQ(p->DataBits, 8);
  EXPECT_EQ(p->StopBits, 1);
  EXPECT_TRUE(line_.dtr);
  EXPECT_FALSE(pc::TheMachine().present(0)) << "the FOSSIL owns COM1's line now";

  // A second port takes the next slot; closing calls nothing and frees the slot.
  ComPort q = nullptr;
  // COM1 is opened again while p still holds it. The open succeeds with a record and a slot of its
  // own.
  PortDriver.OpenKeepLine(q, 0, 5000, 5000);
  EXPECT_EQ(OpenPorts[10], q);
  // Drops the calls of the second open, so that anything left in the list must come from the
  // close.
  calls.clear();
  PortDriver.ClosePort(q);
  EXPECT_EQ(q, nullptr);
  EXPECT_EQ(OpenPorts[10], nullptr);
  EXPECT_TRUE(calls.empty()) << "the driver stays initialised";
  EXPECT_TRUE(line_.dtr);
  PortDriver.ClosePort(p);
  // Both records have gone back to the port heap.
  EXPECT_EQ(PortHeapInUse(), 0);
}

TEST_F(FossilDriverTest, OpenFailures) {
  // A heap limit of 0 makes the record's allocation fail and -1 lets it succeed. preopened is how
  // many ports are held open before the attempt.
  struct Case {
    const char* name;
    std::uint8_t number;
    std::int64_t heap;
    int preopened;
    std::uint16_t status;
  };
  const Case cases[] = {
      {"no FOSSIL serves COM2", 1, -1, 0, port_status::kNoFossil},
      {"no memory for the record", 0, 0, 0, port_status::kNoMemory},
      {"slots 9..36 all taken", 0, -1, 28, port_status::kNoFreeSlot},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 28 ports fill slots 9 to 36 exactly, since 36 - 9 + 1 = 28, so the next open finds none
    // free.
    std::vector<ComPort> held(c.preopened, nullptr);
    for (ComPort& h : held) PortDriver.OpenKeepLine(h, 0, 0, 0);
    // Set only after the held ports are open, because their records come from the same heap.
    SetPortHeapLimit(c.heap);
    // A handle that is not null on entry, so the null expected below proves that a failed open
    // writes to it.
    ComPort p = reinterpret_cast<ComPort>(1);
    PortDriver.OpenKeepLine(p, c.number, 5000, 5000);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(PortStatus, c.status);
    SetPortHeapLimit(-1);
    // With the held ports closed, anything still in use on the heap would be a record the failed
    // open left behind.
    for (ComPort& h : held) PortDriver.ClosePort(h);
    EXPECT_EQ(PortHeapInUse(), 0);
  }
}

// The other tests mostly work on port 0, where a service that forgot to load DX could pass by
// luck. Port 3 makes that visible.
TEST_F(FossilDriverTest, EveryCallCarriesThePortNumber) {
  // The fixture's line moves from COM1 to COM4, leaving nothing on port 0.
  ASSERT_TRUE(pc::TheMachine().AttachLine(0, nullptr));
  ASSERT_TRUE(pc::TheMachine().AttachLine(3, &line_));
  ComPort p = Open(3);
  ASSERT_NE(p, nullptr);
  Record();
  std::uint8_t b = 0;
  PortDriver.ByteWaiting(p);
  PortDriver.SendByte(p, 'x');
  PortDriver.ReceiveByte(p, b);
  PortDriver.SetModemLines(p, true, true);
  PortDriver.DiscardBuffers(p, true, true);
  PortDriver.SetHardwareFlow(p, true, 4000, 500, 10);
  PortDriver.SetLineParams(p, 9600, kParityNone, 8, 1);
  // Without this the loop would pass on an empty list and prove nothing.
  ASSERT_FALSE(calls.empty());
  for (const Call& c : calls) EXPECT_EQ(c.dx, 3) << "service " << int(c.ah);
}

TEST_F(FossilDriverTest, DefaultSendWaitsInTheDriverAndLeavesStatusZero) {
  ComPort p = Open();
  ASSERT_NE(p, nullptr);
  // The caller accepts nothing, so the eight bytes sent next stay in the FOSSIL's 8-byte output
  // buffer.
  line_.room = 0;
  for (char c : std::string("12345678")) PortDriver.SendByte(p, static_cast<std::uint8_t>(c));
  EXPECT_FALSE(PortDriver.SendRoom(p)) << "the driver's buffer is full";
  // The caller's side takes bytes again a while later: the next send waits for that.
  std::int64_t before = clock_.MonotonicNs();
  std::int64_t opens_at = before + 500'000'000;
  std::int64_t* when = &opens_at;
  // The sleeper runs when the loop has nothing to do. It moves the fake clock to the next deadline
  // and, once 500 ms have passed, gives the line room, which is what lets the blocked send finish.
  host::Loop().SetSleeper([this, when](std::int64_t until) {
    if (until > clock_.MonotonicNs()) clock_.Advance(until - clock_.MonotonicNs());
    if (clock_.MonotonicNs() >= *when) line_.room = 100;
  });
  // The ninth byte finds the buffer full and returns only when a place is free, so the clock must
  // have reached opens_at.
  PortDriver.SendByte(p, '9');
  EXPECT_EQ(PortStatus, 0);
  EXPECT_GE(clock_.MonotonicNs(), opens_at);
  EXPECT_EQ(p->ModemStatus & 0x80, 0x80) << "the status the send returned";
  Run();
  EXPECT_EQ(line_.TakeSent(), "123456789");
}

TEST_F(FossilDriverTest, SendWithoutWaitReportsAFullBuffer) {
  ComPort p = Open();
  ASSERT_NE(p, nullptr);
  // Without this option the driver sends with service 0Bh, which returns at once whether or not
  // the byte was accepted.
  ClearOptionBits(p, port_options::kFossilWaitSend);
  line_.room = 0;
  Record();
  // Eight bytes fit, and each must report success. The ninth, below, is the one refused.
  for (int i = 0; i < 8; ++i) {
    PortDriver.SendByte(p, 'n');
    ASSERT_EQ(PortStatus, 0);
  }
  // A marker value: had the driver stored the answer of 0Bh as a status, it would be overwritten.
  p->ModemStatus = 0xB0;
  PortDriver.SendByte(p, 'n');
  EXPECT_EQ(PortStatus, 12921);
  EXPECT_EQ(calls.back().ah, 0x0B);
  EXPECT_EQ(p->ModemStatus, 0xB0) << "0Bh answers no status bytes";
}

TEST_F(FossilDriverTest, ReceiveTakesBytesAndReportsAnEmptyBuffer) {
  ComPort p = Open();
  ASSERT_NE(p, nullptr);
  std::uint8_t b = 'q';
  PortDriver.ReceiveByte(p, b);
  EXPECT_EQ(PortStatus, 12922);
  EXPECT_EQ(b, 'q') << "left as it was";
  line_.Feed("ok");
  // The status call behind ByteWaiting also refreshes LineStatus, whose bit 0 means that a byte is
  // waiting.
  ASSERT_TRUE(PortDriver.ByteWaiting(p));
  EXPECT_EQ(p->LineStatus & 0x01, 0x01);
  PortDriver.ReceiveByte(p, b);
  EXPECT_EQ(PortStatus, 0);
  EXPECT_EQ(b, 'o');
  EXPECT_EQ(p->LineStatus, 0) << "AH of the receive";
  // Positions count from 1. Peeking leaves the byte in place, so the receive below still gets 'k'.
  PortDriver.PeekByte(p, b, 1);
  EXPECT_EQ(b, 'k');
  PortDriver.PeekByte(p, b, 2);
  EXPECT_EQ(PortStatus, port_status::kReceiveEmpty) << "a FOSSIL shows only the next byte";
  PortDriver.ReceiveByte(p, b);
  EXPECT_EQ(b, 'k');
  EXPECT_EQ(p->InCount, 0);
}

TEST_F(FossilDriverTest, AReceiveTheDriverGaveUpOnIsA255WithTheTimeLimitCode) {
  ComPort p = Open();
  ASSERT_NE(p, nullptr);
  // Replaced only after the open, which needs a FOSSIL that answers the initialise call.
  pc::SetVector(fossil::kFossilVector, GivingUpFossil);
  std::uint8_t b = 0;
  // The status promises a byte, so this is not the empty-buffer case with its 12922. The receive
  // itself fails and gets a code of its own.
  PortDriver.ReceiveByte(p, b);
  EXPECT_EQ(b, 255);
  EXPECT_EQ(PortStatus, 12923);
}

TEST_F(FossilDriverTest, CarrierIsAskedOfTheDriverEveryTime) {
  ComPort p = Open();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(CarrierPresent(p));
  // The line changes without Run(), so the new state can only be seen by asking the FOSSIL again.
  line_.inputs.dcd = false;
  EXPECT_FALSE(CarrierPresent(p)) << "no loop pass needed";
  EXPECT_EQ(p->ModemStatus & 0x08, 0x08) << "the FOSSIL's always-set bit";
  line_.inputs.dcd = true;
  EXPECT_TRUE(CarrierPresent(p));
  // 20h and 40h together: the transmitter's holding and shift registers are both empty.
  EXPECT_EQ(PortDriver.ReadLineStatus(p), 0x60);
  EXPECT_TRUE(TransmitterEmpty(p));
  p->OutCount = 0;
  WaitSendDrained(p, 10);
  EXPECT_EQ(PortStatus, 0) << "nothing is ever queued in the door";
}

TEST_F(FossilDriverTest, HardwareFlowNeedsRtsAndCts) {
  ComPort p = Open();
  ASSERT_NE(p, nullptr);
  Record();
  struct Case {
    bool enable;
    std::uint16_t options;
    std::uint16_t status;
    std::uint8_t flow;  // the FOSSIL's flow bits afterwards
  };
  // The FOSSIL has a single flow bit for CTS and RTS together, so asking for just one of them is
  // refused with 8904 before any call is made. Extra option bits, as in 0xFF, do no harm.
  const Case cases[] = {
      {true, flow_options::kThrottleRts, 8904, 0},
      {true, flow_options::kHoldOnCts, 8904, 0},
      {true, flow_options::kThrottleRts | flow_options::kHoldOnCts, 0, 2},
      {true, 0xFF, 0, 2},
      {false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    calls.clear();
    PortDriver.SetHardwareFlow(p, c.enable, 4000, 500, c.options);
    EXPECT_EQ(PortStatus, c.status);
    // The rows build on each other: the refused ones leave the flow at 0, the accepted ones set it
    // to 2, and the last clears it again.
    EXPECT_EQ(fossil::ViewPort(0).flow, c.flow);
    if (c.status != 0)
      EXPECT_TRUE(calls.empty());
    else
      EXPECT_EQ(calls, (std::vector<Call>{{0x0F, c.flow, 0, 0, 0}}));
  }
  // XON/XOFF bits go with it: SwFlow bit 1 obeys the peer (1), bit 0 throttles it (8).
  PortDriver.SetSoftwareFlow(p, true, 0, 0, 3);
  EXPECT_EQ(fossil::ViewPort(0).flow, 9);
  // Service 0Fh replaces all flow bits at once, so the driver must send the software bits along: 9
  // + 2 = 11.
  PortDriver.SetHardwareFlow(p, true, 4000, 500, 10);
  EXPECT_EQ(fossil::ViewPort(0).flow, 11);
}

TEST_F(FossilDriverTest, ModemLinesDiscardAndTheSlotsThatDoNothing) {
  ComPort p = Open();
  ASSERT_NE(p, nullptr);
  line_.events.clear();
  // DTR is bit 0 and RTS bit 1 of ModemControl, so DTR off with RTS on gives 02h.
  PortDriver.SetModemLines(p, false, true);
  EXPECT_EQ(p->ModemControl, 0x02);
  EXPECT_FALSE(line_.dtr);
  SetDtr(p, true);
  EXPECT_EQ(p->ModemControl, 0x03);
  // SetRts goes through the same slot and sends DTR again with its current value. That is where
  // the second "DTR 1" event comes from.
  SetRts(p, false);
  EXPECT_EQ(p->ModemControl, 0x01);
  EXPECT_EQ(line_.events, (std::vector<std::string>{"DTR 0", "DTR 1", "DTR 1"}))
      << "RTS is only recorded";

  // Puts bytes in both of the FOSSIL's buffers, so that discarding the input can be seen to leave
  // the output byte alone.
  line_.Feed("in");
  line_.room = 0;
  PortDriver.SendByte(p, 'o');
  Run();
  DiscardInput(p);
  EXPECT_FALSE(PortDriver.ByteWaiting(p));
  EXPECT_EQ(fossil::ViewPort(0).out_count, 1);
  DiscardOutput(p);
  EXPECT_EQ(fossil::ViewPort(0).out_count, 0);

  Record();
  UartState state;
  // These five slots succeed without making a single FOSSIL call.
  PortDriver.SaveHardwareState(p, state);
  PortDriver.DisablePortInterrupts(p, true);
  PortDriver.RestoreHardwareState(p, state);
  PortDriver.EnablePortInterrupts(p, true);
  PortDriver.SetPortResources(0, 0x2F8, 3, 0x0B);
  EXPECT_EQ(PortStatus, 0);
  EXPECT_TRUE(calls.empty()) << "the FOSSIL owns the hardware";
}

TEST_F(FossilDriverTest, LineParametersAndBufferCounts) {
  ComPort p = Open();
  ASSERT_NE(p, nullptr);
  line_.events.clear();
  PortDriver.SetLineParams(p, 2400, kParityEven, 7, 2);
  EXPECT_EQ(PortStatus, 0);
  // 1E is the line control value in hex: 02h for 7 data bits, 04h for two stop bits and 18h for
  // even parity.
  EXPECT_EQ(line_.events, (std::vector<std::string>{"FORMAT 2400 1E"}));
  std::int32_t speed = 0;
  std::uint8_t parity = 9, data = 0, stop = 0;
  // With false the parameters come back as they were set. With true they are worked out from the
  // driver's speed code, which says nothing of the format, so 8N1 is reported although the line
  // runs at 7E2.
  PortDriver.GetLineParams(p, speed, parity, data, stop, false);
  EXPECT_EQ(speed, 2400);
  EXPECT_EQ(parity, kParityEven);
  PortDriver.GetLineParams(p, speed, parity, data, stop, true);
  EXPECT_EQ(speed, 2400) << "the driver's code";
  EXPECT_EQ(parity, kParityNone) << "whatever the line really uses";
  EXPECT_EQ(data, 8);
  EXPECT_EQ(stop, 1);
  // A speed without a code and a parity the FOSSIL cannot express are refused with the same
  // status.
  PortDriver.SetLineParams(p, 57600, kParityNone, 8, 1);
  EXPECT_EQ(PortStatus, 18904) << "no speed code for it";
  PortDriver.SetLineParams(p, 9600, kParityMark, 8, 1);
  EXPECT_EQ(PortStatus, 18904);

  line_.Feed("abc");
  line_.room = 0;
  PortDriver.SendByte(p, 'z');
  Run();
  std::uint16_t in_free, out_free, in_used, out_used;
  // The counts come from the FOSSIL's own buffers, not from the 65535 in the record: 64 - 3 = 61
  // bytes free for input and 8 - 1 = 7 for output.
  PortDriver.QueryBuffers(p, in_free, out_free, in_used, out_used);
  EXPECT_EQ(in_used, 3);
  EXPECT_EQ(in_free, 61);
  EXPECT_EQ(out_used, 1);
  EXPECT_EQ(out_free, 7);
}

}  // namespace
}  // namespace torvex::testing
