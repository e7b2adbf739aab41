// SPDX-License-Identifier: MIT
#include "platform/fossil/fossil.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

#include "platform/bios/keyboard.h"
#include "platform/host/clock.h"
#include "platform/host/event_loop.h"
#include "platform/pc/cpu.h"
#include "platform/pc/io_bus.h"
#include "platform/pc/machine.h"
#include "platform/pc/memory_line.h"
#include "platform/pc/registers.h"

namespace torvex::fossil {
namespace {

using pc::Registers;
namespace svc = service;

// A line whose far end acts later: bytes that arrive and room that opens once the fake clock
// has reached a moment.
class LateLine : public pc::testing::MemoryLine {
 public:
  // A moment on the fake clock in nanoseconds; -1 means nothing is pending. Tests set it last or
  // with the late_ fields, before the call that waits.
  std::int64_t at_ns = -1;
  std::string late_bytes;
  std::size_t late_room = 0;
  bool late_carrier_loss = false;

  // There is no thread behind the line: the late events happen when the driver next asks about
  // bytes, room or modem inputs at or after the moment. Clearing at_ns first makes them happen
  // once, however often the driver asks.
  void Act() {
    if (at_ns < 0 || host::CurrentClock().MonotonicNs() < at_ns) return;
    at_ns = -1;
    Feed(late_bytes);
    // Added to what room is left, not put in its place.
    room += late_room;
    if (late_carrier_loss) inputs.dcd = false;
  }
  std::size_t RxAvailable() override {
    Act();
    return MemoryLine::RxAvailable();
  }
  std::size_t TxRoom() override {
    Act();
    return MemoryLine::TxRoom();
  }
  wire::ModemInputs Inputs() override {
    Act();
    return MemoryLine::Inputs();
  }
};

int previous_calls = 0;
void PreviousHandler() {
  ++previous_calls;
  // SI is not an answer register of the calls tested here, so this value in it proves that the old
  // handler ran.
  pc::CurrentRegisters().si = 0xB105;  // what a BIOS behind the FOSSIL might leave
}

// Each test runs the driver against lines held in memory and a clock that moves only when the loop
// sleeps, so waits of seconds take no real time. Services are called through the interrupt vector,
// as a program would call them, and the tests look at the line or at ViewPort for the effect.
class FossilTest : public ::testing::Test {
 protected:
  // Buffers this small are filled by a few calls: three quarters is 12 bytes and a quarter is 4.
  static constexpr std::uint16_t kSmall = 16;

  void SetUp() override {
    host::Loop().Reset();
    host::SetClock(&clock_);
    // A sleep becomes a jump of the clock to the moment asked for. A moment already past leaves
    // the clock alone, so it never runs backwards.
    host::Loop().SetSleeper([this](std::int64_t until) {
      std::int64_t now = clock_.MonotonicNs();
      if (until > now) clock_.Advance(until - now);
    });
    pc::ResetMachine();
    bios::ResetKeyboard();
    previous_calls = 0;
    // Ports 0 and 1 have a line and the others cannot be opened. The count shows when the driver
    // asks; it has eight slots, so only ports 0 to 7 may reach this function.
    pc::TheMachine().SetLineProvider([this](int port) -> wire::SerialLine* {
      ++asked_[port];
      return port == 0 ? &line_ : port == 1 ? &line2_ : nullptr;
    });
    Load(kSmall, kSmall);
  }
  // The driver goes first, while its lines and the clock are still in place, because unloading
  // sends what is buffered. The clock pointer is then taken back before clock_ is destroyed.
  void TearDown() override {
    RemoveFossil();
    unsetenv("TORVEX_FOSSIL");
    pc::ResetMachine();
    host::Loop().Reset();
    host::SetClock(nullptr);
    bios::ResetKeyboard();
  }

  void Load(std::uint16_t in, std::uint16_t out) {
    FossilConfig c;
    c.in_size = in;
    c.out_size = out;
    InstallFossil(c);
  }

