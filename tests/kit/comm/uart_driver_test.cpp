// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm_fixture.h"
#include "kit/comm/uart.h"

namespace torvex::testing {
namespace {

using pc::UartVariant;
using UartDriverTest = CommTest;

// One chip and the state of its FIFO before and after detection. The trigger level is compared
// only where the FIFO ends up on.
struct DetectCase {
  UartVariant variant;
  bool fifo_before;
  UartType type;
  bool fifo_after;
  int trigger_after;  // 16550A only
};

// Only the on/off state of the FIFO survives detection. The last case starts with trigger level 4
// and ends with 14, because detection has to switch the FIFO itself and turns it on again at its
// own level.
TEST_F(UartDriverTest, DetectionNamesEachVariantAndLeavesTheFifoAsItWas) {
  const DetectCase cases[] = {
      {UartVariant::k8250B, false, UartType::k8250B, false, 0},
      {UartVariant::k16450, false, UartType::k16450, false, 0},
      {UartVariant::k16550, false, UartType::k16550, false, 0},
      {UartVariant::k16550A, false, UartType::k16550A, false, 0},
      {UartVariant::k16550A, true, UartType::k16550A, true, 14},
  };
  for (const DetectCase& c : cases) {
    pc::TheMachine().SetUartVariant(0, c.variant);
    if (c.fifo_before) pc::Outb(kCom1 + 2, 0x41);  // on, trigger 4
    SCOPED_TRACE(pc::UartVariantName(c.variant));
    EXPECT_EQ(DetectUartType(kCom1, true), c.type);
    EXPECT_EQ(Chip().Peek().fifo_enabled, c.fifo_after);
    if (c.variant == UartVariant::k16550A && c.fifo_after) {
      EXPECT_EQ(Chip().Peek().trigger_level, c.trigger_after);
    }
  }
  EXPECT_EQ(DetectUartType(0x2F8, true), UartType::kNone) << "COM2 has no line: empty bus";
  EXPECT_STREQ(UartTypeName(UartType::k16450), "8250A/16450");
}

struct BufferCase {
  std::uint16_t in, out;
  std::uint16_t status;
};

TEST_F(UartDriverTest, BufferSizesOutside10To65521AreRefused) {
  const BufferCase cases[] = {
      {9, 5000, 8901},     {5000, 9, 8901}, {65522, 5000, 8901},
      {5000, 65522, 8901}, {10, 10, 0},     {65521, 65521, 0},
  };
  for (const BufferCase& c : cases) {
    // The pointer starts as a non-null dummy, so a null afterwards can only have been written by
    // the refused open.
    ComPort p = reinterpret_cast<ComPort>(1);
    PortDriver.OpenKeepLine(p, 0, c.in, c.out);
    EXPECT_EQ(PortStatus, c.status) << c.in << "/" << c.out;
    EXPECT_EQ(p == nullptr, c.status != 0);
    if (p != nullptr) {
      EXPECT_EQ(p->InSize, c.in);
      EXPECT_EQ(p->OutSize, c.out);
      PortDriver.ClosePort(p);
      EXPECT_EQ(p, nullptr);
    }
    // This holds on both paths: a refused open allocates nothing that stays, and ClosePort gives
    // back the record and both rings.
    EXPECT_EQ(PortHeapInUse(), 0);
  }
}

TEST_F(UartDriverTest, OpenFailuresLeaveNothingBehind) {
  // No UART: COM2 has no line, so its addresses read as empty bus.
  EXPECT_EQ(Open(1), nullptr);
  EXPECT_EQ(PortStatus, 8906);
  EXPECT_EQ(PortHeapInUse(), 0);

  // Memory: each of the record and the two rings in turn cannot be had.
  for (std::int64_t limit : {0, static_cast<int>(sizeof(PortRecord)) + 100,
                             static_cast<int>(sizeof(PortRecord)) + 5000 + 100}) {
    // The three limits stop the open at successive allocations: 0 refuses the record, the record
    // plus 100 bytes has no room for the first ring of 5000, and 5000 more has room for the first
    // ring but not the second.
    SetPortHeapLimit(limit);
    EXPECT_EQ(Open(0), nullptr) << limit;
    EXPECT_EQ(PortStatus, 8) << limit;
    EXPECT_EQ(PortHeapInUse(), 0) << limit;
  }
  SetPortHeapLimit(-1);

  // No free slot among 1..8.
  PortRecord taken;
  // The slots are filled by hand with a local record that was never opened, so they must be
  // emptied again before it goes out of scope.
  for (int j = 1; j <= 8; ++j) OpenPorts[j] = &taken;
  EXPECT_EQ(Open(0), nullptr);
  EXPECT_EQ(PortStatus, 2900);
  for (int j = 1; j <= 8; ++j) OpenPorts[j] = nullptr;
  EXPECT_EQ(PortHeapInUse(), 0);
  // None of the failed opens may leave the interrupt vector of COM1 hooked, since no port would be
  // there to serve it.
  EXPECT_EQ(pc::GetVector(0x0C), nullptr);
}

TEST_F(UartDriverTest, OpenKeepsTheLineAndHooksTheInterrupt) {
  line_.speed = 9600;
  ASSERT_TRUE(pc::TheMachine().AttachLine(0, &line_));
  // Attaching the line may itself move pins; clearing the log here means that the DTR count at the
  // end covers the open alone.
  line_.changes.clear();
  ComPort p = Open();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(PortStatus, 0);
  EXPECT_EQ(p->BaseAddress, kCom1);
  EXPECT_EQ(p->Options, 0x0077);
  EXPECT_EQ(p->Baud, 9600);
  EXPECT_EQ(p->DataBits, 8);
  EXPECT_EQ(p->Parity, kParityNone);
  EXPECT_EQ(p->StopBits, 1);
  EXPECT_EQ(p->LineControl, 0);
  // 0x0B is DTR (1), RTS (2) and OUT2 (8). On a PC, OUT2 gates the chip's interrupt onto the bus,
  // so without it the handler would not be called.
  EXPECT_EQ(p->ModemControl, 0x0B) << "DTR and RTS as the BBS left them, OUT2 on";
  EXPECT_EQ(p->TableSlot, 1);
  EXPECT_EQ(p->IsrSlot, 1);
  EXPECT_EQ(p->IrqNumber, 4);
  // IRQ 0 to 7 arrive at vectors 08h to 0Fh, so IRQ 4 is 08h + 4 = 0Ch.
  EXPECT_EQ(p->VectorNumber, 0x0C);
  EXPECT_FALSE(p->SkipIerToggle);
  EXPECT_TRUE(p->BufferedOutput);
  EXPECT_TRUE(p->TransmitterIdle);
  EXPECT_EQ(OpenPorts[1], p);
  EXPECT_EQ(pc::GetVector(0x0C), UartInterruptEntry(1));
  EXPECT_EQ(MasterMask() & 0x10, 0) << "IRQ 4 unmasked";
  // 0x0D enables received data (1), line status (4) and modem status (8). The transmit interrupt
  // (2) stays off while there is nothing to send.
  EXPECT_EQ(Chip().Peek().ier, 0x0D);
  EXPECT_EQ(line_.Count("DTR"), 0) << "opening keeps the line as it is";
}

TEST_F(UartDriverTest, An8250BSkipsTheInterruptEnableRearm) {
  // The line is attached again after each change of variant, and the port is closed at the end of
  // the pass so that the next one can open slot 1 again.
  for (UartVariant v : {UartVariant::k8250B, UartVariant::k16450}) {
    pc::TheMachine().SetUartVariant(0, v);
    ASSERT_TRUE(pc::TheMachine().AttachLine(0, &line_));
    ComPort p = Open();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->SkipIerToggle, v == UartVariant::k8250B);
    // Both still receive through the interrupt.
    line_.Feed("ok");
    Deliver();
    EXPECT_EQ(p->InCount, 2);
    PortDriver.ClosePort(p);
  }
}

struct RxCase {
  UartVariant variant;
  bool fifo;
};

// The 256 values include XON (11h) and XOFF (13h), which must reach the ring and the wire as plain
// data. The cases cover reception both with the FIFO and one byte per interrupt.
TEST_F(UartDriverTest, EveryByteIsStoredLikeAnyOtherXonAndXoffIncluded) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const RxCase cases[] = {{UartVariant::k16550A, true},
                          {UartVariant::k16550A, false},
                          {UartVariant::k16450, false},
                          {UartVariant::k8250B, false}};
  for (const RxCase& c : cases) {
    SCOPED_TRACE(pc::UartVariantName(c.variant));
    pc::TheMachine().SetUartVariant(0, c.variant);
    ASSERT_TRUE(pc::TheMachine().AttachLine(0, &line_));
    // The FIFO is switched on before the open, because the open takes over the state in which it
    // finds the chip.
    if (c.fifo) SetFifo(kCom1, true, 8);
    ComPort p = Open();
    ASSERT_NE(p, nullptr);
    line_.Feed(all);
    Deliver();
    ASSERT_EQ(p->InCount, 256);
    std::string got;
    while (PortDriver.ByteWaiting(p)) {
      std::uint8_t b = 0;
      PortDriver.ReceiveByte(p, b);
      EXPECT_EQ(PortStatus, 0);
      got.push_back(static_cast<char>(b));
    }
    EXPECT_EQ(got, all);
    // And sent the same way.
    line_.TakeSent();
    for (char ch : all) PortDriver.SendByte(p, static_cast<std::uint8_t>(ch));
    Run();
    EXPECT_EQ(line_.TakeSent(), all);
    EXPECT_EQ(p->OutCount, 0);
    // The ring being empty is not enough: the flag must be set again too, so that a later SendByte
    // knows it has to start the transmitter.
    EXPECT_TRUE(p->TransmitterIdle);
    PortDriver.ClosePort(p);
  }
}

