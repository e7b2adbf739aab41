// SPDX-License-Identifier: MIT
// The remote halves of output and key input over the whole chain in one process: the session
// port opened by start-up, the UART driver and its interrupt handler, the 16550A model and a
// line in memory as the caller, with the event loop on the fake clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

#include "comm_fixture.h"
#include "kit/comm/modem.h"
#include "kit/comm/session_port.h"
#include "kit/console/key_support.h"
#include "kit/console/keys.h"
#include "kit/console/line_editor.h"
#include "kit/console/sysop_keys.h"
#include "kit/output/local_screen.h"
#include "kit/output/output.h"
#include "platform/bios/keyboard.h"
#include "platform/bios/video.h"
#include "platform/datasheet/scan_codes.h"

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

// ---------------------------------------------------------------------------------------------
// The modem drops CTS: the UART driver stops sending, the send ring fills and the output waits
// for room. That wait is supervised as a wait for a key: the sysop's keys act, the time limit
// and the line's idle time-out end the call, and a CTS that comes back lets every byte go.

struct CtsHeldCase {
  const char* name;
  // What happens this long into the wait (kNone: nothing does).
  enum Event { kNone, kSysopKey, kCtsBack } event;
  std::int64_t at_ns;
  std::uint16_t keystroke;  // kSysopKey: scan code and ASCII, as the BIOS buffer holds them
  bool time_check;          // one minute left: the time limit comes before the idle time-out
  int code;                 // the exit code, or -1: the door goes on
  const char* screen;       // what the sysop's screen shows at the end
  // When, counted from the start of the wait, the call ends (or the output is all out).
  std::int64_t ends_from_ns, ends_before_ns;
};

void PrintTo(const CtsHeldCase& c, std::ostream* os) {
  *os << c.name;
}

