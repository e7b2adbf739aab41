// SPDX-License-Identifier: MIT
#include "platform/pc/machine.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/event_loop.h"
#include "platform/pc/cpu.h"
#include "platform/pc/io_bus.h"
#include "platform/pc/memory_line.h"

namespace torvex::pc {
namespace {

using namespace datasheet::uart8250;
using testing::MemoryLine;

// A small interrupt-driven echo in the manner of a real driver: the handler loops on IIR until
// nothing is pending, drains the receive FIFO, queues each byte upper-cased in a send queue,
// feeds the transmitter one byte per THRE, and ends with EOI and the IER off-on re-arm.
struct EchoDriver {
  std::uint16_t base = 0x3F8;
  bool slave = false;
  bool eoi_slave = true;
  bool rearm = true;
  bool drain = true;
  std::string out;  // the send queue
  std::string seen;
  int interrupts = 0;

  void Send() {
    if (out.empty()) {
      Outb(base + 1, kIerRda | kIerRls | kIerMs);  // nothing to send: THRE off
      return;
    }
    Outb(base + 1, 0x0F);
    Outb(base, static_cast<std::uint8_t>(out.front()));
    out.erase(0, 1);
  }
  void Handle() {
    ++interrupts;
    for (std::uint8_t iir = Inb(base + 2); !(iir & kIirNoInt); iir = Inb(base + 2)) {
      switch (iir & 0x06) {
        case kIirRls:
          Inb(base + 5);
          break;
        case kIirRda:
          if (!drain) goto done;  // leaves the byte where it is
          while (Inb(base + 5) & kLsrDr) {
            char c = static_cast<char>(Inb(base));
            seen += c;
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          }
          if (Inb(base + 5) & kLsrThre) Send();
          break;
        case kIirThre:
          Send();
          break;
        case kIirMs:
          Inb(base + 6);
          break;
      }
    }
  done:
    if (slave && eoi_slave) Outb(0xA0, 0x20);
    Outb(0x20, 0x20);
    if (rearm) {
      std::uint8_t ier = Inb(base + 1);
      Outb(base + 1, 0);
      Outb(base + 1, ier);
    }
  }
};

EchoDriver* driver = nullptr;
void EchoEntry() {
  driver->Handle();
}

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMachine();
    driver = &echo;
  }
  void TearDown() override {
    ResetMachine();
    host::Loop().Reset();
  }
  // Opens the port as the driver does: FIFO at trigger 14, receive, line and modem interrupts,
  // the vector hooked, the IRQ unmasked, OUT2 on.
  void Open(int port) {
    Machine& m = TheMachine();
    echo.base = m.resources(port).base;
    int irq = m.resources(port).irq;
    echo.slave = irq >= 8;
    InterruptsOff off;
    Outb(echo.base + 2, 0xC1);
    Outb(echo.base + 1, 0x0D);
    SetVector(m.pic().VectorOfIrq(irq), EchoEntry);
    if (irq < 8) {
      Outb(0x21, static_cast<std::uint8_t>(Inb(0x21) & ~(1 << irq)));
    } else {
      Outb(0xA1, static_cast<std::uint8_t>(Inb(0xA1) & ~(1 << (irq - 8))));
      Outb(0x21, static_cast<std::uint8_t>(Inb(0x21) & ~0x04));
    }
    Outb(echo.base + 4, static_cast<std::uint8_t>(Inb(echo.base + 4) | kMcrOut2));
  }
  int PumpUntilQuiet() {
    int passes = 0;
    while (TheMachine().Pump() && passes < 1000) ++passes;
    return passes;
  }

  EchoDriver echo;
  MemoryLine line;
};

