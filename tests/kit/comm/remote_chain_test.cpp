// SPDX-License-Identifier: MIT
// The remote halves of output and key input over the whole chain in one process: the session
// port opened by start-up, the UART driver and its interrupt handler, the 16550A model and a
// line in memory as the caller, with the event loop on the fake clock.
#include <gtest/gtest.h>

#include <string>

#include "comm_fixture.h"
#include "kit/comm/modem.h"
#include "kit/comm/session_port.h"
#include "kit/console/key_support.h"
#include "kit/console/keys.h"
#include "kit/console/line_editor.h"
#include "kit/output/local_screen.h"
#include "kit/output/output.h"
#include "platform/bios/keyboard.h"

namespace torvex::testing {
namespace {

class RemoteChainTest : public CommTest {
 protected:
  void SetUp() override {
    CommTest::SetUp();
    Session.LocalMode = false;
    Session.TimeCheck = false;
    Session.Caller().SetByte(1306, 1);  // COM1
    Session.Caller().SetByte(1384, 0);  // the UART driver
    PortFatalReport = [](std::uint8_t code, std::string_view) { dos::Halt(code); };
    OpenSessionPort();
    ASSERT_NE(SessionComPort, nullptr);
    Run();
    line_.TakeSent();
    line_.changes.clear();
  }
  void TearDown() override {
    PortFatalReport = DefaultPortFatalReport;
    CommTest::TearDown();
  }
  // The exit code the call ended the door with, or -1.
  template <typename F>
  int EndCode(F&& f) {
    try {
      f();
      return -1;
    } catch (const dos::ProgramEnd&) {
      return dos::ExitCode;
    }
  }
};

// A screen larger than the send ring waits in the event loop for room; a carrier lost there
// is seen by the next output call, and nothing more goes out.
TEST_F(RemoteChainTest, CarrierLostInTheMiddleOfOutputEndsWith99) {
  line_.room = 0;  // the caller reads nothing: the send ring fills and the door waits
  // The caller hangs up while the door waits for room; the line then swallows what is sent,
  // as a modem without a carrier does.
  host::Loop().SetSleeper([this](std::int64_t) {
    line_.inputs.dcd = false;
    line_.room = 1 << 16;
  });
  std::string row(78, 'x');
  int printed = 0;
  int code = EndCode([&] {
    for (; printed < 200; ++printed) PrintLine(row);
  });
  EXPECT_EQ(code, 99);
  EXPECT_GE(printed, 5000 / 80);
  EXPECT_LE(printed, 5000 / 80 + 1);
}

TEST_F(RemoteChainTest, CallerKeysAndCursorSequencesArriveThroughTheUart) {
  line_.Feed("a\x1b[D\x1b[C\x1b[H\x1b[Kz");
  EXPECT_EQ(GetKey(), 'a');
  EXPECT_TRUE(LastKeyRemote);
  EXPECT_EQ(GetKey(), key::kLeft);
  EXPECT_EQ(GetKey(), key::kRight);
  EXPECT_EQ(GetKey(), key::kHome);
  EXPECT_EQ(GetKey(), key::kEnd);
  EXPECT_EQ(GetKey(), 'z');
}

// An ESC with nothing after it is the Esc key once the short wait is over; an ESC whose
// sequence follows within it is a cursor key.
TEST_F(RemoteChainTest, LoneEscWaitsBrieflyForTheRestOfASequence) {
  line_.Feed("\x1b");
  std::int64_t start = clock_.MonotonicNs();
  EXPECT_EQ(GetKey(), key::kEsc);
  std::int64_t waited = clock_.MonotonicNs() - start;
  EXPECT_GE(waited, 50'000'000);
  EXPECT_LE(waited, 150'000'000);
}

// A byte received with a line error is suspect: it is handed over, everything after it that
// was waiting is thrown away.
TEST_F(RemoteChainTest, ALineErrorDiscardsTheWaitingInput) {
  Chip().ReceiveFromWire('q', datasheet::uart8250::kLsrPe);
  line_.Feed("rest");
  Run(8);
  ASSERT_GT(SessionComPort->InCount, 1);
  EXPECT_EQ(GetKey(), 'q');
  EXPECT_EQ(SessionComPort->InCount, 0);
}

TEST_F(RemoteChainTest, PurgeBuffersEmptiesBothRingsAndTheKeyboard) {
  line_.room = 0;
  line_.Feed("typed ahead");
  Run(8);
  PrintText("queued output");
  ASSERT_GT(SessionComPort->OutCount, 0);
  ASSERT_GT(SessionComPort->InCount, 0);
  bios::StoreKeystroke(0x1E61);
  PurgeBuffers();
  EXPECT_EQ(SessionComPort->OutCount, 0);
  EXPECT_EQ(SessionComPort->InCount, 0);
  EXPECT_FALSE(bios::KeystrokeAvailable());
}

// The hang-up: DTR low for 8 ticks and back, RTS untouched, then the end with code 0.
TEST_F(RemoteChainTest, HangUpAndExitDropsDtrForEightTicks) {
  EXPECT_EQ(EndCode([] { HangUpAndExit(); }), 0);
  ASSERT_EQ(line_.Count("DTR"), 2);
  EXPECT_FALSE(line_.changes[0].on);
  EXPECT_TRUE(line_.changes[1].on);
  std::int64_t low_ns = line_.changes[1].ns - line_.changes[0].ns;
  EXPECT_GE(low_ns, 8 * 54'900'000LL);
  EXPECT_LE(low_ns, 9 * 55'000'000LL);
  EXPECT_EQ(line_.Count("RTS"), 0);
}

// The line editor reads the caller's keys, cursor keys included, and echoes to the caller.
TEST_F(RemoteChainTest, LineEditorEchoesTheCallersLine) {
  line_.Feed("ab\x1b[Dc\r");
  Text got;
  InputLine(got, 10, false, false, ' ');
  EXPECT_EQ(got.view(), "ac");
  Run();
  std::string sent = line_.TakeSent();
  EXPECT_NE(sent.find("ab"), std::string::npos) << sent;
}

}  // namespace
}  // namespace torvex::testing