// An empty ring is reported through PortStatus. The 255 is no proof by itself, since FFh is also a
// valid data byte.
TEST_F(UartDriverTest, EmptyReceiveGives255And2922) {
  ComPort p = Open();
  std::uint8_t b = 0;
  PortDriver.ReceiveByte(p, b);
  EXPECT_EQ(b, 255);
  EXPECT_EQ(PortStatus, 2922);
}

// The error state planted in the port record before reading, and the PortStatus each successive
// ReceiveByte must then give.
struct ErrorCase {
  std::uint8_t line_status;
  std::uint16_t overflow;
  std::vector<std::uint16_t> statuses;  // of successive ReceiveByte calls
};

// Each parity code goes into LCR bits 5..3 as the 8250 reads them and comes back from the chip.
TEST_F(UartDriverTest, ParityGoesToTheChipAndIsReadBackFromIt) {
  const struct {
    std::uint8_t parity;
    std::uint8_t lcr_bits;
  } cases[] = {{kParityNone, 0x00},
               {kParityOdd, 0x08},
               {kParityEven, 0x18},
               {kParityMark, 0x28},
               {kParitySpace, 0x38}};
  ComPort p = Open();
  ASSERT_NE(p, nullptr);
  for (const auto& c : cases) {
    PortDriver.SetLineParams(p, 2400, c.parity, 7, 2);
    ASSERT_EQ(PortStatus, 0);
    // 0x04 selects two stop bits and 0x02 seven data bits; the parity bits of the case are added
    // to these.
    EXPECT_EQ(Chip().Peek().lcr, c.lcr_bits | 0x04 | 0x02) << int(c.parity);  // 7 bits, 2 stop
    // Spoiling the recorded parity shows that the final argument of GetLineParams makes it read
    // the chip and not the record.
    p->Parity = 0xFF;
    std::int32_t speed = 0;
    std::uint8_t parity = 0, data = 0, stop = 0;
    PortDriver.GetLineParams(p, speed, parity, data, stop, true);
    EXPECT_EQ(parity, c.parity);
    EXPECT_EQ(speed, 2400);
    EXPECT_EQ(data, 7);
    EXPECT_EQ(stop, 2);
  }
  PortDriver.ClosePort(p);
}