TEST_F(MachineTest, ComPortsAreOnTheBusOnlyWithALine) {
  const std::uint16_t bases[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x4220, 0x4228, 0x5220, 0x5228};
  const int irqs[] = {4, 3, 4, 3, 3, 3, 3, 3};
  Machine& m = TheMachine();
  for (int port = 0; port < kComPortCount; ++port) {
    SCOPED_TRACE(port);
    EXPECT_EQ(m.resources(port).base, bases[port]);
    EXPECT_EQ(m.resources(port).irq, irqs[port]);
    EXPECT_EQ(Inb(bases[port] + 1), 0xFF);  // no UART answers
    ASSERT_TRUE(m.AttachLine(port, &line));
    EXPECT_EQ(Inb(bases[port] + 1), 0x00);
    EXPECT_EQ(Inb(bases[port] + 2), 0x01);
    EXPECT_EQ(Inb(bases[port] + 5), 0x60);
    ASSERT_TRUE(m.AttachLine(port, nullptr));
    EXPECT_EQ(Inb(bases[port] + 1), 0xFF);
  }
}

// The provider is asked once per port, at the first access to that port's range, and never
// for a port nobody touches.
TEST_F(MachineTest, LineProviderIsAskedAtTheFirstTouchOfAPort) {
  Machine& m = TheMachine();
  std::vector<int> asked;
  m.SetLineProvider([&](int port) -> wire::SerialLine* {
    asked.push_back(port);
    return port == 1 ? &line : nullptr;
  });
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(m.present(1));

  // The first access already reaches the UART that came in with the line.
  Outb(0x2F8 + 7, 0x5A);
  EXPECT_EQ(asked, std::vector<int>{1});
  EXPECT_TRUE(m.present(1));
  EXPECT_EQ(Inb(0x2F8 + 7), 0x5A);
  EXPECT_EQ(Inb(0x2F8 + 4), kMcrDtr | kMcrRts);

  // A port whose line cannot be opened is empty bus, and is not asked again.
  EXPECT_EQ(Inb(0x3F8 + 1), 0xFF);
  EXPECT_EQ(Inb(0x3F8 + 2), 0xFF);
  Outb(0x3F8 + 7, 0x00);
  EXPECT_EQ(asked, (std::vector<int>{1, 0}));
  EXPECT_FALSE(m.present(0));
  EXPECT_EQ(m.line(3), nullptr);
}

// A port moved before its first use is asked for where it lives now; a port given a line
// directly is settled and never asked.
TEST_F(MachineTest, LineProviderFollowsMovedPortsAndDirectAttach) {
  Machine& m = TheMachine();
  std::vector<int> asked;
  m.SetLineProvider([&](int port) -> wire::SerialLine* {
    asked.push_back(port);
    return &line;
  });
  ASSERT_TRUE(m.SetComResources(2, 0x3220, 3));
  EXPECT_EQ(Inb(0x3E8 + 1), 0xFF);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(Inb(0x3220 + 1), 0x00);
  EXPECT_EQ(asked, std::vector<int>{2});

  MemoryLine other;
  ASSERT_TRUE(m.AttachLine(0, &other));
  EXPECT_EQ(Inb(0x3F8 + 1), 0x00);
  EXPECT_EQ(m.line(0), &other);
  EXPECT_EQ(asked, std::vector<int>{2});

  // After a reset the provider is gone.
  ResetMachine();
  EXPECT_EQ(Inb(0x2F8 + 1), 0xFF);
  EXPECT_EQ(asked, std::vector<int>{2});
}

TEST_F(MachineTest, AttachedUartIsAsTheBbsLeftIt) {
  line.speed = 9600;
  ASSERT_TRUE(TheMachine().AttachLine(0, &line));
  EXPECT_EQ(Inb(0x3FB), 0x03);
  EXPECT_EQ(Inb(0x3FC), kMcrDtr | kMcrRts);
  Outb(0x3FB, 0x83);
  EXPECT_EQ(Inb(0x3F8) | Inb(0x3F9) << 8, 12);
  Outb(0x3FB, 0x03);
  EXPECT_TRUE(line.dtr);
  EXPECT_TRUE(line.rts);
  EXPECT_EQ(Inb(0x3FE), kMsrCts | kMsrDsr | kMsrDcd);
}