  // Calls one service with AH, AL and DX and gives back the registers as the handler left them.
  // When nothing answers, AX comes back as it went in: service 04h with AL 0 reads 0x0400.
  static Registers Int14(std::uint8_t ah, std::uint8_t al = 0, std::uint16_t dx = 0) {
    Registers r;
    r.set_ax(ah, al);
    r.dx = dx;
    pc::Intr(kFossilVector, r);
    return r;
  }
  static std::uint16_t Status(std::uint16_t dx = 0) { return Int14(svc::kStatus, 0, dx).ax; }
  void Init(std::uint16_t dx = 0) { ASSERT_EQ(Int14(svc::kInitialise, 0, dx).ax, kSignature); }
  // Turns the event loop without calling a service, to show what the driver does by itself between
  // a program's calls.
  void Run(int passes = 3) {
    for (int i = 0; i < passes; ++i) host::Loop().RunOnce(true);
  }

  host::FakeClock clock_;
  LateLine line_;
  pc::testing::MemoryLine line2_;
  std::array<int, 8> asked_{};
};

TEST_F(FossilTest, InitialiseAnswersWithTheSignatureAndTakesThePortsLine) {
  Registers r = Int14(svc::kInitialise, 0, 0);
  // The signature is written out here, so the test also holds the constant to its published value.
  EXPECT_EQ(r.ax, 0x1954);
  EXPECT_EQ(r.bh(), 5) << "revision";
  EXPECT_EQ(r.bl(), 0x1B) << "the last service";
  EXPECT_TRUE(line_.dtr) << "initialising raises DTR";
  EXPECT_TRUE(line_.rts);
  EXPECT_EQ(asked_[0], 1);
  EXPECT_EQ(pc::TheMachine().taken_line(0), &line_);
  // The line has one owner: the port's UART stays off the bus.
  EXPECT_EQ(pc::Inb(0x3F8 + 5), 0xFF);
  EXPECT_FALSE(pc::TheMachine().present(0));

  // Another initialise (the next program) finds the same line and the data still there.
  line_.Feed("ab");
  // The bytes must already be in the driver's buffer when the second initialise comes, or their
  // count would not show that it keeps them.
  Run();
  Init();
  EXPECT_EQ(asked_[0], 1) << "the line is opened once";
  EXPECT_EQ(ViewPort(0).in_count, 2);
  EXPECT_EQ(asked_[2], 0) << "ports no one initialised are never opened";
}

TEST_F(FossilTest, WithoutADriverOrALineTheInitialiseGetsNoSignature) {
  struct Case {
    const char* name;
    bool resident;
    std::uint16_t dx;
    bool previous_called;
  };
  const Case cases[] = {
      {"no FOSSIL loaded", false, 0, false},
      {"a port whose line cannot be opened", true, 2, true},
      {"a port beyond COM8", true, 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveFossil();
    // The old handler is set before Load, because the driver passes on to, and puts back, the
    // vector it found when it was installed.
    pc::SetVector(kFossilVector, PreviousHandler);
    previous_calls = 0;
    if (c.resident) Load(kSmall, kSmall);
    Registers r = Int14(svc::kInitialise, 0, c.dx);
    EXPECT_NE(r.ax, kSignature);
    if (c.resident) {
      EXPECT_EQ(r.ax, 0x0400) << "the call passes through untouched";
      EXPECT_EQ(r.si, 0xB105) << "the vector it replaced answered";
    }
    // With no driver the interrupt goes straight to the old handler; with one, the refused port is
    // passed on to it. Either way it runs once.
    EXPECT_EQ(previous_calls, 1) << "the old handler is the only answer";
    RemoveFossil();
    EXPECT_EQ(pc::GetVector(kFossilVector), PreviousHandler) << "unloading puts it back";
  }
  // An empty vector is an IRET.
  pc::SetVector(kFossilVector, nullptr);
  EXPECT_EQ(Int14(svc::kInitialise, 0, 0).ax, 0x0400);
}

TEST_F(FossilTest, PresenceCheckNeedsNoPortAndUninitialisedPortsAreNotServed) {
  RemoveFossil();
  pc::SetVector(kFossilVector, PreviousHandler);
  Load(kSmall, kSmall);
  // With kNoPort the initialise only asks whether a driver is there, so it answers without opening
  // a line.
  EXPECT_EQ(Int14(svc::kInitialise, 0, kNoPort).ax, kSignature);
  EXPECT_EQ(asked_[0] + asked_[1], 0);
  // Service 03h with AL 0 comes back as 0x0300, unanswered: being resident does not make the
  // driver serve a port before its initialise.
  EXPECT_EQ(Int14(svc::kStatus, 0, 1).ax, 0x0300) << "COM2 was never initialised";
  EXPECT_EQ(previous_calls, 1);
  Init(1);
  EXPECT_NE(Int14(svc::kStatus, 0, 1).ax, 0x0300);
  // After deinitialising, the port is left to what was there before; DTR stays up.
  Int14(svc::kDeinitialise, 0, 1);
  EXPECT_TRUE(line2_.dtr);
  previous_calls = 0;
  // The port is given up by the deinitialise, so the same status call goes to the old handler
  // again.
  Int14(svc::kStatus, 0, 1);
  EXPECT_EQ(previous_calls, 1);
}

TEST_F(FossilTest, StatusWordShowsBuffersAndModemInputs) {
  Init();
  struct Case {
    const char* name;
    std::string incoming;
    std::size_t queued;  // bytes put in the send buffer with the line taking none
    wire::ModemInputs inputs;
    std::uint16_t status;
  };
  const Case cases[] = {
      {"idle, carrier, CTS and DSR", "", 0, {true, true, true, false}, 0x60B8},
      {"a byte waiting", "x", 0, {true, true, true, false}, 0x61B8},
      {"sending", "", 3, {true, true, true, false}, 0x20B8},
      {"send buffer full", "", kSmall, {true, true, true, false}, 0x00B8},
      {"no carrier, ring", "", 0, {false, false, false, true}, 0x6048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both buffers are emptied so that the bytes of one case do not count in the next.
    Int14(svc::kPurgeInput);
    Int14(svc::kPurgeOutput);
    line_.inputs = c.inputs;
    // A line with no room keeps the queued bytes in the send buffer, where the status can see
    // them.
    line_.room = 0;
    line_.Feed(c.incoming);
    for (std::size_t i = 0; i < c.queued; ++i) Int14(svc::kSendNoWait, 'q');
    // In the high byte 60h means room and nothing left to send, 20h room but bytes still queued,
    // 00h a full buffer, and 01h is added for a byte waiting. No loop pass comes before, so the
    // fed byte has to be fetched by the call itself.
    EXPECT_EQ(Status(), c.status);
  }
}

TEST_F(FossilTest, ReceivePeekAndBlockRead) {
  Init();
  line_.Feed("hello");
  Registers peek = Int14(svc::kPeek);
  EXPECT_EQ(peek.ax, 'h') << "AH 0, AL the byte";
  EXPECT_EQ(Int14(svc::kPeek).ax, 'h') << "the peek leaves it";
  EXPECT_EQ(Int14(svc::kReceiveWait).ax, 'h');
  EXPECT_EQ(Int14(svc::kReceiveWait).ax, 'e');

  std::array<std::uint8_t, 8> buf{};
  // The block services also need CX and ES:DI, which Int14 does not take, so the registers are
  // filled in by hand.
  Registers r;
  r.set_ax(svc::kReadBlock, 0);
  r.cx = 2;
  r.es_di = buf.data();
  pc::Intr(kFossilVector, r);
  EXPECT_EQ(r.ax, 2);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 2), "ll");
  // AX now holds the count of the last call, so the service number has to be loaded again. ES:DI
  // still points at the start of buf, which is why the next byte lands in buf[0].
  r.set_ax(svc::kReadBlock, 0);
  r.cx = 8;
  pc::Intr(kFossilVector, r);
  EXPECT_EQ(r.ax, 1) << "only what is there";
  EXPECT_EQ(buf[0], 'o');
  EXPECT_EQ(Int14(svc::kPeek).ax, 0xFFFF);

  line_.Feed("junk");
  Run();
  EXPECT_EQ(ViewPort(0).in_count, 4) << "the loop moves bytes in without a call";
  Int14(svc::kPurgeInput);
  EXPECT_EQ(Int14(svc::kPeek).ax, 0xFFFF);
}

TEST_F(FossilTest, ReceiveBufferTakesOnlyWhatItHasRoomFor) {
  Init();
  line_.Feed(std::string(40, 'z'));
  Run();
  // Of 40 bytes 16 fit in the buffer, and the other 24 must still be in the line.
  EXPECT_EQ(ViewPort(0).in_count, kSmall);
  EXPECT_EQ(line_.incoming.size(), 40u - kSmall) << "the rest waits in the line, none lost";
  int got = 0;
  // Reading makes room, and the service calls themselves refill the buffer from the line, so all
  // 40 come out with no loop pass between.
  while (Int14(svc::kPeek).ax != 0xFFFF) {
    Int14(svc::kReceiveWait);
    ++got;
  }
  EXPECT_EQ(got, 40);
}

TEST_F(FossilTest, ReceiveWithWaitWaitsForTheNextByte) {
  Init();
  // The byte comes two seconds from now. The service has to keep the loop running while it waits,
  // since only the loop's sleep moves the clock on.
  line_.at_ns = clock_.MonotonicNs() + 2'000'000'000;
  line_.late_bytes = "k";
  EXPECT_EQ(Int14(svc::kReceiveWait).ax, 'k');
  EXPECT_GE(clock_.MonotonicNs(), 2'000'000'000);
}

TEST_F(FossilTest, ReceiveWithWaitEndsWhenTheCarrierGoes) {
  Init();
  line_.at_ns = clock_.MonotonicNs() + 1'000'000'000;
  // No byte will ever come, so without the carrier check this wait would not end. The answer is
  // the same FFFFh a peek gives for an empty buffer.
  line_.late_carrier_loss = true;
  EXPECT_EQ(Int14(svc::kReceiveWait).ax, 0xFFFF);
}

TEST_F(FossilTest, SendWithoutWaitRefusesWhenFullAndTheLoopDrainsInOrder) {
  Init();
  line_.room = 0;
  for (int i = 0; i < kSmall; ++i)
    ASSERT_EQ(Int14(svc::kSendNoWait, static_cast<std::uint8_t>('a' + i)).ax, 1);
  EXPECT_EQ(Int14(svc::kSendNoWait, '!').ax, 0) << "a full buffer refuses";
  EXPECT_EQ(Status() & 0x6000, 0);
  // Room for five lets out "abcde" and keeps the other eleven in order; 6000h, the bits for room
  // and for empty, returns in full only when the last has gone.
  line_.room = 5;
  Run();
  EXPECT_EQ(line_.TakeSent(), "abcde");
  line_.room = 100;
  Run();
  EXPECT_EQ(line_.TakeSent(), "fghijklmnop");
  EXPECT_EQ(Status() & 0x6000, 0x6000);
}

TEST_F(FossilTest, SendWithWaitWaitsForRoom) {
  Init();
  line_.room = 0;
  for (int i = 0; i < kSmall; ++i) Int14(svc::kSendNoWait, 'x');
  line_.at_ns = clock_.MonotonicNs() + 3'000'000'000;
  line_.late_room = 100;
  // The buffer is full for three seconds, then the line takes 100 bytes. W must follow the sixteen
  // bytes queued before it, not overtake them.
  Registers r = Int14(svc::kSendWait, 'W');
  EXPECT_GE(clock_.MonotonicNs(), 3'000'000'000);
  EXPECT_EQ(r.ah() & status::kOutputRoom, status::kOutputRoom);
  EXPECT_EQ(r.al() & status::kDcd, status::kDcd);
  EXPECT_EQ(line_.TakeSent(), std::string(kSmall, 'x') + "W");
}

TEST_F(FossilTest, FlushWaitsUntilSentAndPurgeDropsWhatIsUnsent) {
  Init();
  line_.room = 0;
  Int14(svc::kSendNoWait, '1');
  Int14(svc::kSendNoWait, '2');
  // The room opens after a second, so the flush has to wait: both bytes are gone from the buffer
  // by the time it returns.
  line_.at_ns = clock_.MonotonicNs() + 1'000'000'000;
  line_.late_room = 10;
  Int14(svc::kFlushOutput);
  EXPECT_EQ(line_.TakeSent(), "12");
  EXPECT_EQ(ViewPort(0).out_count, 0);

  line_.room = 0;
  Int14(svc::kSendNoWait, '3');
  Int14(svc::kPurgeOutput);
  // Room is given only after the purge, so the byte would go out now if it had been kept.
  line_.room = 10;
  Run();
  EXPECT_EQ(line_.TakeSent(), "");
}

TEST_F(FossilTest, BlockWriteTakesWhatFits) {
  Init();
  line_.room = 0;
  std::string text(20, 'b');
  Registers r;
  r.set_ax(svc::kWriteBlock, 0);
  r.cx = static_cast<std::uint16_t>(text.size());
  r.es_di = reinterpret_cast<std::uint8_t*>(text.data());
  pc::Intr(kFossilVector, r);
  // Sixteen of the 20 bytes are taken and the call returns without waiting; the count in AX tells
  // the caller that 4 are still its own to send.
  EXPECT_EQ(r.ax, kSmall);
}

TEST_F(FossilTest, CtsRtsFlowHoldsSendingAndThrottlesThePeer) {
  Init();
  Int14(svc::kFlowControl, flow::kCtsRts);
  EXPECT_EQ(ViewPort(0).flow, flow::kCtsRts);
  line_.inputs.cts = false;
  Int14(svc::kSendNoWait, 'c');
  Run();
  EXPECT_EQ(line_.TakeSent(), "") << "CTS low holds sending";
  line_.inputs.cts = true;
  Run();
  EXPECT_EQ(line_.TakeSent(), "c");

  // The peer is throttled at three quarters of the buffer and let go at a quarter.
  line_.events.clear();
  // Twelve bytes are three quarters of 16, so RTS drops. Seven reads leave 5, still above a
  // quarter; the eighth leaves 4 and raises it again.
  line_.Feed(std::string(12, 'r'));
  Run();
  EXPECT_FALSE(line_.rts);
  EXPECT_FALSE(ViewPort(0).rts);
  for (int i = 0; i < 7; ++i) Int14(svc::kReceiveWait);
  EXPECT_FALSE(line_.rts) << "5 still waiting";
  Int14(svc::kReceiveWait);
  EXPECT_TRUE(line_.rts);
  // One drop and one rise: the gap between the two marks keeps RTS from changing with every byte.
  EXPECT_EQ(line_.events, (std::vector<std::string>{"RTS 0", "RTS 1"}));

  // Without flow control CTS means nothing.
  Int14(svc::kFlowControl, 0);
  line_.inputs.cts = false;
  Int14(svc::kSendNoWait, 'd');
  Run();
  EXPECT_EQ(line_.TakeSent(), "d");
}

TEST_F(FossilTest, XonXoffBothWays) {
  Init();
  // Not asked for: 17 and 19 are data.
  line_.Feed("\x13\x11");
  EXPECT_EQ(Int14(svc::kReceiveWait).ax, 0x13);
  EXPECT_EQ(Int14(svc::kReceiveWait).ax, 0x11);

  // Obeying the peer's XOFF and sending one's own are separate bits; this turns on both.
  Int14(svc::kFlowControl, flow::kObeyXonXoff | flow::kSendXonXoff);
  // The "a" goes into the buffer, while the 13h after it is taken out of the data and stops
  // sending.
  line_.Feed("a\x13");
  Run();
  EXPECT_TRUE(ViewPort(0).xoff_received);
  Int14(svc::kSendNoWait, 'h');
  Run();
  EXPECT_EQ(line_.TakeSent(), "") << "held by the peer's XOFF";
  line_.Feed("\x11");
  Run();
  EXPECT_EQ(line_.TakeSent(), "h");
  EXPECT_EQ(Int14(svc::kReceiveWait).ax, 'a');
  EXPECT_EQ(Int14(svc::kPeek).ax, 0xFFFF) << "XON and XOFF are not data now";

  line_.Feed(std::string(12, 'f'));
  Run();
  EXPECT_EQ(line_.TakeSent(), "\x13") << "XOFF at three quarters";
  // A purge empties the buffer without any reads, and must release the peer too, or it would stay
  // stopped with nothing left to read.
  Int14(svc::kPurgeInput);
  Run();
  EXPECT_EQ(line_.TakeSent(), "\x11") << "XON once the buffer is emptied";

  // Switching obedience off lets held output go.
  line_.Feed("\x13");
  // The XOFF reaches the line just before this call, and "g" must still be held.
  Int14(svc::kSendNoWait, 'g');
  Run();
  EXPECT_EQ(line_.TakeSent(), "");
  Int14(svc::kFlowControl, 0);
  Run();
  EXPECT_EQ(line_.TakeSent(), "g");
}

TEST_F(FossilTest, DtrAndBreakReachTheLine) {
  Init();
  // Drops the events of the initialise, which raised DTR and RTS, so the list compared below holds
  // only this test's changes.
  line_.events.clear();
  Int14(svc::kDtr, 0);
  EXPECT_FALSE(line_.dtr);
  EXPECT_FALSE(ViewPort(0).dtr);
  Int14(svc::kDtr, 1);
  EXPECT_TRUE(line_.dtr);
  Int14(svc::kBreak, 1);
  Int14(svc::kBreak, 0);
  EXPECT_EQ(line_.events, (std::vector<std::string>{"DTR 0", "DTR 1", "BREAK 1", "BREAK 0"}));
}

TEST_F(FossilTest, LineSettingsFollowService00hAndShowInTheInfoBlock) {
  struct Case {
    std::uint8_t al;
    const char* format;
  };
  // The top three bits of AL choose the speed and the low five the format. E3h is 111 and 00011:
  // code 7 for 9600, format 03h. In 57h the low bits are 17h, but that parity choice means none,
  // so the line gets 07h.
  const Case cases[] = {
      {0xE3, "FORMAT 9600 03"},   // 9600 8N1
      {0x0A, "FORMAT 19200 0A"},  // 19200 odd, 7 data bits
      {0xBA, "FORMAT 2400 1A"},   // 2400 even, 7 data bits
      {0x57, "FORMAT 300 07"},    // 300, "10" is no parity too, 2 stop bits
      {0x20, "FORMAT 38400 00"},  // 38400 5N1
  };
  Init();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    line_.events.clear();
    Registers r = Int14(svc::kSetLine, c.al);
    EXPECT_EQ(r.ax, Status()) << "answers the status";
    // A setting reaches the line as one change of speed and format together.
    ASSERT_EQ(line_.events.size(), 1u);
    EXPECT_EQ(line_.events[0], c.format);
    // The value is kept as the program gave it: 57h stays 57h here, although the line got format
    // 07h.
    EXPECT_EQ(ViewPort(0).line_setting, c.al);
  }
}

TEST_F(FossilTest, InfoBlockLayout) {
  Init();
  line_.room = 0;
  Int14(svc::kSendNoWait, 's');
  line_.Feed("rr");
  Run();
  std::array<std::uint8_t, 21> info;
  // Filled with a value the block does not hold, so that bytes the service leaves alone can be
  // told from those it writes.
  info.fill(255);
  Registers r;
  r.set_ax(svc::kDriverInfo, 0);
  r.cx = 21;
  r.es_di = info.data();
  pc::Intr(kFossilVector, r);
  EXPECT_EQ(r.ax, 19);
  // The sizes are 16-bit, low byte first. Two received bytes leave 16 - 2 = 14 free, and the one
  // unsent byte leaves 15.
  const std::array<std::uint8_t, 21> expected = {
      19,   0,  5,  kDriverVersion,
      0,    0,  0,  0,  // size, revision, driver version, name 0:0
      16,   0,  14, 0,  // receive buffer and its free bytes
      16,   0,  15, 0,  // send buffer and its free bytes
      80,   25,         // screen
      0x23,             // 38400 8N1: the fastest a code names
      255,  255};       // beyond the block: untouched
  EXPECT_EQ(info, expected);

  info.fill(255);
  r.set_ax(svc::kDriverInfo, 0);
  // A shorter CX cuts the block: three bytes are written, AX says 3 and the fourth byte keeps its
  // 255.
  r.cx = 3;
  pc::Intr(kFossilVector, r);
  EXPECT_EQ(r.ax, 3);
  EXPECT_EQ(info[3], 255);
}

TEST_F(FossilTest, SpeedCodeOfTheLineAtFirstInitialise) {
  struct Case {
    std::uint32_t speed;
    std::uint8_t code;
  };
  // The code is that of the fastest nameable speed not above the line's, with 300 as the lowest:
  // 115200 becomes 38400, 14400 becomes 9600 and 110 becomes 300.
  const Case cases[] = {{115200, 1}, {38400, 1}, {19200, 0}, {14400, 7}, {9600, 7},
                        {2400, 5},   {1200, 4},  {300, 2},   {110, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    EXPECT_EQ(CodeOfSpeed(c.speed), c.code);
    EXPECT_EQ(SpeedOfCode(CodeOfSpeed(c.speed)), c.speed >= 38400   ? 38400u
                                                 : c.speed == 14400 ? 9600u
                                                 : c.speed < 300    ? 300u
                                                                    : c.speed);
  }
  // The speed must be set before the port's first initialise, which reads it from the line: 2400
  // is code 5, A0h in the top bits, and 03h for 8N1 makes A3h.
  line2_.speed = 2400;
  Init(1);
  EXPECT_EQ(ViewPort(1).line_setting, 0xA3);
}

TEST_F(FossilTest, TimerAndKeyboardServices) {
  // No port is initialised in this test: the timer and keyboard services belong to none.
  Registers t = Int14(svc::kTimerInfo);
  EXPECT_EQ(t.al(), 0x1C);
  EXPECT_EQ(t.ah(), 18);
  // At about 18.2 ticks a second a tick lasts some 55 milliseconds, hence 18 in AH and 55 here.
  EXPECT_EQ(t.dx, 55);
  EXPECT_EQ(Int14(svc::kKeyboardPeek).ax, 0xFFFF);
  ASSERT_TRUE(bios::StoreKeystroke(0x1E61));
  // The peek leaves the key in the BIOS buffer, so the read after it gets the same one and only
  // then is the buffer empty.
  EXPECT_EQ(Int14(svc::kKeyboardPeek).ax, 0x1E61);
  EXPECT_EQ(Int14(svc::kKeyboardRead).ax, 0x1E61);
  EXPECT_FALSE(bios::KeystrokeAvailable());
}

TEST_F(FossilTest, UnloadingSendsWhatIsBufferedAndStopsServing) {
  Init();
  line_.room = 0;
  Int14(svc::kSendNoWait, 'z');
  // Room opens with no loop pass or service call after it, so only the unloading itself can have
  // sent the byte.
  line_.room = 10;
  RemoveFossil();
  EXPECT_EQ(line_.TakeSent(), "z");
  EXPECT_FALSE(FossilResident());
  EXPECT_EQ(pc::GetVector(kFossilVector), nullptr);
  EXPECT_EQ(Int14(svc::kInitialise).ax, 0x0400);
}

TEST_F(FossilTest, ResidentOnlyWhenTheEnvironmentAsks) {
  RemoveFossil();
  struct Case {
    const char* value;  // nullptr: unset
    bool resident;
  };
  // Unset, empty and "0" all mean no; the other values tried load the driver.
  const Case cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    // A driver left by the case before would keep the vector filled and spoil the check for a case
    // that loads none.
    RemoveFossil();
    if (c.value)
      setenv("TORVEX_FOSSIL", c.value, 1);
    else
      unsetenv("TORVEX_FOSSIL");
    EXPECT_EQ(LoadFossilFromEnvironment(), c.resident);
    EXPECT_EQ(pc::GetVector(kFossilVector) != nullptr, c.resident);
  }
}

}  // namespace
}  // namespace torvex::fossil