// Overrun (02h) comes before parity (04h), parity before framing (08h), and a full ring last. The
// first report clears all three line bits: 0Eh with one overflow gives 12901, then 12921, then 0,
// and the parity and framing errors are never reported. An overflow count of 2 still gives a
// single 12921.
TEST_F(UartDriverTest, ReceiveReportsOneErrorAtATimeInItsOrder) {
  const ErrorCase cases[] = {
      {0x02, 0, {12901, 0}}, {0x04, 0, {12902, 0}},        {0x08, 0, {12903, 0}},
      {0, 2, {12921, 0}},    {0x0E, 1, {12901, 12921, 0}}, {0x0C, 1, {12902, 12921, 0}},
      {0x10, 0, {0}},  // a break alone is no error of the data
  };
  for (const ErrorCase& c : cases) {
    ComPort p = Open();
    ASSERT_NE(p, nullptr);
    line_.Feed("abc");
    Deliver();
    // The bits are set after Deliver, when the bytes are already in the ring, so they stand for
    // errors the interrupt handler would have collected.
    p->LineStatus |= c.line_status;
    p->OverflowCount = c.overflow;
    std::string got;
    for (std::uint16_t expected : c.statuses) {
      std::uint8_t b = 0;
      PortDriver.ReceiveByte(p, b);
      EXPECT_EQ(PortStatus, expected) << std::hex << int(c.line_status) << " " << c.overflow;
      got.push_back(static_cast<char>(b));
    }
    EXPECT_EQ(got, std::string("abc").substr(0, c.statuses.size())) << "the byte still arrives";
    EXPECT_EQ(p->LineStatus & 0x0E, 0);
    PortDriver.ClosePort(p);
  }
}