TEST_F(MachineTest, InterruptDrivenEchoThroughPicAndCpu) {
  ASSERT_TRUE(TheMachine().AttachLine(0, &line));
  Open(0);
  line.Feed("hello, world");
  PumpUntilQuiet();
  EXPECT_EQ(echo.seen, "hello, world");
  EXPECT_EQ(line.TakeSent(), "HELLO, WORLD");
  EXPECT_EQ(Inb(0x3F9), 0x0D);  // the queue ran dry and THRE went off
  // A burst longer than the FIFO arrives over several pump steps.
  std::string burst;
  for (int i = 0; i < 100; ++i) burst += static_cast<char>('a' + i % 26);
  line.Feed(burst);
  PumpUntilQuiet();
  EXPECT_EQ(echo.seen, "hello, world" + burst);
  std::string upper = burst;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(line.TakeSent(), upper);
}

TEST_F(MachineTest, EchoWaitsWhileTheLineIsFullAndResumesOnThre) {
  ASSERT_TRUE(TheMachine().AttachLine(0, &line));
  Open(0);
  line.room = 2;
  line.Feed("abcdef");
  TheMachine().Pump();
  EXPECT_EQ(line.TakeSent(), "AB");
  EXPECT_EQ(Inb(0x3FD) & kLsrThre, 0);  // the third byte waits in the transmitter
  for (int i = 0; i < 3; ++i) {
    line.room = 1;
    TheMachine().Pump();
  }
  EXPECT_EQ(line.TakeSent(), "CDE");
  line.room = 100;
  PumpUntilQuiet();
  EXPECT_EQ(line.TakeSent(), "F");
}

TEST_F(MachineTest, NothingIsDispatchedWhileInterruptsAreOff) {
  ASSERT_TRUE(TheMachine().AttachLine(0, &line));
  Open(0);
  line.Feed("x");
  {
    InterruptsOff off;
    TheMachine().Pump();
    EXPECT_EQ(echo.interrupts, 0);
    EXPECT_EQ(TheMachine().pic().master().irr() & 0x10, 0x10);
  }
  EXPECT_EQ(echo.interrupts, 1);  // dispatched as the guard ended
  EXPECT_EQ(line.TakeSent(), "X");
}

