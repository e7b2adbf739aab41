// SPDX-License-Identifier: MIT
#include "platform/pc/uart.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/pc/memory_line.h"

namespace torvex::pc {
namespace {

using namespace datasheet::uart8250;
using testing::MemoryLine;

class UartTest : public ::testing::Test {
 protected:
  void Make(UartVariant variant) {
    uart.SetVariant(variant);
    uart.AttachLine(&line);
    uart.SetRequestListener([this](bool level) { edges.push_back(level); });
  }
  void SetUp() override { Make(UartVariant::k16550A); }
  std::uint8_t In(std::uint16_t offset) { return uart.Read(offset); }
  void Out(std::uint16_t offset, std::uint8_t value) { uart.Write(offset, value); }
  std::string Drain() {
    std::string s;
    while (In(kLsr) & kLsrDr) s += static_cast<char>(In(kRbr));
    return s;
  }

  MemoryLine line;
  Uart uart;
  std::vector<bool> edges;
};

// The type detection a driver runs: scratch register, then the FIFO bits of IIR after writing
// 0xC1 to FCR (switching the FIFO back off if it was off).
int DetectType(Uart& u) {
  std::uint8_t saved = u.Read(kScr);
  u.Write(kScr, 0xF0);
  if (u.Read(kScr) != 0xF0) return 1;
  u.Write(kScr, saved);
  std::uint8_t old_iir = u.Read(kIir);
  u.Write(kFcr, 0xC1);
  std::uint8_t new_iir = u.Read(kIir);
  if ((old_iir & 0xC0) != 0xC0) {
    u.Write(kFcr, 0x01);
    u.Write(kFcr, 0x00);
  }
  switch (new_iir >> 6) {
    case 0:
      return 2;
    case 2:
      return 3;
    case 3:
      return 4;
  }
  return -1;
}

TEST_F(UartTest, EachVariantAfterResetAndUnderDetection) {
  struct Case {
    UartVariant variant;
    int type;
    std::uint8_t scratch_after_write;  // writing 0x5A
    std::uint8_t iir_after_fcr_c1;
  };
  const Case cases[] = {
      {UartVariant::k8250B, 1, 0xFF, 0x01},
      {UartVariant::k16450, 2, 0x5A, 0x01},
      {UartVariant::k16550, 3, 0x5A, 0x81},
      {UartVariant::k16550A, 4, 0x5A, 0xC1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(UartVariantName(c.variant));
    Make(c.variant);
    EXPECT_EQ(In(kIer), 0x00);
    EXPECT_EQ(In(kIir), 0x01);
    EXPECT_EQ(In(kLcr), 0x00);
    EXPECT_EQ(In(kMcr), 0x00);
    EXPECT_EQ(In(kLsr), 0x60);
    EXPECT_EQ(In(kMsr), kMsrCts | kMsrDsr | kMsrDcd);  // the line's inputs, no deltas
    // The presence test: the reserved bits read 0 whatever was written.
    Out(kIer, 0xFF);
    EXPECT_EQ(In(kIer), 0x0F);
    Out(kIer, 0);
    EXPECT_EQ(In(kIir) & 0x30, 0);
    Out(kMcr, 0xEF);
    EXPECT_EQ(In(kMcr), 0x0F);
    Out(kMcr, 0);
    Out(kScr, 0x5A);
    EXPECT_EQ(In(kScr), c.scratch_after_write);

    EXPECT_EQ(DetectType(uart), c.type);
    EXPECT_EQ(In(kIir), 0x01);  // detection put an off FIFO back off
    Out(kFcr, 0xC1);
    EXPECT_EQ(In(kIir), c.iir_after_fcr_c1);
    if (c.type == 4) {
      EXPECT_EQ(DetectType(uart), 4);  // an on FIFO stays on, at trigger 14
      EXPECT_TRUE(uart.Peek().fifo_enabled);
      EXPECT_EQ(uart.Peek().trigger_level, 14);
    }
  }
}

TEST_F(UartTest, DivisorLatchSitsBehindDlabAndTheLineHearsTheFormat) {
  Out(kThr, 'x');
  Out(kIer, 0x05);
  Out(kLcr, kLcrDlab | 0x03);
  Out(kDll, 0x0C);
  Out(kDlm, 0x00);
  EXPECT_EQ(In(kDll), 0x0C);
  EXPECT_EQ(In(kDlm), 0x00);
  EXPECT_EQ(line.TakeSent(), "x");  // the latch writes sent nothing
  line.events.clear();
  Out(kLcr, 0x1B);  // 8 bits, even parity, DLAB off
  EXPECT_EQ(In(kIer), 0x05);
  EXPECT_EQ(uart.Peek().divisor, 0x0C);
  EXPECT_EQ(line.events, std::vector<std::string>{"FORMAT 9600 1B"});
  Out(kLcr, 0x1B);  // nothing changed: nothing reported
  Out(kLcr, 0x5B);  // break on
  EXPECT_EQ(line.events, (std::vector<std::string>{"FORMAT 9600 1B", "BREAK 1"}));
}

TEST_F(UartTest, IirNamesTheHighestPendingSourceAndEachClearsAtItsRead) {
  Out(kMcr, kMcrOut2);
  Out(kIer, 0x0F);  // THRE pending at once: the holding register is empty
  uart.ReceiveFromWire('a', kLsrFe);
  line.inputs.dcd = false;
  uart.Pump();  // samples DCD: a modem-status delta
  // All four sources pending: line status, received data, THRE, modem status.
  EXPECT_EQ(In(kIir), kIirRls);
  EXPECT_EQ(In(kIir), kIirRls);  // reading IIR does not clear line status
  EXPECT_EQ(In(kLsr), kLsrDr | kLsrFe | kLsrThre | kLsrTemt);
  EXPECT_EQ(In(kIir), kIirRda);
  EXPECT_EQ(In(kRbr), 'a');
  EXPECT_EQ(In(kIir), kIirThre);  // this read acknowledges THRE
  EXPECT_EQ(In(kIir), kIirMs);
  EXPECT_EQ(In(kMsr), kMsrDdcd | kMsrCts | kMsrDsr);
  EXPECT_EQ(In(kIir), kIirNoInt);
  EXPECT_EQ(In(kMsr), kMsrCts | kMsrDsr);  // deltas went at the first read
}

TEST_F(UartTest, IirReadDropsThreOnlyWhenItNamesIt) {
  Out(kIer, kIerRda | kIerThre);
  uart.ReceiveFromWire('a');
  EXPECT_EQ(In(kIir), kIirRda);  // THRE hides behind received data
  In(kRbr);
  EXPECT_EQ(In(kIir), kIirThre);  // ... and is still there
  EXPECT_EQ(In(kIir), kIirNoInt);
}

TEST_F(UartTest, IerSelectsSources) {
  Out(kIer, kIerMs);
  uart.ReceiveFromWire('a', kLsrPe);
  EXPECT_EQ(In(kIir), kIirNoInt);
  line.inputs.cts = false;
  uart.Pump();
  EXPECT_EQ(In(kIir), kIirMs);
}

TEST_F(UartTest, ThreRisesWhenEnabledOrWhenTheByteLeaves) {
  Out(kMcr, kMcrOut2);
  Out(kIer, kIerThre);
  EXPECT_EQ(In(kIir), kIirThre);
  EXPECT_EQ(In(kIir), kIirNoInt);
  Out(kIer, kIerThre);  // already on: no new THRE
  EXPECT_EQ(In(kIir), kIirNoInt);
  Out(kIer, 0);
  Out(kIer, kIerThre);  // the off-on toggle raises it again
  EXPECT_EQ(uart.Peek().iir, kIirThre);
  EXPECT_TRUE(uart.RequestOutput());
  edges.clear();
  Out(kThr, 'h');
  EXPECT_EQ(line.TakeSent(), "h");
  EXPECT_EQ(In(kIir), kIirThre);
  // The write dropped the request and the byte's leaving raised it again: a fresh edge.
  EXPECT_EQ(edges, (std::vector<bool>{false, true, false}));
}

TEST_F(UartTest, AFullLineHoldsTheByteInThr) {
  Out(kIer, kIerThre);
  In(kIir);
  line.room = 0;
  Out(kThr, 'a');
  EXPECT_EQ(In(kLsr) & (kLsrThre | kLsrTemt), 0);
  EXPECT_EQ(In(kIir), kIirNoInt);
  EXPECT_FALSE(uart.Pump());
  line.room = 10;
  EXPECT_TRUE(uart.Pump());
  EXPECT_EQ(line.TakeSent(), "a");
  EXPECT_EQ(In(kIir), kIirThre);
}

TEST_F(UartTest, PollingLsrSeesTheByteLeaveOnceTheLineHasRoom) {
  line.room = 0;
  Out(kThr, 'a');
  EXPECT_EQ(In(kLsr) & kLsrThre, 0);
  line.room = 1;
  EXPECT_EQ(In(kLsr) & kLsrThre, kLsrThre);
  EXPECT_EQ(line.TakeSent(), "a");
}

TEST_F(UartTest, TransmitFifoHoldsSixteenWhileTheLineIsFull) {
  Out(kFcr, 0x07);
  line.room = 0;
  for (int i = 0; i < 20; ++i) Out(kThr, static_cast<std::uint8_t>('a' + i));
  EXPECT_EQ(uart.Peek().tx_level, 16u);
  line.room = 5;
  uart.Pump();
  EXPECT_EQ(line.TakeSent(), "abcde");
  EXPECT_EQ(In(kLsr) & kLsrThre, 0);
  line.room = 100;
  uart.Pump();
  EXPECT_EQ(line.TakeSent(), "fghijklmnop");  // q..t were written to a full FIFO
}

TEST_F(UartTest, ReceiverTakesOnlyWhatItHasRoomFor) {
  line.Feed(std::string(40, 'x'));
  Make(UartVariant::k16450);
  uart.Pump();
  EXPECT_EQ(line.incoming.size(), 39u);
  uart.Pump();  // the byte not yet read blocks the next
  EXPECT_EQ(line.incoming.size(), 39u);
  EXPECT_EQ(In(kLsr), kLsrDr | kLsrThre | kLsrTemt);  // no overrun
  Make(UartVariant::k16550A);
  Out(kFcr, 0x01);
  uart.Pump();
  EXPECT_EQ(line.incoming.size(), 23u);
  EXPECT_EQ(Drain(), std::string(16, 'x'));
  EXPECT_EQ(In(kLsr) & kLsrLineStatusEvents, 0);
}

TEST_F(UartTest, FifoTriggerLevels) {
  struct Case {
    std::uint8_t fcr;
    int trigger;
  };
  for (Case c : {Case{0x01, 1}, Case{0x41, 4}, Case{0x81, 8}, Case{0xC1, 14}}) {
    SCOPED_TRACE(c.trigger);
    Make(UartVariant::k16550A);
    Out(kFcr, c.fcr);
    Out(kIer, kIerRda);
    for (int i = 1; i < c.trigger; ++i) uart.ReceiveFromWire('a');
    EXPECT_EQ(In(kIir), 0xC1);
    uart.ReceiveFromWire('b');
    EXPECT_EQ(In(kIir), 0xC4);
    In(kRbr);  // below the trigger again
    EXPECT_EQ(In(kIir), 0xC1);
  }
}

TEST_F(UartTest, CharacterTimeOutServesBytesBelowTheTrigger) {
  Out(kFcr, 0xC1);
  Out(kIer, kIerRda);
  line.Feed("abc");
  uart.Pump();
  EXPECT_EQ(In(kIir), 0xCC);
  EXPECT_EQ(In(kRbr), 'a');
  EXPECT_EQ(In(kIir), 0xC1);  // reading restarts the time-out
  uart.Pump();
  EXPECT_EQ(In(kIir), 0xCC);
  EXPECT_EQ(Drain(), "bc");
  EXPECT_EQ(In(kIir), 0xC1);
  uart.Pump();
  EXPECT_EQ(In(kIir), 0xC1);  // an empty FIFO has nothing to time out
}

TEST_F(UartTest, OverrunWithoutAndWithFifo) {
  Make(UartVariant::k16450);
  uart.ReceiveFromWire('1');
  uart.ReceiveFromWire('2');
  EXPECT_EQ(In(kLsr), kLsrDr | kLsrOe | kLsrThre | kLsrTemt);
  EXPECT_EQ(In(kLsr), kLsrDr | kLsrThre | kLsrTemt);  // the read cleared it
  EXPECT_EQ(In(kRbr), '2');                           // the new byte overwrote the unread one
  Make(UartVariant::k16550A);
  Out(kFcr, 0x01);
  for (int i = 0; i < 17; ++i) uart.ReceiveFromWire(static_cast<std::uint8_t>('a' + i));
  EXPECT_EQ(In(kLsr) & kLsrOe, kLsrOe);
  EXPECT_EQ(Drain(), "abcdefghijklmnop");  // the seventeenth was lost, the FIFO kept
}

TEST_F(UartTest, FifoErrorsShowWhenTheirByteReachesTheTop) {
  Out(kFcr, 0x01);
  uart.ReceiveFromWire('a');
  uart.ReceiveFromWire('b', kLsrPe);
  uart.ReceiveFromWire('c');
  EXPECT_EQ(In(kLsr), kLsrDr | kLsrThre | kLsrTemt | kLsrFifoError);
  EXPECT_EQ(In(kRbr), 'a');
  EXPECT_EQ(In(kLsr), kLsrDr | kLsrPe | kLsrThre | kLsrTemt | kLsrFifoError);
  EXPECT_EQ(In(kLsr), kLsrDr | kLsrThre | kLsrTemt);  // no more errors further down
  EXPECT_EQ(In(kRbr), 'b');
  EXPECT_EQ(In(kRbr), 'c');
  EXPECT_EQ(In(kRbr), 'c');  // an empty receiver repeats its last byte
}

// Emptying the receive FIFO, by its reset bit or by switching the FIFO off and on, takes the
// bytes in error with it: the FIFO-error bit must not outlive them.
TEST_F(UartTest, FifoErrorGoesWithTheBytesOfAnEmptiedFifo) {
  const std::vector<std::vector<std::uint8_t>> emptyings = {{0x03}, {0x00, 0x01}};
  for (const auto& writes : emptyings) {
    SCOPED_TRACE(::testing::Message() << "FCR writes: " << writes.size());
    Make(UartVariant::k16550A);
    Out(kFcr, 0x01);
    uart.ReceiveFromWire('a');
    uart.ReceiveFromWire('b', kLsrFe);
    for (std::uint8_t value : writes) Out(kFcr, value);
    EXPECT_EQ(In(kLsr), kLsrThre | kLsrTemt);
    uart.ReceiveFromWire('c');
    EXPECT_EQ(In(kLsr), kLsrDr | kLsrThre | kLsrTemt);
  }
}

TEST_F(UartTest, BuggyFifoOfThe16550BuffersNothing) {
  Make(UartVariant::k16550);
  Out(kFcr, 0xC7);
  EXPECT_EQ(In(kIir), 0x81);
  uart.ReceiveFromWire('1');
  uart.ReceiveFromWire('2');
  EXPECT_EQ(In(kLsr) & kLsrOe, kLsrOe);
  line.Feed("abc");
  uart.Pump();
  EXPECT_EQ(line.incoming.size(), 3u);  // '2' still unread
  EXPECT_EQ(Drain(), "2");
}

TEST_F(UartTest, FifoControlClearsAndModeChangesEmptyBoth) {
  Out(kFcr, 0x01);
  line.room = 0;
  Out(kThr, 'a');
  uart.ReceiveFromWire('x');
  uart.ReceiveFromWire('y');
  Out(kFcr, 0x03);  // clear receive only
  EXPECT_EQ(uart.Peek().rx_level, 0u);
  EXPECT_EQ(uart.Peek().tx_level, 1u);
  uart.ReceiveFromWire('z');
  Out(kFcr, 0x00);  // FIFO off: both emptied
  EXPECT_EQ(uart.Peek().rx_level, 0u);
  EXPECT_EQ(uart.Peek().tx_level, 0u);
  EXPECT_FALSE(uart.Peek().fifo_enabled);
  line.room = 10;
  uart.Pump();
  EXPECT_EQ(line.TakeSent(), "");
}

TEST_F(UartTest, LoopbackWiresTheChipToItself) {
  Out(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
  line.events.clear();
  Out(kIer, 0x0F);
  Out(kMcr, kMcrLoop | kMcrOut2 | kMcrDtr);
  EXPECT_EQ(line.events, (std::vector<std::string>{"DTR 0", "RTS 0"}));
  // The inputs now follow MCR: DSR = DTR, DCD = OUT2, CTS and RI off; deltas from the change.
  EXPECT_EQ(In(kMsr), kMsrDsr | kMsrDcd | kMsrDcts);
  Out(kThr, 'L');
  EXPECT_EQ(line.TakeSent(), "");
  EXPECT_EQ(In(kIir), kIirRda);
  EXPECT_FALSE(uart.RequestOutput());  // the IRQ stays quiet in loopback
  EXPECT_EQ(In(kRbr), 'L');
  Out(kMcr, kMcrLoop | kMcrOut2 | kMcrOut1);
  Out(kMcr, kMcrLoop | kMcrOut2);
  EXPECT_EQ(In(kMsr) & (kMsrTeri | kMsrDdsr), kMsrTeri | kMsrDdsr);  // RI went off
  line.Feed("ignored");
  uart.Pump();
  EXPECT_EQ(line.incoming.size(), 7u);  // the line's bytes wait
  Out(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
  EXPECT_EQ(line.events.back(), "RTS 1");
  EXPECT_TRUE(line.dtr);
}

TEST_F(UartTest, Out2GatesTheRequestLine) {
  Out(kIer, kIerRda);
  uart.ReceiveFromWire('a');
  EXPECT_EQ(In(kIir), kIirRda);
  EXPECT_FALSE(uart.RequestOutput());
  Out(kMcr, kMcrOut2);
  EXPECT_TRUE(uart.RequestOutput());
  In(kRbr);
  EXPECT_FALSE(uart.RequestOutput());
  EXPECT_EQ(edges, (std::vector<bool>{true, false}));
}

TEST_F(UartTest, ModemDeltasFromTheLine) {
  Out(kIer, kIerMs);
  EXPECT_EQ(In(kIir), kIirNoInt);  // attaching raised no deltas
  line.inputs.ri = true;
  uart.Pump();
  EXPECT_EQ(In(kIir), kIirNoInt);  // RI coming on is no event
  EXPECT_EQ(In(kMsr), kMsrCts | kMsrDsr | kMsrDcd | kMsrRi);
  line.inputs = {.cts = false, .dsr = false, .dcd = false, .ri = false};
  EXPECT_TRUE(uart.Pump());
  EXPECT_FALSE(uart.Pump());
  EXPECT_EQ(In(kIir), kIirMs);
  EXPECT_EQ(In(kMsr), kMsrDcts | kMsrDdsr | kMsrTeri | kMsrDdcd);
  EXPECT_EQ(In(kIir), kIirNoInt);
}

TEST_F(UartTest, ModemControlReachesTheLineOnlyOnChange) {
  EXPECT_EQ(line.events, (std::vector<std::string>{"DTR 0", "RTS 0"}));  // told at attach
  line.events.clear();
  Out(kMcr, kMcrDtr);
  Out(kMcr, kMcrDtr | kMcrOut2);
  Out(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
  Out(kMcr, kMcrRts | kMcrOut2);
  EXPECT_EQ(line.events, (std::vector<std::string>{"DTR 1", "RTS 1", "DTR 0"}));
}

TEST_F(UartTest, UnpluggedUartSendsIntoTheVoid) {
  uart.AttachLine(nullptr);
  Out(kThr, 'a');
  EXPECT_EQ(In(kLsr), kLsrThre | kLsrTemt);
  EXPECT_EQ(In(kMsr), 0);  // no cable: inputs off, and unplugging is no modem event
}

// Many random steps through every register, the FIFO control, loopback, wire errors, a line
// that stalls and a pump, so that the model's own consistency checks (in builds with
// assertions) see states no hand-written case reaches. The test keeps its own account of the
// two latched sources no register shows, THRE and the character time-out, and so knows the
// whole IIR and request line at every step.
TEST_F(UartTest, RandomStepsKeepIirAndTheRequestWhereTheSourcesSay) {
  enum Kind { kRead, kWrite, kWire, kRoom, kInputs, kFeed, kPump, kReset };
  for (UartVariant variant :
       {UartVariant::k8250B, UartVariant::k16450, UartVariant::k16550, UartVariant::k16550A}) {
    SCOPED_TRACE(UartVariantName(variant));
    Make(variant);
    line = MemoryLine{};
    uart.AttachLine(&line);
    edges.clear();
    std::mt19937 rng(0x8250u + static_cast<unsigned>(variant));
    auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
    bool level = uart.RequestOutput();
    bool thre = false, timed_out = false;
    bool fifo_latch = false;  // the 16550's FCR bit 0, shown in IIR only
    for (int step = 0; step < 4000; ++step) {
      SCOPED_TRACE(step);
      const Uart::View before = uart.Peek();
      const bool dlab = before.lcr & kLcrDlab;
      Kind kind = kPump;
      std::uint16_t offset = 0;
      std::uint8_t value = 0;
      switch (pick(18)) {
        case 0:
        case 1:
        case 2:
        case 3:
          kind = kRead;
          offset = static_cast<std::uint16_t>(pick(8));
          break;
        case 4:
        case 5:
        case 6:
          kind = kWrite;
          offset = static_cast<std::uint16_t>(pick(8));
          value = static_cast<std::uint8_t>(rng());
          // Mostly DLAB off, so that THR and IER see writes too.
          if (offset == kLcr && pick(4) != 0) value &= ~kLcrDlab;
          break;
        case 7: {
          static constexpr std::uint8_t kFcrs[] = {0x00, 0x01, 0x03, 0x05, 0x07, 0x41,
                                                   0x81, 0xC1, 0xC7, 0x06, 0xC0, 0x09};
          kind = kWrite;
          offset = kFcr;
          value = kFcrs[pick(std::size(kFcrs))];
          break;
        }
        case 8:
          kind = kWrite;
          offset = kMcr;
          value = static_cast<std::uint8_t>(pick(32));
          if (pick(2)) value &= ~kMcrLoop;
          break;
        case 9:
          kind = kWrite;
          offset = kIer;
          value = static_cast<std::uint8_t>(pick(16));
          break;
        case 10:
          kind = kWrite;
          offset = kThr;  // or DLL, as DLAB says
          value = static_cast<std::uint8_t>(rng());
          break;
        case 11: {
          static constexpr std::uint8_t kErrors[] = {0, 0, 0, kLsrPe, kLsrFe, kLsrBi, 0xFF};
          kind = kWire;
          value = kErrors[pick(std::size(kErrors))];
          break;
        }
        case 12:
          kind = kRoom;
          break;
        case 13:
          kind = kInputs;
          break;
        case 14:
          kind = kFeed;
          break;
        case 15:
          if (pick(8) == 0) kind = kReset;
          break;
      }

      std::uint8_t read = 0;
      switch (kind) {
        case kRead:
          read = In(offset);
          break;
        case kWrite:
          Out(offset, value);
          break;
        case kWire:
          uart.ReceiveFromWire(static_cast<std::uint8_t>(rng()), value);
          break;
        case kRoom: {
          static constexpr std::size_t kRooms[] = {0, 0, 1, 2, 5, 100};
          line.room = kRooms[pick(std::size(kRooms))];
          break;
        }
        case kInputs:
          line.inputs = {
              .cts = pick(4) != 0, .dsr = pick(4) != 0, .dcd = pick(4) != 0, .ri = pick(3) == 0};
          break;
        case kFeed:
          line.Feed(std::string(pick(20), static_cast<char>(rng())));
          break;
        case kPump:
          uart.Pump();
          break;
        case kReset:
          uart.MasterReset();
          break;
      }
      line.sent.clear();
      line.events.clear();
      if (line.incoming.size() > 64) line.incoming.clear();
      const Uart::View v = uart.Peek();
      const bool loop = v.mcr & kMcrLoop;

      // THRE: raised when the transmitter empties (its bytes leave, or FCR clears them) and
      // when IER enables it over an empty holding register; dropped by a THR write and by an
      // IIR read that names it.
      const bool thr_write = kind == kWrite && offset == kThr && !dlab;
      if (thr_write || kind == kReset) thre = false;
      if (kind == kRead && offset == kIir && (read & kIirIdMask) == kIirThre) thre = false;
      if ((before.tx_level > 0 || thr_write) && v.tx_level == 0 && kind != kReset) thre = true;
      if (kind == kWrite && offset == kIer && !dlab && (value & kIerThre) &&
          !(before.ier & kIerThre) && v.tx_level == 0)
        thre = true;
      // The time-out: a pump that finds bytes in the FIFO; a character received (from the
      // wire, or from the transmitter in loopback) or read restarts it.
      const bool looped = loop && (thr_write || (before.tx_level > 0 && v.tx_level == 0));
      if (kind == kWire || kind == kReset || looped || (kind == kRead && offset == kRbr && !dlab))
        timed_out = false;
      if (kind == kPump) timed_out = v.fifo_enabled && v.rx_level > 0;
      if (v.rx_level == 0) timed_out = false;
      // The 16550's FIFO bit.
      if (kind == kWrite && offset == kFcr) fifo_latch = value & kFcrEnable;
      if (kind == kReset) fifo_latch = false;

      std::uint8_t expected = kIirNoInt;
      const std::size_t trigger = v.fifo_enabled ? static_cast<std::size_t>(v.trigger_level) : 1;
      if ((v.ier & kIerRls) && (v.lsr & kLsrLineStatusEvents))
        expected = kIirRls;
      else if ((v.ier & kIerRda) && v.rx_level >= trigger)
        expected = kIirRda;
      else if ((v.ier & kIerRda) && v.fifo_enabled && timed_out)
        expected = kIirTimeout;
      else if ((v.ier & kIerThre) && thre)
        expected = kIirThre;
      else if ((v.ier & kIerMs) && (v.msr & kMsrDeltas))
        expected = kIirMs;
      if (v.fifo_enabled) expected |= kIirFifo;
      if (variant == UartVariant::k16550 && fifo_latch) expected |= 0x80;
      ASSERT_EQ(v.iir, expected) << "step kind " << kind << " offset " << offset << " value "
                                 << int(value);
      if (kind == kRead && offset == kLsr) {
        ASSERT_EQ(v.lsr & kLsrLineStatusEvents, 0);
      }
      if (kind == kRead && offset == kMsr) {
        ASSERT_EQ(v.msr & kMsrDeltas, 0);
      }
      // The request: a pending source, OUT2 on, no loopback; the listener hears every change.
      const bool gate = (v.mcr & (kMcrOut2 | kMcrLoop)) == kMcrOut2;
      ASSERT_EQ(uart.RequestOutput(), gate && (expected & kIirIdMask) != kIirNoInt);
      for (bool edge : edges) {
        ASSERT_NE(edge, level);
        level = edge;
      }
      edges.clear();
      ASSERT_EQ(level, uart.RequestOutput());
    }
  }
}

}  // namespace
}  // namespace torvex::pc