TEST_F(UartDriverTest, LineErrorsAndAFullRingAreSeenByTheInterruptHandler) {
  ComPort p = Open(0, 10, 10);
  ASSERT_NE(p, nullptr);
  // The byte enters the chip with the parity error flag, so here the handler itself has to carry
  // the error into the record.
  Chip().ReceiveFromWire('x', datasheet::uart8250::kLsrPe);
  Run();
  std::uint8_t b = 0;
  PortDriver.ReceiveByte(p, b);
  EXPECT_EQ(b, 'x');
  EXPECT_EQ(PortStatus, 12902);

  // The ring keeps the oldest ten bytes and drops the five that come later. The loss is reported
  // once, with the first byte read, although five bytes are missing.
  line_.Feed("0123456789ABCDE");  // 15 bytes into a ring of 10
  Deliver();
  EXPECT_EQ(p->InCount, 10);
  EXPECT_EQ(p->OverflowCount, 5);
  std::string got;
  std::vector<std::uint16_t> statuses;
  while (PortDriver.ByteWaiting(p)) {
    PortDriver.ReceiveByte(p, b);
    got.push_back(static_cast<char>(b));
    statuses.push_back(PortStatus);
  }
  EXPECT_EQ(got, "0123456789");
  EXPECT_EQ(statuses.front(), 12921);
  for (std::size_t i = 1; i < statuses.size(); ++i) EXPECT_EQ(statuses[i], 0) << i;
}

TEST_F(UartDriverTest, AFullSendRingRefusesTheByte) {
  line_.room = 0;  // the host line takes nothing
  ComPort p = Open(0, 10, 10);
  ASSERT_NE(p, nullptr);
  int refused = 0;
  // More than ten bytes are accepted, because the chip takes some out of the ring even while the
  // line is blocked. The test therefore counts the refusals instead of assuming a number.
  for (int i = 0; i < 40; ++i) {
    if (!PortDriver.SendRoom(p)) {
      PortDriver.SendByte(p, 'z');
      EXPECT_EQ(PortStatus, 12921);
      ++refused;
      continue;
    }
    PortDriver.SendByte(p, static_cast<std::uint8_t>('a' + i));
    EXPECT_EQ(PortStatus, 0);
    Run(1);
  }
  EXPECT_GT(refused, 0);
  EXPECT_EQ(p->OutCount, 10);
  line_.room = 1000;
  Run(10);
  EXPECT_EQ(p->OutCount, 0);
  // The refused bytes must not turn up later: what is sent is exactly what was accepted.
  EXPECT_EQ(line_.sent.size(), 40u - refused);
  EXPECT_EQ(line_.sent.substr(0, 3), "abc") << "nothing lost or reordered";
}

// A chip with its FIFO state, and the number of bytes one transmit interrupt should move from the
// ring to it.
struct BurstCase {
  UartVariant variant;
  bool fifo_on;            // the driver switches the FIFO on before the open
  std::size_t per_refill;  // bytes each transmit interrupt hands the chip
};

