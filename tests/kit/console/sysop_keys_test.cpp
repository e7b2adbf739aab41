// SPDX-License-Identifier: MIT
#include "kit/console/sysop_keys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "kit/console/status_bar.h"
#include "kit/exec/command_search.h"
#include "kit/exec/run_program.h"
#include "kit/output/format.h"
#include "kit/output/local_screen.h"
#include "platform/bios/speaker.h"
#include "platform/bios/video.h"
#include "platform/dos/crt.h"
#include "support/file_fixtures.h"
#include "support/key_machine.h"
#include "support/screen_golden.h"

namespace torvex {
namespace {

using testing::Ascii;
using testing::AttrAt;
using testing::KeyMachine;
using testing::RowText;
using testing::TempDir;

// What the pipeline gave the sysop's screen (also drawn there) and the caller's port.
struct Ends {
  std::string local;
  std::string remote;
};
Ends ends;

// Records the text first, then passes it on to LocalWrite so that the screen is still drawn. As a
// free function it has no fixture to reach, so the record has to live in a global.
void CaptureLocal(std::string_view t) {
  ends.local.append(t);
  LocalWrite(t);
}

std::function<void()> body;
// Becomes true only when Press comes back inside PressToEnd. A key that ends the door leaves
// through RunProgram instead, and the flag keeps the false it was given before the run.
bool body_returned = false;

class SysopKeysTest : public ::testing::Test {
 protected:
  // The key machine has put every module back to its start before SetUp, and does again after
  // TearDown.
  void SetUp() override {
    SetLocalWriter(CaptureLocal);
    ends = {};
    // The scripted caller is behind an open port; what output sends to it lands in ends.remote.
    m_.caller.port_open = true;
    m_.caller.sent = &ends.remote;
    // A remote session after start-up; the scripted caller is the port.
    Session.LocalMode = false;
    Session.CarrierCheck = true;
    // The limit of 45 and the level of 100 are what later tests count from: one Shift-Up gives 46
    // and one Shift-PgUp gives 105.
    Session.TimeLimit = 45;
    Session.Caller().SetSecurityLevel(100);
    Session.BbsConfig.SetBbsName("Test BBS");
    // WriteText creates its files in this same directory, so a test decides whether the lockout
    // and chat texts exist by writing them or not. The path is set with its closing slash.
    Session.BbsConfig.SetTextFileDir(dir_.path() + "/");
    // The two chat colours differ so that the echoed text shows which side each character came
    // from.
    Session.BbsConfig.SetSysopChatColour("\x1b[0;1;33m");
    Session.BbsConfig.SetUserChatColour("\x1b[0;1;36m");
  }
  void TearDown() override { SetLocalWriter(nullptr); }

  // The hot-key handler as key input calls it: true when consumed. The key must come back as
  // it went in.
  static bool Press(KeyCode k, bool shift = false) {
    // The flags must be in place before the handler runs, because the key code alone does not tell
    // Shift-PgUp from PgUp.
    bios::SetShiftFlags(shift ? bios::shift::kLeftShift : 0);
    // The handler gets a copy it could change, which is then compared with the original.
    KeyCode passed = k;
    bool consumed = HandleSysopKey(passed);
    EXPECT_EQ(passed, k);
    // Without this a shifted press would leave Shift down for whatever the test does next. A key
    // that ends the door never gets here, but PressToEnd presses without Shift, so the flags are
    // already 0.
    bios::SetShiftFlags(0);
    return consumed;
  }
  // A press that may end the door: the exit code, with body_returned telling whether it did.
  static int PressToEnd(KeyCode k) {
    // Static because the lambda below captures nothing; a static local can be used in it without a
    // capture.
    static KeyCode pressed;
    pressed = k;
    body_returned = false;
    return dos::RunProgram([] {
      Press(pressed);
      body_returned = true;
    });
  }
  void WriteText(const std::string& name, const std::string& text) {
    // Binary mode keeps "\r\n" as written. The temporary stream closes at the end of the
    // statement, so the file is complete before a key is pressed.
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }

  KeyMachine m_;
  TempDir dir_;
};

// ---- The level and the time limit ----

struct AdjustCase {
  KeyCode key;
  bool level;  // the security level, else the time limit
  int before;
  // The value after one press, already held to its range: 253 + 5 would be 258, so the level stops
  // at 255.
  int after;
};

TEST_F(SysopKeysTest, ShiftKeysAdjustLevelAndTimeWithinTheirRangesAndRefreshPage2) {
  // PgUp and PgDn move the level by 5 within 0 to 255. Up and Down move the time limit by 1, Right
  // and Left by 5, within 0 to 999; so 996 + 5 gives 999 and 3 - 5 gives 0.
  const AdjustCase cases[] = {
      {key::kPgUp, true, 100, 105}, {key::kPgUp, true, 253, 255}, {key::kPgUp, true, 255, 255},
      {key::kPgDn, true, 100, 95},  {key::kPgDn, true, 3, 0},     {key::kPgDn, true, 0, 0},
      {key::kUp, false, 45, 46},    {key::kUp, false, 999, 999},  {key::kDown, false, 45, 44},
      {key::kDown, false, 0, 0},    {key::kRight, false, 45, 50}, {key::kRight, false, 996, 999},
      {key::kLeft, false, 45, 40},  {key::kLeft, false, 3, 0},
  };
  for (const AdjustCase& c : cases) {
    // Names the row in any failure below, including one raised inside Press.
    SCOPED_TRACE(::testing::Message()
                 << "key " << std::hex << int{c.key} << std::dec << " from " << c.before);
    if (c.level)
      Session.Caller().SetSecurityLevel(static_cast<std::uint16_t>(c.before));
    else
      Session.TimeLimit = static_cast<std::int16_t>(c.before);
    // Drawn after the starting value is set and before the press, so a changed number in the bar
    // can only come from the key.
    ShowStatusPage(2);
    int bells = bios::BellCount();
    EXPECT_TRUE(Press(c.key, true));
    if (c.level) {
      EXPECT_EQ(Session.Caller().SecurityLevel(), c.after);
      // The label is ten characters long with a three-character number: " LvL [105]".
      EXPECT_EQ(RowText(1).substr(0, 10), " LvL [" + NumToStr(c.after, 3).str() + "]");
      // Column 7 is the first cell of the number, counted from 1. The background goes into bits 4
      // to 6, and the mask with 7 keeps the blink bit clear.
      EXPECT_EQ(AttrAt(7, 1), ((BarBackColour & 7) << 4) | BarHighlightColour);
    } else {
      EXPECT_EQ(Session.TimeLimit, c.after);
      EXPECT_EQ(MinutesLeft(), c.after) << "the time checks see the new limit at once";
      EXPECT_EQ(RowText(2).substr(0, 10), " Min [" + NumToStr(c.after, 3).str() + "]");
    }
    // Rows that already stand at a limit, such as 255 to 255, are consumed and beep like the
    // others.
    EXPECT_EQ(bios::BellCount(), bells + 1);
    EXPECT_EQ(bios::LastTones(), (std::vector<bios::Tone>{{200, 5}})) << "the beep";
  }
  // Nothing in the loop empties ends, so this one check covers the presses of all rows.
  EXPECT_EQ(ends.remote, "") << "the caller sees none of it";
}

TEST_F(SysopKeysTest, RefreshesOnlyPage2) {
  ShowStatusPage(1);
  // The rows are kept as text before the presses. The level and the limit then change underneath
  // while page 1 must stay exactly as it was.
  std::string row1 = RowText(1), row2 = RowText(2);
  EXPECT_TRUE(Press(key::kPgUp, true));
  EXPECT_TRUE(Press(key::kUp, true));
  EXPECT_EQ(Session.Caller().SecurityLevel(), 105);
  EXPECT_EQ(Session.TimeLimit, 46);
  EXPECT_EQ(RowText(1), row1);
  EXPECT_EQ(RowText(2), row2);
  ShowStatusPage(10);
  EXPECT_TRUE(Press(key::kUp, true));
  EXPECT_EQ(RowText(1), "") << "no bar, nothing drawn";
}

// ---- The marks ----

TEST_F(SysopKeysTest, ShiftInsTogglesVipWithItsMarkOnPage1) {
  ShowStatusPage(1);
  int bells = bios::BellCount();
  EXPECT_TRUE(Press(key::kIns, true));
  EXPECT_TRUE(Session.Caller().VipFlag());
  // RowText shows the mark, character 04, as "{04}", though it fills one cell. The text offset 72
  // counts from 0 and AttrAt counts columns from 1, which puts the mark in column 78.
  EXPECT_EQ(RowText(1).substr(72), "Vip [{04}]");
  // 0xFA is the blink bit 0x80, background 7 and foreground 10. With the mark off, 0x70 is the
  // same background without blink and with foreground 0.
  EXPECT_EQ(AttrAt(78, 1), 0xFA) << "blinking light green on the bar's background";
  EXPECT_TRUE(Press(key::kIns, true));
  EXPECT_FALSE(Session.Caller().VipFlag());
  EXPECT_EQ(RowText(1).substr(72), "Vip [ ]");
  EXPECT_EQ(AttrAt(78, 1), 0x70);
  EXPECT_EQ(bios::BellCount(), bells + 2);
  EXPECT_EQ(bios::LastTones(), (std::vector<bios::Tone>{{200, 5}}));
}

TEST_F(SysopKeysTest, ShiftDelTogglesKillUserWithASweepAndItsMarkOnPage2) {
  ShowStatusPage(2);
  EXPECT_TRUE(Press(key::kDel, true));
  EXPECT_TRUE(Session.Caller().KillUserFlag());
  std::vector<bios::Tone> down = bios::LastTones();
  // From 4000 down to 2000 with both ends included makes 2001 tones. The assertion stops the test
  // before an element is read from a list of the wrong size.
  ASSERT_EQ(down.size(), 2001u);
  EXPECT_EQ(down.front(), (bios::Tone{4000, 1}));
  EXPECT_EQ(down[1], (bios::Tone{3999, 1}));
  EXPECT_EQ(down.back(), (bios::Tone{2000, 1}));
  EXPECT_EQ(RowText(2).substr(50), "Kill User [{04}]");
  EXPECT_EQ(AttrAt(62, 2), 0xFC) << "blinking light red";

  EXPECT_TRUE(Press(key::kDel, true));
  EXPECT_FALSE(Session.Caller().KillUserFlag());
  // The second press sweeps the other way, and the size is again 2001, so the list holds the tones
  // of the latest press alone.
  std::vector<bios::Tone> up = bios::LastTones();
  ASSERT_EQ(up.size(), 2001u);
  EXPECT_EQ(up.front(), (bios::Tone{2000, 1}));
  EXPECT_EQ(up.back(), (bios::Tone{4000, 1}));
  EXPECT_EQ(RowText(2).substr(50), "Kill User [ ]");
  EXPECT_EQ(AttrAt(62, 2), 0x70);
}

// ---- Keys that are not the sysop's ----

TEST_F(SysopKeysTest, EditingKeysWithoutShiftAndOtherKeysPassOn) {
  // The first ten are the keys that do something with Shift; here they must be left to whoever
  // reads the input.
  const KeyCode keys[] = {key::kIns,  key::kDel, key::kHome,  key::kEnd,  key::kPgUp,
                          key::kPgDn, key::kUp,  key::kDown,  key::kLeft, key::kRight,
                          key::kAltZ, 'a',       key::kEnter, key::kEsc,  0xC5 /* F11 */};
  ShowStatusPage(1);
  std::string row1 = RowText(1);
  int bells = bios::BellCount();
  int lines = dos::ScreenRows();
  for (KeyCode k : keys) EXPECT_FALSE(Press(k)) << std::hex << int{k};
  EXPECT_FALSE(Press('a', true)) << "Shift with a character is the character";
  EXPECT_FALSE(Press(key::kAltZ, true));
  EXPECT_EQ(Session.Caller().SecurityLevel(), 100);
  EXPECT_EQ(Session.TimeLimit, 45);
  EXPECT_FALSE(Session.Caller().VipFlag());
  EXPECT_FALSE(Session.Caller().KillUserFlag());
  // Shift-End changes the number of screen rows, so this shows that End alone does not.
  EXPECT_EQ(dos::ScreenRows(), lines);
  EXPECT_EQ(bios::BellCount(), bells);
  EXPECT_EQ(RowText(1), row1);
  EXPECT_EQ(ends.remote, "");
}

TEST_F(SysopKeysTest, FunctionKeysHomeEndAndClearScreen) {
  // The code after kF1 selects page 2, while F10 takes the bar away.
  EXPECT_TRUE(Press(key::kF1 + 1));
  EXPECT_EQ(BarPage, 2);
  EXPECT_TRUE(BarVisible);
  EXPECT_TRUE(Press(key::kF10));
  EXPECT_FALSE(BarVisible);

  // The function keys above were pressed without emptying ends, so the lone bell also shows that
  // they sent the caller nothing.
  EXPECT_TRUE(Press(key::kHome, true));
  EXPECT_EQ(ends.remote, "\a") << "the caller's terminal beeps";
  Session.QuietMode = true;
  ends = {};
  EXPECT_TRUE(Press(key::kHome, true));
  EXPECT_EQ(ends.remote, "") << "quiet mode takes the bell out for both sides";
  EXPECT_EQ(ends.local, "");
  Session.QuietMode = false;

  ends = {};
  EXPECT_TRUE(Press(key::kAltS));
  EXPECT_EQ(ends.remote, "\x1b[2J\x1b[H");

  int rows = dos::ScreenRows();
  EXPECT_TRUE(Press(key::kEnd, true));
  EXPECT_NE(dos::ScreenRows(), rows);
  // Shift-End switches between two screen heights: the second press must bring back the first.
  EXPECT_TRUE(Press(key::kEnd, true));
  EXPECT_EQ(dos::ScreenRows(), rows);
}

// ---- Keys that end the door ----

TEST_F(SysopKeysTest, AltQThrowsTheCallerOutWithExitCode1) {
  Session.AnsiColour = true;
  double start = m_.Seconds();
  EXPECT_EQ(PressToEnd(key::kAltQ), 1);
  EXPECT_FALSE(body_returned);
  const std::string text =
      "\x1b[2J\x1b[H\a\r\nThe Sysop is throwing you out of the door!\r\n"
      "Standby as control returns to Test BBS\r\n5 4 3 2 1 Poff!";
  // The clear-screen sequence splits the output: the colours stand before it and the whole
  // farewell after it.
  std::size_t at = ends.remote.find("\x1b[2J");
  // Must stop the test when nothing is found, since substr with npos as its start would throw.
  ASSERT_NE(at, std::string::npos) << ends.remote;
  EXPECT_EQ(ends.remote.substr(at), text);
  EXPECT_EQ(ends.remote.substr(0, at), "\x1b[0;1;37m\x1b[40m") << "white on black first";
  EXPECT_GE(m_.Seconds() - start, 1.0) << "five counts of 200 ms";
  EXPECT_LT(m_.Seconds() - start, 1.1);
}

TEST_F(SysopKeysTest, AltHHangsUpWithExitCode0) {
  EXPECT_EQ(PressToEnd(key::kAltH), 0);
  EXPECT_FALSE(body_returned);
  EXPECT_EQ(ends.remote, "");
}

TEST_F(SysopKeysTest, AltLLocksTheCallerOut) {
  // The name must match the one the handler looks for in the text directory; the next test leaves
  // the file out and expects the same exit code and level but no text.
  WriteText("LOCKOUT.ASC", "You are locked out.\r\n");
  EXPECT_EQ(PressToEnd(key::kAltL), 0);
  EXPECT_FALSE(body_returned);
  EXPECT_EQ(Session.Caller().SecurityLevel(), 0);
  EXPECT_EQ(ends.remote, "You are locked out.\r\n");
}

TEST_F(SysopKeysTest, AltLWithoutALockoutFileStillEnds) {
  EXPECT_EQ(PressToEnd(key::kAltL), 0);
  EXPECT_FALSE(body_returned);
  EXPECT_EQ(Session.Caller().SecurityLevel(), 0);
  EXPECT_EQ(ends.remote, "");
}

// ---- Chat ----

TEST_F(SysopKeysTest, ChatEchoesEachSideInItsColourUntilTheCallersEsc) {
  WriteText("CHATSTART.ASC", "Chat begins\r\n");
  WriteText("CHATEND.ASC", "Chat ends\r\n");
  // Both sides are scripted before the press, because Press does not return until the chat is
  // over.
  m_.Type(Ascii('h'));
  m_.Arrive("y");
  m_.Type(testing::kKeyBackspace);
  m_.Type(testing::kKeyEnter);
  m_.Arrive("\x1b");  // alone: the follow-up wait runs out
  EXPECT_TRUE(Press(key::kAltC));
  const std::string s = "\x1b[0;1;33m", u = "\x1b[0;1;36m";
  // Each character is sent after its side's colour, control characters too. Backspace first steps
  // left and blanks the "y", then its own "\b" steps back onto the blank; Enter first sends
  // "\r\n", then its own "\r". The closing Esc is echoed before the end text.
  EXPECT_EQ(ends.remote, "Chat begins\r\n" + s + "h" + u + "y" + "\x1b[1D " + s + "\b" + "\r\n" +
                             s + "\r" + u + "\x1b" + "Chat ends\r\n");
  EXPECT_EQ(ends.local, ends.remote) << "both screens see the same echo";
}

TEST_F(SysopKeysTest, TheSysopsEscEndsChatToo) {
  m_.Arrive("ok");
  m_.Type(testing::kKeyEsc);
  EXPECT_TRUE(Press(key::kAltC));
  // The colour is repeated for each character, even when the same side types twice. No start or
  // end text was written, so only the echo is sent.
  EXPECT_EQ(ends.remote, "\x1b[0;1;36mo\x1b[0;1;36mk\x1b[0;1;33m\x1b");
}

// ---- Line noise ----

TEST_F(SysopKeysTest, AltGSendsEightToTwentyTwoCharactersFrom33To254TheSameEveryRun) {
  // The starting values lie outside the expected ranges, so the first press replaces all four.
  int shortest = 1000, longest = 0, lowest = 1000, highest = 0;
  std::string first_run;
  for (int press = 0; press < 1000; ++press) {
    ends = {};
    ASSERT_TRUE(Press(key::kAltG));
    if (press == 0) first_run = ends.remote;
    int n = static_cast<int>(ends.remote.size());
    shortest = std::min(shortest, n);
    longest = std::max(longest, n);
    for (char c : ends.remote) {
      // Through unsigned char, because 254 would read as -2 where char is signed.
      lowest = std::min(lowest, int{static_cast<unsigned char>(c)});
      highest = std::max(highest, int{static_cast<unsigned char>(c)});
    }
  }
  EXPECT_EQ(shortest, 8);
  EXPECT_EQ(longest, 22);
  EXPECT_EQ(lowest, 33);
  EXPECT_EQ(highest, 254);

  // The presses above have moved the sequence on; after the reset the next press must give the
  // bytes of the very first one again.
  ResetSysopKeys();  // a new run of the program
  ends = {};
  ASSERT_TRUE(Press(key::kAltG));
  EXPECT_EQ(ends.remote, first_run);
}

// ---- Typing a file to the caller ----

const std::string kPromptRow1 = " " + [] {
  std::string s;
  for (int i = 0; i < 13; ++i) s += "{C4}";
  s += "[ Enter path + filename to display or Esc to quit ]";
  for (int i = 0; i < 14; ++i) s += "{C4}";
  return s;
}();

// The second prompt row: a field of 76 cells in which typed characters replace the dots from the
// left, so "ab" leaves 74 dots.
std::string PromptRow2(const std::string& typed) {
  std::string s = " [" + typed;
  for (std::size_t i = typed.size(); i < 76; ++i) s += "{FA}";
  return s + "]";
}

TEST_F(SysopKeysTest, AltTWithEscShowsNothingAndRedrawsThePage) {
  ShowStatusPage(2);
  const std::string row1 = RowText(1), row2 = RowText(2);
  std::string seen1, seen2, cursor;
  int typed_attr = 0;
  // The prompt opens and closes inside Press, so its screen can be seen only from these hooks.
  // They run in turn with the typed keys: "a" comes from here, then "b" and Up, then the second
  // hook reads the row.
  m_.at_sleep.push_back([&](std::int64_t) {
    seen1 = RowText(1);
    seen2 = RowText(2);
    cursor = testing::CursorAt();
    bios::StoreKeystroke(Ascii('a'));
  });
  m_.Type(Ascii('b'));
  m_.Type(testing::Scan(0x48));  // Up: an extended key, nothing
  m_.at_sleep.push_back([&](std::int64_t) {
    seen2 = RowText(2);
    // Column 3 is the first cell of the field, after the blank and the bracket.
    typed_attr = AttrAt(3, 2);
    bios::StoreKeystroke(testing::kKeyEsc);
  });
  EXPECT_TRUE(Press(key::kAltT));
  EXPECT_EQ(seen1, kPromptRow1);
  EXPECT_EQ(cursor, "3,2") << "on the first dot";
  EXPECT_EQ(seen2, PromptRow2("ab"));
  EXPECT_EQ(typed_attr, ((BarBackColour & 7) << 4) | BarHighlightColour);
  EXPECT_EQ(RowText(1), row1);
  EXPECT_EQ(RowText(2), row2);
  EXPECT_EQ(BarPage, 2);
  EXPECT_EQ(ends.remote, "");
  EXPECT_EQ(ends.local, "");
}

TEST_F(SysopKeysTest, AltTShowsTheNamedFileWithPaging) {
  WriteText("show.txt", "File body\r\n");
  const std::string name = dir_ / "show.txt";
  ShowStatusPage(10);  // the prompt shows the bar; the redraw of page 0 leaves it
  std::string after_backspace;
  m_.Type(Ascii('x'));
  m_.at_sleep.push_back([&](std::int64_t) { bios::StoreKeystroke(testing::kKeyBackspace); });
  // Runs once the backspace has been handled, reads the emptied field, and then supplies the first
  // character of the name. The loop below therefore starts at the second one.
  m_.at_sleep.push_back([&](std::int64_t) {
    after_backspace = RowText(2);
    bios::StoreKeystroke(Ascii(name[0]));
  });
  for (char c : name.substr(1)) m_.Type(Ascii(c));
  m_.Type(testing::kKeyEnter);
  EXPECT_TRUE(Press(key::kAltT));
  EXPECT_EQ(after_backspace, PromptRow2(""));
  EXPECT_EQ(ends.remote, "\r\nFile body\r\n");
}

TEST_F(SysopKeysTest, AltTIgnoresANameThatDoesNotExist) {
  // A name without a directory; no file is created for it, so Enter closes the prompt and the
  // caller gets nothing.
  for (char c : std::string("nothing-here.txt")) m_.Type(Ascii(c));
  m_.Type(testing::kKeyEnter);
  EXPECT_TRUE(Press(key::kAltT));
  EXPECT_EQ(ends.remote, "");
}

// ---- The DOS shell ----

TEST_F(SysopKeysTest, AltJRunsTheShellWithPromptSetAndDropsWhatCameMeanwhile) {
  // An optional tells an unset variable from an empty one, and the copy is needed because a
  // pointer from getenv may not survive the changes below.
  std::optional<std::string> comspec, shell;
  if (const char* v = std::getenv("COMSPEC")) comspec = v;
  if (const char* v = std::getenv("SHELL")) shell = v;
  const std::string script = dir_ / "shell.sh";
  // The script stands in for the shell: it writes the PROMPT it was given to a file beside itself.
  // Its exit code 3 must not keep the key from being consumed. The stream closes here, before the
  // script is run.
  std::ofstream(script) << "#!/bin/sh\nprintf %s \"$PROMPT\" > \"$0.prompt\"\nexit 3\n";
  ::chmod(script.c_str(), 0755);
  ::unsetenv("COMSPEC");
  ::setenv("SHELL", script.c_str(), 1);

  // What is waiting when the shell returns: the sysop's last keys and the caller's bytes.
  bios::StoreKeystroke(Ascii('x'));
  m_.caller.Send("late");
  EXPECT_TRUE(Press(key::kAltJ));

  EXPECT_EQ(ends.remote, "SysOp has left the building...Thnx for waiting.");
  std::ifstream in(script + ".prompt");
  std::string prompt((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The $ codes are DOS prompt codes and arrive unexpanded, since the script prints the variable
  // as it is.
  EXPECT_EQ(prompt, "Type \"EXIT\" to return to TORVeX Version 2.67$_$p$g");
  EXPECT_FALSE(bios::KeystrokeAvailable());
  EXPECT_TRUE(m_.caller.bytes.empty());
  EXPECT_NE(std::find(m_.caller.calls.begin(), m_.caller.calls.end(), "DiscardOutput"),
            m_.caller.calls.end());

  if (comspec) ::setenv("COMSPEC", comspec->c_str(), 1);
  // SHELL was set by this test, so it must be removed again if it was not there before; COMSPEC
  // was only removed and needs no such branch.
  if (shell)
    ::setenv("SHELL", shell->c_str(), 1);
  else
    ::unsetenv("SHELL");
}

TEST_F(SysopKeysTest, AFailingShellIsNotReported) {
  std::optional<std::string> comspec;
  if (const char* v = std::getenv("COMSPEC")) comspec = v;
  ::setenv("COMSPEC", (dir_ / "missing").c_str(), 1);
  // With COMSPEC and the fallback naming missing files and SHELL unset, no interpreter is left to
  // start.
  FallbackInterpreter = dir_ / "missing-too";
  const char* shell = std::getenv("SHELL");
  std::optional<std::string> saved_shell = shell ? std::optional<std::string>(shell) : std::nullopt;
  ::unsetenv("SHELL");
  EXPECT_TRUE(Press(key::kAltJ));
  // The caller gets the same text as after a shell that ran.
  EXPECT_EQ(ends.remote, "SysOp has left the building...Thnx for waiting.");
  if (comspec)
    ::setenv("COMSPEC", comspec->c_str(), 1);
  else
    ::unsetenv("COMSPEC");
  if (saved_shell) ::setenv("SHELL", saved_shell->c_str(), 1);
}

}  // namespace
}  // namespace torvex