// Once an sti has found nothing to dispatch, each way a held request can come through must still
// be dispatched at the next sti.
TEST_F(MachineTest, EachWayAHeldRequestComesThroughIsDispatchedAtTheNextSti) {
  ASSERT_TRUE(TheMachine().AttachLine(0, &line));
  Open(0);
  DualPic& pic = TheMachine().pic();
  struct Case {
    const char* name;
    std::function<void()> hold, release;
  };
  const Case cases[] = {
      {"the request rises", [] {}, [&] { TheMachine().Pump(); }},
      {"its IRQ is unmasked",
       [&] {
         Outb(0x21, static_cast<std::uint8_t>(Inb(0x21) | 0x10));
         TheMachine().Pump();
       },
       [] { Outb(0x21, static_cast<std::uint8_t>(Inb(0x21) & ~0x10)); }},
      {"a level of higher priority leaves service",
       [&] {
         Outb(0x21, static_cast<std::uint8_t>(Inb(0x21) & ~0x08));
         pic.SetIrq(3, true);
         ASSERT_EQ(pic.AcknowledgeInterrupt(), 0x0B);  // IRQ 3 in service, no handler run
         TheMachine().Pump();
       },
       [&] {
         pic.SetIrq(3, false);
         Outb(0x20, 0x20);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = echo.interrupts;
    line.Feed("q");
    {
      InterruptsOff off;
      c.hold();
    }
    EXPECT_EQ(echo.interrupts, before) << "held";
    {
      InterruptsOff off;
      c.release();
    }
    EXPECT_EQ(echo.interrupts, before + 1);
    EXPECT_EQ(line.TakeSent(), "Q");
  }
}

TEST_F(MachineTest, SlaveIrqNeedsBothEndsOfInterrupt) {
  ASSERT_TRUE(TheMachine().SetComResources(1, 0x2F8, 10));
  ASSERT_TRUE(TheMachine().AttachLine(1, &line));
  Open(1);
  EXPECT_EQ(TheMachine().pic().VectorOfIrq(10), 0x72);
  line.Feed("a");
  PumpUntilQuiet();
  EXPECT_EQ(line.TakeSent(), "A");
  echo.eoi_slave = false;  // a handler that forgets the slave
  line.Feed("b");
  PumpUntilQuiet();
  EXPECT_EQ(line.TakeSent(), "B");
  line.Feed("c");
  PumpUntilQuiet();
  EXPECT_EQ(line.TakeSent(), "");  // IRQ 10 is still in service at the slave
  EXPECT_EQ(echo.interrupts, 2);
  // The request was latched at the slave while IRQ 10 was in service: its end lets it through.
  echo.eoi_slave = true;
  Outb(0xA0, 0x20);
  DispatchPendingInterrupts();
  EXPECT_EQ(echo.interrupts, 3);
  EXPECT_EQ(line.TakeSent(), "C");
}

TEST_F(MachineTest, WithoutTheIerRearmAPendingSourceRaisesNoNewInterrupt) {
  ASSERT_TRUE(TheMachine().AttachLine(0, &line));
  Open(0);
  echo.drain = false;  // the handler leaves the byte in the FIFO
  echo.rearm = false;
  line.Feed("q");
  PumpUntilQuiet();
  EXPECT_EQ(echo.interrupts, 1);
  PumpUntilQuiet();
  EXPECT_EQ(echo.interrupts, 1);  // still pending, but the line never fell: no edge
  echo.drain = true;
  echo.rearm = true;
  Outb(0x3F9, 0);
  Outb(0x3F9, 0x0D);
  DispatchPendingInterrupts();
  EXPECT_EQ(echo.interrupts, 2);
  EXPECT_EQ(line.TakeSent(), "Q");
}

TEST_F(MachineTest, PortsOnOneIrqShareTheLineWiredOr) {
  MemoryLine line3;
  ASSERT_TRUE(TheMachine().AttachLine(0, &line));
  ASSERT_TRUE(TheMachine().AttachLine(2, &line3));
  Open(0);  // only COM1 has its handler; COM3 raises IRQ 4 too once its OUT2 is on
  Outb(0x3E9, kIerRda);
  Outb(0x3EC, kMcrOut2);
  echo.drain = false;
  line3.Feed("3");
  TheMachine().Pump();
  EXPECT_EQ(echo.interrupts, 1);  // COM1's handler ran for COM3's request
  line.Feed("1");
  TheMachine().Pump();
  EXPECT_EQ(echo.interrupts, 1);  // the line was already high: COM1's request makes no edge
}

TEST_F(MachineTest, StrayInterruptIsMaskedByTheCatchAll) {
  ASSERT_TRUE(TheMachine().AttachLine(0, &line));
  Open(0);
  SetVector(0x0C, nullptr);
  line.Feed("z");
  TheMachine().Pump();
  EXPECT_EQ(Inb(0x21) & 0x10, 0x10);
  EXPECT_EQ(TheMachine().pic().master().isr(), 0);
}

TEST_F(MachineTest, EventLoopPumpDoesNotSleepAfterMovingBytes) {
  host::EventLoop& loop = host::Loop();
  loop.Reset();
  int slept = 0;
  loop.SetSleeper([&](std::int64_t) { ++slept; });
  InstallMachinePump();  // into host::Loop(), which the tests connect the machine to
  ASSERT_TRUE(TheMachine().AttachLine(0, &line));
  Open(0);
  line.Feed("hi");
  loop.RunOnce();
  EXPECT_EQ(line.TakeSent(), "HI");
  EXPECT_EQ(slept, 0);  // bytes moved: the pass looked again at once
  loop.RunOnce();
  loop.RunOnce();
  EXPECT_GE(slept, 1);  // idle: it sleeps
}

}  // namespace
}  // namespace torvex::pc