// A 16550A whose FIFO is on takes up to 16 bytes per transmit interrupt; every other chip, and
// a 16550A with its FIFO off, one. The line sees the same bytes in the same order either way.
TEST_F(UartDriverTest, EachTransmitInterruptRefillsWhatTheChipHolds) {
  const BurstCase cases[] = {
      {UartVariant::k8250B, false, 1},  {UartVariant::k16450, false, 1},
      {UartVariant::k16550, true, 1},   {UartVariant::k16550A, false, 1},
      {UartVariant::k16550A, true, 16},
  };
  std::string text;
  for (int i = 0; i < 40; ++i) text += static_cast<char>('A' + i % 26);
  for (const BurstCase& c : cases) {
    SCOPED_TRACE(pc::UartVariantName(c.variant));
    pc::TheMachine().SetUartVariant(0, c.variant);
    ASSERT_TRUE(pc::TheMachine().AttachLine(0, &line_));
    if (c.fifo_on) SetFifo(kCom1, true, 8);
    line_.room = 0;  // the line takes nothing yet: what a refill wrote stays in the chip
    line_.TakeSent();
    ComPort p = Open();
    ASSERT_NE(p, nullptr);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    EXPECT_EQ(UartSendRun(p, bytes, text.size()), text.size()) << "room for all in the ring";
    Run();
    // With the line blocked, only the first refill has happened. For the 16550A with its FIFO on,
    // that leaves 16 of the 40 bytes in the chip and 24 in the ring.
    EXPECT_EQ(Chip().Peek().tx_level, c.per_refill);
    EXPECT_EQ(p->OutCount, text.size() - c.per_refill);
    // THRE comes when what the chip holds has left, and the interrupt refills it.
    line_.room = static_cast<int>(c.per_refill);
    Run(1);
    EXPECT_EQ(Chip().Peek().tx_level, c.per_refill);
    EXPECT_EQ(p->OutCount, text.size() - 2 * c.per_refill);
    line_.room = 1000;
    Run(10);
    EXPECT_EQ(p->OutCount, 0);
    EXPECT_EQ(line_.TakeSent(), text) << "nothing lost or reordered";
    PortDriver.ClosePort(p);
    // The FIFO is switched off again so that its state does not carry over into the next case.
    SetFifo(kCom1, false, 0);
  }
}

// Switching the FIFO of an open port changes the refill from the next interrupt on.
TEST_F(UartDriverTest, SwitchingTheFifoOfAnOpenPortChangesTheRefill) {
  ComPort p = Open();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->TxBurst, 1);
  SetFifo(kCom1, true, 14);
  EXPECT_EQ(p->TxBurst, 16);
  SetFifo(kCom1, false, 0);
  EXPECT_EQ(p->TxBurst, 1);
  PortDriver.ClosePort(p);
}

// In the first four fields after the port number, zero means not given; the want fields are the
// table entries expected after the call.
struct ResourceCase {
  std::uint8_t number;
  std::uint16_t base;
  std::uint8_t irq, vector;
  std::uint16_t want_base;
  std::uint8_t want_irq, want_vector, want_mode;
  std::uint16_t status;
};

// IRQ and vector are derived from each other: 08h + IRQ up to 7, and 70h + (IRQ - 8) from 8 on, so
// IRQ 11 gives 73h and vector 72h gives IRQ 10. With neither given, the defaults stay. A refused
// call leaves base, IRQ, vector and mode untouched.
TEST_F(UartDriverTest, SetPortResourcesDerivesTheMissingHalf) {
  const ResourceCase cases[] = {
      {2, 0, 5, 0, 0x3E8, 5, 0x0D, 3, 0},      // COM3: IRQ 5, vector 0Dh, mode fixed
      {0, 0, 0, 0x72, 0x3F8, 10, 0x72, 2, 0},  // COM1: vector 72h gives IRQ 10
      {0, 0, 11, 0, 0x3F8, 11, 0x73, 2, 0},
      {1, 0, 0, 0x0B, 0x2F8, 3, 0x0B, 2, 0},
      {1, 0x2E0, 0, 0, 0x2E0, 3, 0x0B, 2, 0},
      {3, 0, 0, 0, 0x2E8, 3, 0x0B, 3, 0},       // COM4: mode fixed even with nothing given
      {0, 0, 16, 0, 0x3F8, 4, 0x0C, 2, 18904},  // no such IRQ: refused
      {0, 0, 0, 0x05, 0x3F8, 4, 0x0C, 2, 18904},
  };
  for (const ResourceCase& c : cases) {
    // The resource tables and AddressMode are global, so each case has to start from the defaults
    // again.
    ResetUartDriver();
    PortDriver.SetPortResources(c.number, c.base, c.irq, c.vector);
    SCOPED_TRACE(::testing::Message()
                 << int(c.number) << " " << c.base << " " << int(c.irq) << " " << int(c.vector));
    EXPECT_EQ(PortStatus, c.status);
    EXPECT_EQ(UartBase[c.number], c.want_base);
    EXPECT_EQ(UartIrq[c.number], c.want_irq);
    EXPECT_EQ(UartVector[c.number], c.want_vector);
    EXPECT_EQ(AddressMode, c.want_mode);
  }
}

