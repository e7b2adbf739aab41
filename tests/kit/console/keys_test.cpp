// SPDX-License-Identifier: MIT
#include "kit/console/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/comm/timers.h"
#include "kit/console/status_bar.h"
#include "kit/output/local_screen.h"
#include "kit/startup/start.h"
#include "platform/bios/video.h"
#include "platform/dos/crt.h"
#include "support/key_machine.h"

namespace torvex {
namespace {

using testing::Ascii;
using testing::KeyMachine;
using testing::Printed;
using testing::Scan;

// Results of the bodies run under RunProgram, which takes a plain function.
std::vector<KeyCode> got;

// Runs count key waits as a door program and returns its exit code. The body must be a plain
// function, so the lambda captures nothing and reads the count through a static. When a wait ends
// the program, the loop stops there: got then holds just the keys handed over before, and the
// tests tell a time-out from a key by that.
int RunGetKeys(int count) {
  got.clear();
  static int n;
  n = count;
  return dos::RunProgram([] {
    for (int i = 0; i < n; ++i) got.push_back(GetKey());
  });
}

// The cursor goes up a line for the text and back down after it; ESC [38D then steps left over the
// 38 characters printed, so the caller's cursor is where it was. The 60 is the default 180 s
// time-out less the 120 s warning.
const std::string kIdleWarning = "\x1b[1A\a\aWarning: Inactivity timeout in 60 sec.\x1b[1B\x1b[38D";
// Same frame as the idle warning, with 53 columns for this longer text. The comparison is byte for
// byte, so the wording and the column count have to change together.
const std::string kTwoMinuteWarning =
    "\x1b[1A\a\aWarning: Less then 2 minutes remaining for this call.\x1b[1B\x1b[53D";
const std::string kExpired = "Your time limit has expired, please call back tomorrow.";

std::vector<std::string> Texts(const std::vector<Printed>& printed) {
  std::vector<std::string> v;
  for (const auto& p : printed) v.push_back(p.text);
  return v;
}

// ---- The local keyboard's scan codes ----

struct ScanCase {
  // High byte the scan code, low byte the character, as the BIOS keeps them: 1C0Dh is scan code
  // 1Ch with character 0Dh.
  std::uint16_t keystroke;
  KeyCode expected;
  const char* what;
};

// A non-zero character wins over its scan code. With character 0, the tabled ranges up to 7Fh add
// 80h (Shift-Tab 0Fh gives 8Fh), 80h to 8Ch add 6 (F11 85h gives 8Bh), and the gaps pass
// unchanged. The rows sit on both sides of the range edges, where an off-by-one would show.
// Ctrl-F12, 8Ah + 6, and Alt-Q, 10h + 80h, both give 90h, so a door cannot tell them apart.
TEST(ReadLocalKey, MapsScanCodesAsTabled) {
  const ScanCase cases[] = {
      {Ascii('a'), 'a', "a character is passed on"},
      {0x1C0D, key::kEnter, "Enter"},
      {0x011B, key::kEsc, "Esc"},
      {0x0E08, key::kBackspace, "Backspace"},
      {0xE0E0, 0xE0, "a non-zero character whatever its scan code"},
      {Scan(0x00), 0x00, "0 stays 0"},
      {Scan(0x01), 0x01, "below the table: unchanged"},
      {Scan(0x0E), 0x0E, "just before Shift-Tab: unchanged"},
      {Scan(0x0F), 0x8F, "Shift-Tab"},
      {Scan(0x10), 0x90, "Alt-Q"},
      {Scan(0x14), 0x94, "Alt-T"},
      {Scan(0x19), 0x99, "Alt-P"},
      {Scan(0x1A), 0x1A, "gap after Alt-P"},
      {Scan(0x1D), 0x1D, "gap before Alt-A"},
      {Scan(0x1E), 0x9E, "Alt-A"},
      {Scan(0x1F), 0x9F, "Alt-S"},
      {Scan(0x22), 0xA2, "Alt-G"},
      {Scan(0x23), 0xA3, "Alt-H"},
      {Scan(0x24), 0xA4, "Alt-J"},
      {Scan(0x26), 0xA6, "Alt-L"},
      {Scan(0x27), 0x27, "gap after Alt-L"},
      {Scan(0x2B), 0x2B, "gap before Alt-Z"},
      {Scan(0x2C), 0xAC, "Alt-Z"},
      {Scan(0x2E), 0xAE, "Alt-C"},
      {Scan(0x32), 0xB2, "Alt-M"},
      {Scan(0x33), 0x33, "gap after Alt-M"},
      {Scan(0x3A), 0x3A, "gap before F1"},
      {Scan(0x3B), key::kF1, "F1"},
      {Scan(0x44), key::kF10, "F10"},
      {Scan(0x45), 0x45, "gap after F10"},
      {Scan(0x46), 0x46, "gap before Home"},
      {Scan(0x47), key::kHome, "Home"},
      {Scan(0x48), key::kUp, "Up"},
      {Scan(0x49), key::kPgUp, "PgUp"},
      {Scan(0x4A), 0x4A, "grey minus: unchanged"},
      {Scan(0x4B), key::kLeft, "Left"},
      {Scan(0x4C), 0x4C, "keypad 5: unchanged"},
      {Scan(0x4D), key::kRight, "Right"},
      {Scan(0x4E), 0x4E, "grey plus: unchanged"},
      {Scan(0x4F), key::kEnd, "End"},
      {Scan(0x50), key::kDown, "Down"},
      {Scan(0x51), key::kPgDn, "PgDn"},
      {Scan(0x52), key::kIns, "Ins"},
      {Scan(0x53), key::kDel, "Del"},
      {Scan(0x7F), 0xFF, "top of the +80h range"},
      {Scan(0x80), 0x86, "Alt-9: +6"},
      {Scan(0x85), 0x8B, "F11: +6"},
      {Scan(0x8A), 0x90, "Ctrl-F12 lands on Alt-Q's code"},
      {Scan(0x8C), 0x92, "Alt-F12: +6"},
      {Scan(0x8D), 0x8D, "above the table: unchanged"},
      {Scan(0xFF), 0xFF, "top: unchanged"},
  };
  // One machine serves all rows, so a row has to leave the buffer empty or the next would read its
  // leftover key.
  KeyMachine m;
  for (const auto& c : cases) {
    ASSERT_TRUE(bios::StoreKeystroke(c.keystroke));
    EXPECT_EQ(ReadLocalKey(), c.expected) << c.what;
    EXPECT_FALSE(bios::KeystrokeAvailable()) << c.what;
  }
}

// ---- GetKey and WaitKey on the local keyboard ----

TEST(GetKey, LocalKeyEmptiesTheTypedAheadKeys) {
  KeyMachine m;
  bios::StoreKeystroke(Ascii('a'));
  bios::StoreKeystroke(Ascii('b'));
  bios::StoreKeystroke(testing::kKeyEsc);
  EXPECT_EQ(RunGetKeys(1), 0);
  EXPECT_EQ(got, std::vector<KeyCode>{'a'});
  EXPECT_FALSE(LastKeyRemote);
  // Returning 'a' threw away 'b' and Esc as well. Only local keys are treated so; a caller's
  // typed-ahead keys stay for the next wait.
  EXPECT_FALSE(bios::KeystrokeAvailable());
  EXPECT_TRUE(m.printed.empty());
}

TEST(GetKey, LocalEscIsAPlainEsc) {
  KeyMachine m;
  bios::StoreKeystroke(testing::kKeyEsc);
  // From a caller these three bytes would be the Up key. Local keystrokes skip the sequence
  // decoder, so Esc is returned at once and the other two go with the typed-ahead keys.
  bios::StoreKeystroke(Ascii('['));
  bios::StoreKeystroke(Ascii('A'));
  RunGetKeys(1);
  EXPECT_EQ(got, std::vector<KeyCode>{key::kEsc});
  EXPECT_FALSE(bios::KeystrokeAvailable());
}

TEST(GetKey, LocalZeroKeyIsDroppedAndTheWaitGoesOn) {
  KeyMachine m;
  bios::StoreKeystroke(0x0000);  // Ctrl-Break's keystroke maps to 0
  // The 'q' comes 30 s later, so a wait that handed the zero on would return before it and got
  // would hold 0.
  m.Type(Ascii('q'), 30);
  RunGetKeys(1);
  EXPECT_EQ(got, std::vector<KeyCode>{'q'});
}

TEST(GetKey, WaitsAsleepUntilAKeyArrives) {
  KeyMachine m;
  m.Type(Ascii('k'), 42);
  RunGetKeys(1);
  EXPECT_EQ(got, std::vector<KeyCode>{'k'});
  EXPECT_NEAR(m.Seconds(), 42, 0.01);
  // The wait's first pass sleeps (nothing is due), and the key it woke for is handed over
  // without a second pass: no spinning, and nothing between the key and the door's answer.
  EXPECT_EQ(host::Loop().passes(), 1u);
}

// A door's own wait, outside any key wait: its timer registers no deadline of its own, yet the
// loop must come round to see it expire with nobody typing.
TEST(GiveUpTimeSlice, ADoorsOwnTimerLoopSeesItsTimerExpireWithoutAKey) {
  KeyMachine m;
  EventTimer timer;
  StartTimerSecs(timer, 2);
  while (!TimerExpired(timer)) GiveUpTimeSlice();
  EXPECT_NEAR(m.Seconds(), 2, 0.1);
}

// ---- Inactivity ----

TEST(Inactivity, WarnsAt120AndEndsAt180WithTheTimeoutLine) {
  KeyMachine m;
  // The time-out line opens with the pipe code |07, so the wait has to switch pipe codes on even
  // if the door had them off. Starting from false is what gives the check at the end its meaning.
  PipeCodesOn = false;
  int code = RunGetKeys(1);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(got.empty());
  ASSERT_EQ(m.printed.size(), 4u) << m.AllOutput();
  EXPECT_EQ(m.printed[0].text, kIdleWarning);
  // ElapsedSecs rounds to the nearest second, so 119.5 s count as 120.
  EXPECT_GE(m.printed[0].at_s, 119.4);
  EXPECT_LT(m.printed[0].at_s, 120.0);
  EXPECT_EQ(m.printed[1].text, "\r\n");
  // The machine's clock starts at 10:20:00 and the time-out falls 179.5 s later, at 10:22:59.5,
  // shown without the fraction.
  EXPECT_EQ(m.printed[2].text, "|07TORVeX: Inactivity occured at 10:22:59");
  EXPECT_EQ(m.printed[3].text, " on Tuesday December 22, 2026.");
  // Entry 1 is the new line that opens the closing message, so its time is the moment of the
  // time-out.
  EXPECT_GE(m.printed[1].at_s, 179.4);
  EXPECT_LT(m.printed[1].at_s, 180.0);
  EXPECT_TRUE(PipeCodesOn);
  // Three minutes idle cost a handful of wake-ups, not a busy poll.
  EXPECT_LE(host::Loop().passes(), 6u);
}

TEST(Inactivity, WarningShowsTheConfiguredDifferenceAndItsLength) {
  KeyMachine m;
  IdleTimeout = 300;
  IdleWarning = 60;
  RunGetKeys(1);
  ASSERT_FALSE(m.printed.empty());
  // 300 - 60 leaves 240 s. The third digit makes the text 39 characters long, so the step back
  // must be worked out from the text and not fixed at 38.
  EXPECT_EQ(m.printed[0].text, "\x1b[1A\a\aWarning: Inactivity timeout in 240 sec.\x1b[1B\x1b[39D");
  EXPECT_NEAR(m.printed[0].at_s, 60, 0.6);
  EXPECT_NEAR(m.printed[1].at_s, 300, 0.6);
}

TEST(Inactivity, AKeyAfterTheWarningStartsAFreshWait) {
  KeyMachine m;
  Session.TimeCheck = false;  // only the idle deadlines wake the wait
  m.Idle();                   // into the warning at 119.5 s
  m.Type(Ascii('x'), 30.5);   // at 150 s
  m.Idle();                   // the next wait warns afresh at 269.5 s
  m.Type(Ascii('y'), 50);     // at 319.5 s, before its time-out at 329.5 s
  EXPECT_EQ(RunGetKeys(2), 0);
  EXPECT_EQ(got, (std::vector<KeyCode>{'x', 'y'}));
  ASSERT_EQ(m.printed.size(), 2u) << m.AllOutput();
  EXPECT_EQ(m.printed[0].text, kIdleWarning);
  EXPECT_EQ(m.printed[1].text, kIdleWarning);
  EXPECT_NEAR(m.printed[0].at_s, 119.5, 0.1);
  // Had the idle count run on from the first wait, the program would have ended at 179.5 s, long
  // before 'y' was typed.
  EXPECT_NEAR(m.printed[1].at_s, 150 + 119.5, 0.1);
}

// The status page a hot key draws is put back for the tests that follow.
struct ConsoleReset {
  // Resetting on both sides clears what an earlier test left and also cleans up when an ASSERT
  // leaves the test early.
  ConsoleReset() { Reset(); }
  ~ConsoleReset() { Reset(); }
  static void Reset() { ResetAllModules(); }
};

TEST(Inactivity, ASysopHotKeyRestartsTheIdleCount) {
  // Declared before the machine, so the reset runs before the machine is set up and again after it
  // is gone.
  ConsoleReset console;
  KeyMachine m;
  Session.TimeCheck = false;
  m.Type(testing::kKeyF1, 100);  // the status page: consumed, the caller still idle
  EXPECT_EQ(RunGetKeys(1), 0);
  EXPECT_TRUE(got.empty());
  ASSERT_EQ(m.printed.size(), 4u) << m.AllOutput();
  EXPECT_EQ(m.printed[0].text, kIdleWarning);
  // F1 is not returned to the door, yet it moves both deadlines: without the restart the warning
  // would come at 119.5 s instead of 219.5 s.
  EXPECT_NEAR(m.printed[0].at_s, 100 + 119.5, 0.1);
  EXPECT_NEAR(m.printed[1].at_s, 100 + 179.5, 0.1);
}

TEST(Inactivity, TimeSpentOutsideAWaitIsNotCounted) {
  KeyMachine m;
  // 500 s is well past the 180 s time-out, so a count that began before the wait would end the
  // program at once. The 170 s to 'z' fall between warning and time-out, hence exactly one
  // warning.
  m.clock.AdvanceSeconds(500);  // text being sent before the prompt
  m.Type(Ascii('z'), 170);
  RunGetKeys(1);
  EXPECT_EQ(got, std::vector<KeyCode>{'z'});
  ASSERT_EQ(m.printed.size(), 1u);
  EXPECT_EQ(m.printed[0].text, kIdleWarning);
}

// ---- The caller's time limit ----

TEST(TimeLimit, TwoMinuteWarningOnceThenExpiryAcrossMidnight) {
  // Started at 23:50 with 30 minutes; now 00:17:30 the next day.
  KeyMachine m({2026, 12, 23, 3, 0, 17, 30, 0});
  // 23:50 plus 30 minutes is 00:20 the next day, 150 s after the clock's start at 00:17:30.
  Session.SessionStart = {23, 50, 0, 0};
  Session.TimeLimit = 30;
  // Idle limits far beyond the test's 150 s, so that only the time limit can print or end the
  // wait.
  IdleTimeout = 3600;
  IdleWarning = 3000;
  m.Idle();                  // to 00:18:00, two minutes left: the warning
  m.Type(Ascii('k'), 60);    // a key at 00:19:00
  int code = RunGetKeys(2);  // the second wait must not warn again and ends at 00:20
  EXPECT_EQ(code, 0);
  EXPECT_EQ(got, std::vector<KeyCode>{'k'});
  ASSERT_EQ(m.printed.size(), 3u) << m.AllOutput();
  EXPECT_EQ(m.printed[0].text, kTwoMinuteWarning);
  EXPECT_NEAR(m.printed[0].at_s, 30, 0.01);
  EXPECT_EQ(m.printed[1].text, "\r\n");
  EXPECT_EQ(m.printed[2].text, kExpired);
  EXPECT_NEAR(m.printed[2].at_s, 150, 0.01);
  EXPECT_LE(host::Loop().passes(), 10u);
}

TEST(TimeLimit, AWaitBeginningAtZeroMinutesLeftEndsAtOnce) {
  // Without a drop file: no time, started 00:00, and the clock stands in minute 00:00.
  KeyMachine m({2026, 12, 22, 2, 0, 0, 10, 0});
  // Limit 0 less 0 minutes used is 0 left, which counts as time up although the clock is still in
  // the minute the session began. No two-minute warning comes first.
  Session.SessionStart = {0, 0, 0, 0};
  Session.TimeLimit = 0;
  bios::StoreKeystroke(Ascii('a'));
  EXPECT_EQ(RunGetKeys(1), 0);
  EXPECT_TRUE(got.empty());  // the key read in that pass is lost with the door
  EXPECT_EQ(Texts(m.printed), (std::vector<std::string>{"\r\n", kExpired}));
}

// The first pass of a wait checks the time before it sleeps: sleeping first to the next minute
// would skip the minute the wait began in.
TEST(TimeLimit, AWaitBeginningWithNoKeyChecksTheTimeBeforeItSleeps) {
  struct Case {
    std::int16_t limit;  // minutes left at 10:20:50, with the session begun at 10:00
    std::vector<std::string> texts;
    double expired_at_s;
  };
  // Seconds do not count towards the time used. With 2 minutes left at 10:20:50 the warning comes
  // at once, and time is up when the clock turns 10:22:00, 70 s later rather than 120.
  const Case cases[] = {
      {0, {"\r\n", kExpired}, 0},
      {2, {kTwoMinuteWarning, "\r\n", kExpired}, 70},
  };
  for (const Case& c : cases) {
    KeyMachine m({2026, 12, 22, 2, 10, 20, 50, 0});
    Session.SessionStart = {10, 0, 0, 0};
    // The 20 minutes already used since 10:00 are added, so that c.limit is what remains.
    Session.TimeLimit = 20 + c.limit;
    IdleTimeout = 3600;
    IdleWarning = 3000;
    EXPECT_EQ(RunGetKeys(1), 0) << c.limit;
    EXPECT_EQ(Texts(m.printed), c.texts) << c.limit << ": " << m.AllOutput();
    ASSERT_FALSE(m.printed.empty());
    EXPECT_NEAR(m.printed[0].at_s, 0, 0.01) << c.limit;
    EXPECT_NEAR(m.printed.back().at_s, c.expired_at_s, 0.01) << c.limit;
  }
}

TEST(TimeLimit, NegativeMinutesLeftFireNothing) {
  KeyMachine m;  // 10:20
  Session.SessionStart = {10, 0, 0, 0};
  Session.TimeLimit = 10;  // the sysop lowered it below the time used
  IdleTimeout = 3600;
  IdleWarning = 3000;
  // The wait starts at 10 - 20 = -10 minutes and runs ten minutes further down. The warning
  // belongs to 2 minutes left and the expiry to 0, so a count that is already below both passes
  // neither.
  m.Type(Ascii('z'), 600);
  RunGetKeys(1);
  EXPECT_EQ(got, std::vector<KeyCode>{'z'});
  EXPECT_TRUE(m.printed.empty());
}

TEST(TimeLimit, WithoutTimeCheckNothingFires) {
  KeyMachine m({2026, 12, 22, 2, 0, 0, 10, 0});
  Session.SessionStart = {0, 0, 0, 0};
  Session.TimeLimit = 0;
  // The same clock and limit end the wait at once when the time check is on.
  Session.TimeCheck = false;
  m.Type(Ascii('t'), 20);
  RunGetKeys(1);
  EXPECT_EQ(got, std::vector<KeyCode>{'t'});
  EXPECT_TRUE(m.printed.empty());
}

struct MinutesCase {
  std::uint16_t start_hour, start_minute;
  std::int16_t limit;
  int hour, minute, second;
  std::int16_t expected;
  const char* what;
};

// The result is the limit less the minutes since the start, taken from hours and minutes alone:
// 10:50 to 11:05 is 15, and 60 - 15 = 45. A start in hour 23 is carried over midnight: 23:50 to
// 00:18 is 28, leaving 2. A start at 22:50 is not, so at 00:10 the sum is 30 - (10 - 1370) = 1390.
// The last row gives 32767 + 59 = 32826, which wraps in 16 bits to -32710.
TEST(MinutesLeft, AsWritten) {
  const MinutesCase cases[] = {
      {10, 0, 60, 10, 30, 0, 30, "same hour"},
      {10, 0, 60, 10, 30, 59, 30, "seconds are ignored"},
      {10, 50, 60, 11, 5, 0, 45, "next hour"},
      {23, 50, 30, 0, 18, 0, 2, "started at 23, now past midnight"},
      {23, 50, 30, 0, 20, 0, 0, "past midnight, time up"},
      {22, 50, 30, 0, 10, 0, 1390, "started before 23:00: large after midnight"},
      {0, 0, 0, 0, 0, 30, 0, "no drop file, minute 00:00"},
      {0, 0, 0, 10, 20, 0, -620, "no drop file, later"},
      {10, 0, 10, 10, 20, 0, -10, "limit below the time used"},
      {0, 59, 32767, 0, 0, 0, -32710, "16-bit wrap"},
  };
  for (const auto& c : cases) {
    KeyMachine m({2026, 12, 22, 2, c.hour, c.minute, c.second, 0});
    Session.SessionStart = {c.start_hour, c.start_minute, 0, 0};
    Session.TimeLimit = c.limit;
    EXPECT_EQ(MinutesLeft(), c.expected) << c.what;
  }
}

// ---- The caller's keys ----

struct RemoteCase {
  // A std::string with an explicit length where needed, because a NUL among the bytes would cut a
  // C string short.
  std::string bytes;
  KeyCode expected;
  const char* what;
};

TEST(GetKey, TurnsTheCallersCursorSequencesIntoKeyCodes) {
  const RemoteCase cases[] = {
      {"\x1b[A", key::kUp, "Up"},
      {"\x1b[a", key::kUp, "lower case works too"},
      {"\x1b[B", key::kDown, "Down"},
      {"\x1b[C", key::kRight, "Right"},
      {"\x1b[D", key::kLeft, "Left"},
      {"\x1b[H", key::kHome, "Home"},
      {"\x1b[K", key::kEnd, "End"},
      {"\x1b[1~", key::kHome, "VT220 Home"},
      {"\x1b[4~", key::kEnd, "VT220 End"},
      {"\x1b[3~", key::kDel, "VT220 Delete"},
      {"\x1bOF", key::kEnd, "xterm End in keypad mode"},
      {"\x1b[1;5D", key::kLeft, "Ctrl-Left: the plain key"},
      {"\x7f", key::kBackspace, "DEL is Backspace"},
      {"\n", key::kEnter, "a lone LF is Enter"},
      {"\x1b[Yq", 'q', "an unknown sequence is dropped whole"},
      {"\x1b[12;40Rq", 'q', "a cursor report is no key"},
      {"\x1bx", 'x', "ESC and another byte: that byte"},
      {"\x1b", key::kEsc, "a lone ESC"},
      {std::string("\0q", 2), 'q', "a NUL is dropped"},
      {"\xc8", key::kUp, "a raw byte C8h is Up's code"},
  };
  for (const auto& c : cases) {
    KeyMachine m;
    Session.LocalMode = false;
    Session.CarrierCheck = true;
    m.caller.Send(c.bytes);
    EXPECT_EQ(RunGetKeys(1), 0) << c.what;
    EXPECT_EQ(got, std::vector<KeyCode>{c.expected}) << c.what;
    EXPECT_TRUE(LastKeyRemote) << c.what;
    // Nothing may stay behind, or the tail of a sequence would turn up as the next key. In the
    // dropped sequences the 'q' plays the same part: it must be the first key returned.
    EXPECT_TRUE(m.caller.bytes.empty()) << c.what;
  }
}

TEST(GetKey, LoneEscWaitsOnlyBrieflyForMore) {
  KeyMachine m;
  Session.LocalMode = false;
  m.caller.Send("\x1b");
  RunGetKeys(1);
  EXPECT_EQ(got, std::vector<KeyCode>{key::kEsc});
  // A lone ESC could be the start of a sequence, so some time has to pass before it is given as a
  // key; the upper bound keeps that pause short for the caller.
  EXPECT_GT(m.Seconds(), 0.0);
  EXPECT_LT(m.Seconds(), 0.2);
}

TEST(GetKey, SequenceArrivingInPiecesIsStillOneKey) {
  KeyMachine m;
  Session.LocalMode = false;
  m.caller.Send("\x1b");
  m.Arrive("[", 0.02);  // during the follow-up wait
  // After '[' this is no longer a lone ESC, so the short follow-up limit does not apply. The
  // decoder must keep its state across the half-second gap, or 'D' would arrive as a letter.
  m.Arrive("D", 0.5);   // in the next wait
  RunGetKeys(1);
  EXPECT_EQ(got, std::vector<KeyCode>{key::kLeft});
}

TEST(GetKey, RecognisedSequenceKeepsTheTypedAheadKeys) {
  KeyMachine m;
  Session.LocalMode = false;
  // Unlike a local key, Up leaves the 'x' behind it in place for the second wait.
  m.caller.Send("\x1b[Ax");
  RunGetKeys(2);
  EXPECT_EQ(got, (std::vector<KeyCode>{key::kUp, 'x'}));
}

TEST(GetKey, CallersKeyAfterADroppedLocalZeroIsRemote) {
  KeyMachine m;
  Session.LocalMode = false;
  bios::StoreKeystroke(0x0000);
  m.caller.Send("\x1b[A");
  RunGetKeys(1);
  EXPECT_EQ(got, std::vector<KeyCode>{key::kUp});
  // The flag has to follow the key handed over, not the local zero that was read first and
  // dropped.
  EXPECT_TRUE(LastKeyRemote);
}

TEST(GetKey, LocalKeyIsTakenBeforeTheCallers) {
  KeyMachine m;
  Session.LocalMode = false;
  bios::StoreKeystroke(Ascii('L'));
  m.caller.Send("R");
  RunGetKeys(2);
  // 'R' was already waiting when 'L' was taken, so emptying the typed-ahead local keys must not
  // touch the caller's input.
  EXPECT_EQ(got, (std::vector<KeyCode>{'L', 'R'}));
  EXPECT_TRUE(LastKeyRemote);
}

TEST(KeyInput, LocalModeNeverReadsThePort) {
  KeyMachine m;
  m.caller.Send("abc");
  EXPECT_FALSE(KeyWaiting());
  m.Type(Ascii('l'), 1);
  RunGetKeys(1);
  EXPECT_EQ(got, std::vector<KeyCode>{'l'});
  EXPECT_EQ(m.caller.bytes.size(), 3u);
  // The machine starts in local mode. An empty call list shows that the port was neither read nor
  // purged, even when the local key emptied the keyboard.
  EXPECT_TRUE(m.caller.calls.empty());
}

TEST(KeyInput, KeyWaitingSeesEitherSideInARemoteSession) {
  KeyMachine m;
  Session.LocalMode = false;
  EXPECT_FALSE(KeyWaiting());
  m.caller.Send("a");
  EXPECT_TRUE(KeyWaiting());
  // The caller's byte is removed so that the next check rests on the keyboard alone.
  m.caller.bytes.clear();
  bios::StoreKeystroke(Ascii('b'));
  EXPECT_TRUE(KeyWaiting());
}

TEST(ReadRemoteKey, LineErrorDiscardsWhatIsWaiting) {
  KeyMachine m;
  Session.LocalMode = false;
  m.caller.Send("abc");
  m.caller.status_after_read = 1;
  KeyCode k = 0;
  ReadRemoteKey(k);
  EXPECT_EQ(k, 'a');
  EXPECT_TRUE(m.caller.bytes.empty());
  // The byte read before the error is still handed over as 'a'; the discard comes after it and
  // takes 'b' and 'c'.
  EXPECT_EQ(m.caller.calls, (std::vector<std::string>{"ReceiveByte", "DiscardInput"}));
}

TEST(PurgeBuffers, DropsOutputThenKeyboardThenInput) {
  KeyMachine m;
  Session.LocalMode = false;
  bios::StoreKeystroke(Ascii('a'));
  m.caller.Send("xyz");
  PurgeBuffers();
  EXPECT_EQ(m.caller.calls, (std::vector<std::string>{"DiscardOutput", "DiscardInput"}));
  // Emptying the keyboard leaves no entry in the call list, so its place between the two port
  // calls is checked by this flag, noted when the input is discarded.
  EXPECT_TRUE(m.caller.keyboard_empty_at_discard_input);
  EXPECT_TRUE(m.caller.bytes.empty());
  EXPECT_FALSE(bios::KeystrokeAvailable());
}

TEST(PurgeBuffers, LocalSessionEmptiesOnlyTheKeyboard) {
  KeyMachine m;
  bios::StoreKeystroke(Ascii('a'));
  // These bytes are there to be left alone: a local purge must make no port call at all.
  m.caller.Send("xyz");
  PurgeBuffers();
  EXPECT_TRUE(m.caller.calls.empty());
  EXPECT_FALSE(bios::KeystrokeAvailable());
}

// The keys the host terminal still holds (the rest of a paste) go with the buffer.
int host_discards = 0;
TEST(PurgeBuffers, AlsoDropsWhatTheKeyboardStillHolds) {
  KeyMachine m;
  host_discards = 0;
  bios::SetTypeAheadDiscard([] { ++host_discards; });
  bios::StoreKeystroke(Ascii('a'));
  PurgeBuffers();
  // The hook is global and would otherwise go on being called by later tests that purge the
  // keyboard.
  bios::SetTypeAheadDiscard(nullptr);
  EXPECT_EQ(host_discards, 1);
  EXPECT_FALSE(bios::KeystrokeAvailable());
}

TEST(HangUpAndExit, EndsWithExitCodeZero) {
  KeyMachine m;
  // A code other than 0 is set first, so the result shows that HangUpAndExit ends with 0 and does
  // not let an earlier code through.
  dos::ExitCode = 7;
  EXPECT_EQ(dos::RunProgram([] { HangUpAndExit(); }), 0);
}

}  // namespace
}  // namespace torvex