class CtsHeldTest : public RemoteChainTest, public ::testing::WithParamInterface<CtsHeldCase> {
 protected:
  static bool ScreenShows(std::string_view text) {
    for (int row = 0; row < bios::Screen().Rows(); ++row) {
      std::string s;
      for (int c = 0; c < bios::kColumns; ++c) s += static_cast<char>(bios::Screen().At(row, c).ch);
      if (s.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

constexpr std::int64_t kSecond = 1'000'000'000;
// Alt and a letter: the letter's scan code, no ASCII.
constexpr std::uint16_t kAltHKeystroke = 0x2300;
constexpr std::uint16_t kAltQKeystroke = datasheet::keyboard::scan::kQ << 8;

TEST_P(CtsHeldTest, TheWaitForSendRoomStaysSupervised) {
  const CtsHeldCase& c = GetParam();
  if (c.time_check) {
    Session.TimeCheck = true;
    Session.TimeLimit = 1;
    Session.SessionStart = {10, 20, 0, 0};  // the fake clock's start: 10:21 leaves nothing
  }
  line_.inputs.cts = false;
  Run();
  ASSERT_EQ(SessionComPort->TxFlowMask, datasheet::uart8250::kMsrCts);

  // The event loop sleeps only in the wait; the fake clock moves to the next deadline, or to
  // the moment of the case's event (a key or a modem-status change wakes the loop there). A
  // wait that nothing ends, or that spins without time passing, is cut off.
  constexpr std::int64_t kGiveUpNs = 600 * kSecond;
  constexpr std::uint64_t kMostPasses = 1'000'000;
  std::int64_t wait_start = -1;
  bool printing = true;
  bool fired = false;
  std::string sent_while_held;
  host::Loop().SetSleeper([&](std::int64_t until) {
    std::int64_t now = clock_.MonotonicNs();
    if (wait_start < 0) wait_start = now;
    if (!fired && c.event != CtsHeldCase::kNone && (until < 0 || until >= wait_start + c.at_ns)) {
      if (wait_start + c.at_ns > now) clock_.Advance(wait_start + c.at_ns - now);
      fired = true;
      if (c.event == CtsHeldCase::kSysopKey) bios::StoreKeystroke(c.keystroke);
      if (c.event == CtsHeldCase::kCtsBack) {
        sent_while_held = line_.sent;
        line_.inputs.cts = true;
      }
      return;
    }
    if (printing && (until < 0 || until - wait_start > kGiveUpNs)) {
      ADD_FAILURE() << "the wait goes on with nothing to end it";
      dos::Halt(255);
    }
    if (until > now) clock_.Advance(until - now);
  });
  const std::uint64_t passes_before = host::Loop().passes();
  host::Loop().AddBeforeSleep([&] {
    if (printing && host::Loop().passes() - passes_before > kMostPasses) {
      ADD_FAILURE() << "the wait spins";
      dos::Halt(255);
    }
  });

  // More than the send ring holds, each line told apart, so that order shows.
  std::string expected;
  int printed = 0;
  constexpr int kRows = 100;
  int code = EndCode([&] {
    for (; printed < kRows; ++printed) {
      char row[80];
      std::snprintf(row, sizeof row, "%03d %s", printed,
                    std::string(70, static_cast<char>('a' + printed % 26)).c_str());
      PrintLine(row);
      expected += std::string(row) + "\r\n";
    }
  });
  printing = false;
  EXPECT_EQ(code, c.code);
  ASSERT_GE(wait_start, 0) << "the output never waited";
  const std::int64_t ended = clock_.MonotonicNs() - wait_start;
  EXPECT_GE(ended, c.ends_from_ns);
  EXPECT_LT(ended, c.ends_before_ns);
  if (c.screen != nullptr) {
    EXPECT_TRUE(ScreenShows(c.screen)) << c.screen;
  }

  if (c.code >= 0) {
    EXPECT_LT(printed, kRows) << "the call ended in the middle of the output";
    EXPECT_EQ(line_.sent, "") << "nothing passes while CTS is low";
    EXPECT_EQ(line_.Count("DTR"), c.code == 0 ? 2 : 0) << "every end but the throw-out hangs up";
    return;
  }
  // CTS came back in time: every byte, in order, and the door reads the caller's next key.
  EXPECT_EQ(sent_while_held, "") << "nothing passes while CTS is low";
  Run();
  EXPECT_EQ(printed, kRows);
  EXPECT_EQ(line_.TakeSent(), expected);
  EXPECT_EQ(line_.Count("DTR"), 0);
  line_.Feed("y");
  EXPECT_EQ(GetKey(), 'y');
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CtsHeldTest,
    ::testing::Values(CtsHeldCase{"AltHHangsUp", CtsHeldCase::kSysopKey, 5 * kSecond,
                                  kAltHKeystroke, false, 0, nullptr, 5 * kSecond, 6 * kSecond},
                      CtsHeldCase{"AltQThrowsOut", CtsHeldCase::kSysopKey, 5 * kSecond,
                                  kAltQKeystroke, false, 1, "The Sysop is throwing you out",
                                  5 * kSecond, 8 * kSecond},
                      CtsHeldCase{"TimeLimit", CtsHeldCase::kNone, 0, 0, true, 0,
                                  "Your time limit has expired", 60 * kSecond, 62 * kSecond},
                      CtsHeldCase{"IdleTimeOut", CtsHeldCase::kNone, 0, 0, false, 0,
                                  "TORVeX: Inactivity occured at", 180 * kSecond, 182 * kSecond},
                      CtsHeldCase{"CtsBackBeforeTheIdleTimeOut", CtsHeldCase::kCtsBack,
                                  170 * kSecond, 0, false, -1, nullptr, 170 * kSecond,
                                  171 * kSecond}),
    [](const ::testing::TestParamInfo<CtsHeldCase>& info) { return info.param.name; });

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
  // More than the 16 bytes a 16550A's transmit FIFO takes from the ring at once.
  PrintText("queued output, more than the chip holds");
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