struct Ps2Case {
  BiosMachineInfo info;
  bool ps2;
};

// The first model byte and the configuration table must agree. A table byte of F8h does not make a
// PS/2 out of a machine whose model byte is FCh or FEh, and FCh needs the right submodel as well.
TEST_F(UartDriverTest, Ps2ClassMachines) {
  const Ps2Case cases[] = {
      {{0xFC, false, 0, 0}, false},       // AT without the configuration service
      {{0xFC, true, 0xFC, 0x04}, true},   // PS/2 model 50
      {{0xFC, true, 0xFC, 0x01}, false},  // AT 339
      {{0xF8, true, 0xF8, 0x00}, true},   // PS/2 model 80
      {{0xFC, true, 0xF8, 0x80}, false}, {{0xFE, true, 0xF8, 0x00}, false},  // XT model byte
  };
  for (const Ps2Case& c : cases)
    EXPECT_EQ(IsPs2Class(c.info), c.ps2)
        << std::hex << int(c.info.model_byte) << " " << int(c.info.table_byte2) << " "
        << int(c.info.table_byte3);
}

// Stands in for the BIOS query and answers with the model 50 values that the table above counts as
// PS/2.
BiosMachineInfo Ps2Model50() {
  return {0xFC, true, 0xFC, 0x04};
}

struct ModeCase {
  std::uint8_t mode;
  bool ps2_machine;
  std::uint16_t com3_base;
};

// Mode 0 forces the PS/2 address 3220h and mode 1 forces 3E8h, whatever the machine is. Mode 2
// asks the probe, and without a probe the machine does not count as PS/2.
TEST_F(UartDriverTest, AddressModeDecidesCom3AtEveryOpen) {
  const ModeCase cases[] = {
      {0, false, 0x3220}, {1, true, 0x3E8}, {2, true, 0x3220}, {2, false, 0x3E8}};
  for (const ModeCase& c : cases) {
    ResetUartDriver();
    SetBiosMachineProbe(c.ps2_machine ? Ps2Model50 : nullptr);
    AddressMode = c.mode;
    pc::testing::MemoryLine com3;
    ASSERT_TRUE(pc::TheMachine().AttachLine(2, &com3));
    ComPort p = Open(2);
    EXPECT_EQ(UartBase[2], c.com3_base) << int(c.mode);
    EXPECT_EQ(p != nullptr, c.com3_base == 0x3E8) << "the machine's COM3 is at 3E8h";
    if (p == nullptr) {
      EXPECT_EQ(PortStatus, 8906);
    }
    // In the 3220h cases the open failed, so p is null here and the close must accept that.
    PortDriver.ClosePort(p);
    // The line is local to this pass and must be detached before it is destroyed.
    pc::TheMachine().AttachLine(2, nullptr);
  }
}

// Only the address matters: it marks the vector that was installed before the open.
void SentinelVector() {}

struct CloseCase {
  UartVariant variant;
  bool fifo_at_open;
  bool restore;  // option 0x0010
  bool drop;     // option 0x0020
};

TEST_F(UartDriverTest, CloseRestoresWhatOpenFound) {
  const CloseCase cases[] = {
      {UartVariant::k16550A, false, true, false}, {UartVariant::k16550A, true, true, false},
      {UartVariant::k16450, false, true, false},  {UartVariant::k16550A, true, false, false},
      {UartVariant::k16550A, false, true, true},
  };
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << pc::UartVariantName(c.variant) << " fifo " << c.fifo_at_open << " restore "
                 << c.restore << " drop " << c.drop);
    pc::TheMachine().SetUartVariant(0, c.variant);
    ASSERT_TRUE(pc::TheMachine().AttachLine(0, &line_));
    // What the BBS left: 7 data bits, even parity, 2400 bps, DTR and RTS up, IRQ 4 unmasked.
    pc::Outb(kCom1 + 3, 0x80);
    // With the top bit of LCR set, the first two registers hold the divisor: 115200 / 48 = 2400.
    // Writing 0x1A afterwards hides the divisor again and sets seven data bits (02h) with even
    // parity (18h).
    pc::Outb(kCom1 + 0, 48);
    pc::Outb(kCom1 + 1, 0);
    pc::Outb(kCom1 + 3, 0x1A);
    pc::Outb(kCom1 + 4, 0x03);
    if (c.fifo_at_open) pc::Outb(kCom1 + 2, 0xC1);
    pc::Outb(0x21, static_cast<std::uint8_t>(pc::Inb(0x21) & ~0x10));
    pc::SetVector(0x0C, SentinelVector);
    // Cleared after the setup, so that a DTR change found at the end comes from the open, the
    // session or the close.
    line_.changes.clear();

    ComPort p = Open();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Baud, 2400);
    EXPECT_EQ(p->DataBits, 7);
    EXPECT_EQ(p->Parity, kParityEven);
    // Both options are on after an open, so each case clears the ones it does not want.
    if (!c.restore) ClearOptionBits(p, 0x0010);
    if (!c.drop) ClearOptionBits(p, 0x0020);
    PortDriver.SetModemLines(p, true, true);
    // Traffic in both directions makes the close start from a port whose interrupts have really
    // been in use.
    line_.Feed("xyz");
    Deliver();
    PortDriver.SendByte(p, '!');
    Run();
    PortDriver.ClosePort(p);
    EXPECT_EQ(p, nullptr);

    pc::Uart::View v = Chip().Peek();
    EXPECT_EQ(pc::GetVector(0x0C), SentinelVector);
    // The mask is not put back as it was: IRQ 4 was unmasked before the open and is masked after
    // the close.
    EXPECT_EQ(MasterMask() & 0x10, 0x10) << "IRQ 4 left masked";
    EXPECT_EQ(v.lcr, 0x1A);
    EXPECT_EQ(v.divisor, 48);
    if (c.restore) {
      EXPECT_EQ(v.ier, 0);
      if (c.variant == UartVariant::k16550A) {
        EXPECT_EQ(v.fifo_enabled, c.fifo_at_open);
        if (c.fifo_at_open) {
          // The FIFO comes back on, but at trigger level 8 and not at the 14 that 0xC1 had set.
          EXPECT_EQ(v.trigger_level, 8);
        }
      }
    }
    EXPECT_EQ(v.mcr & 0x08, 0) << "OUT2 off";
    // Without the drop option the lines stay up even though OUT2 goes off, so the close must
    // change that one bit of MCR and keep the others.
    EXPECT_EQ(line_.dtr, !c.drop);
    EXPECT_EQ(line_.rts, !c.drop);
    if (!c.drop) {
      EXPECT_EQ(line_.Count("DTR"), 0) << "DTR never dropped";
    }
    EXPECT_FALSE(UartEntryInUse(1));
    EXPECT_EQ(OpenPorts[1], nullptr);
  }
}

TEST_F(UartDriverTest, ReleasedPortKeepsItsBuffersAndComesBack) {
  pc::SetVector(0x0C, SentinelVector);
  ComPort p = Open();
  ASSERT_NE(p, nullptr);
  line_.Feed("before");
  Deliver();
  UartState state;
  // The state has to be saved while the port is still set up, before its interrupts go off. On the
  // way back the registers are restored first, and only then are the vector and the interrupts
  // taken over again.
  PortDriver.SaveHardwareState(p, state);
  PortDriver.DisablePortInterrupts(p, true);
  EXPECT_EQ(pc::GetVector(0x0C), SentinelVector) << "the child finds the old vector";
  EXPECT_EQ(Chip().Peek().ier, 0);
  line_.Feed("during");
  Run();  // the chip holds a byte, nobody takes it
  PortDriver.RestoreHardwareState(p, state);
  PortDriver.EnablePortInterrupts(p, true);
  EXPECT_EQ(pc::GetVector(0x0C), UartInterruptEntry(1));
  // The six bytes of "before" waited in the ring all the while, and nothing from "during" has been
  // stored yet.
  EXPECT_EQ(p->InCount, 6);
  line_.Feed("after");
  Deliver();
  std::string got;
  while (PortDriver.ByteWaiting(p)) {
    std::uint8_t b;
    PortDriver.ReceiveByte(p, b);
    got.push_back(static_cast<char>(b));
  }
  // How much of "during" survives is left open, so only the two ends of the received text are
  // compared.
  EXPECT_EQ(got.substr(0, 6), "before");
  EXPECT_EQ(got.substr(got.size() - 5), "after");
}

}  // namespace
}  // namespace torvex::testing
