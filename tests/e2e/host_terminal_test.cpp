// SPDX-License-Identifier: MIT
// The host terminal as the sysop meets it: tools/screen_demo on a real pseudo-terminal, read
// back through libvterm.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/host/cp437.h"
#include "support/pty_session.h"

namespace torvex::test {
namespace {

const std::string kDemo = std::string(TORVEX_TOOL_DIR) + "/screen_demo";

PtyOptions Demo(std::vector<std::string> args = {}) {
  PtyOptions o;
  o.program = kDemo;
  o.args = std::move(args);
  return o;
}

std::string KeyLine(int n, std::uint16_t code, std::uint8_t flags) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%d KEY %04X FLAGS %02X", n, code, flags);
  return buf;
}

TEST(HostTerminal, DrawsGlyphsColoursBlinkAndCursor) {
  PtySession s(Demo());
  ASSERT_TRUE(s.WaitForText("TORVeX screen demo")) << s.ScreenDump();
  ASSERT_TRUE(s.WaitForText("Press a key"));
  EXPECT_TRUE(s.AltScreen());

  for (int row = 0; row < 8; ++row) {
    std::string bytes;
    for (int col = 0; col < 32; ++col) bytes.push_back(static_cast<char>(row * 32 + col));
    std::string expected = host::Cp437ToUtf8(bytes);
    while (!expected.empty() && expected.back() == ' ') expected.pop_back();
    EXPECT_EQ(s.ScreenText(6 + row), expected) << "glyph row " << row;
  }
  EXPECT_EQ(s.CellChar(6, 1), U'\u263A');
  EXPECT_EQ(s.CellChar(13, 31), U'\u00A0');

  for (int i = 0; i < 16; ++i) {
    CellLook look = s.CellColour(2, 10 + i);
    EXPECT_EQ(look.fg, i) << "foreground " << i;
    EXPECT_EQ(look.bg, 0) << "foreground " << i;
    EXPECT_FALSE(look.blink);
  }
  for (int i = 0; i < 8; ++i) {
    CellLook look = s.CellColour(3, 10 + i);
    EXPECT_EQ(look.bg, i) << "background " << i;
    EXPECT_EQ(look.fg, 15) << "background " << i;
  }
  CellLook blink = s.CellColour(4, 10);
  EXPECT_TRUE(blink.blink);
  EXPECT_EQ(blink.fg, 14);
  EXPECT_FALSE(s.CellColour(4, 0).blink);
  EXPECT_EQ(s.CellColour(0, 79).bg, 1);   // the title row is blue to its end
  EXPECT_EQ(s.CellColour(24, 79).bg, 0);  // blanks are black, not the terminal's default

  ASSERT_TRUE(s.WaitUntil([&] {
    return s.CursorPos() == std::pair{20, 5};
  })) << s.CursorPos().first
      << "," << s.CursorPos().second;
  EXPECT_TRUE(s.CursorVisible());
}

// Frames after the first write only the cells that changed, with the terminal description's
// own strings: the key lines come in their colour, what was drawn before stays as it was, and
// the cursor ends where the PC's is, under descriptions that address the cursor and set colours
// differently.
TEST(HostTerminal, LaterFramesDrawTheChangedCellsInTheirColours) {
  for (const char* term : {"xterm-256color", "screen-256color", "tmux-256color"}) {
    PtyOptions o = Demo({"--keys", "0"});
    o.term = term;
    PtySession s(o);
    ASSERT_TRUE(s.WaitForText("Press a key")) << term << "\n" << s.ScreenDump();
    // Keys without a meaning to the demo ("b", "s" and "c" have one).
    const std::uint16_t codes[] = {0x2D78, 0x1579, 0x2C7A};  // x, y, z
    for (int n = 1; n <= 3; ++n) {
      s.SendKeys(std::string(1, static_cast<char>('x' + n - 1)));
      ASSERT_TRUE(s.WaitForText(KeyLine(n, codes[n - 1], 0))) << term << "\n" << s.ScreenDump();
    }
    for (int row = 16; row <= 18; ++row) {
      CellLook look = s.CellColour(row, 0);
      EXPECT_EQ(look.fg, 14) << term << " row " << row;
      EXPECT_EQ(look.bg, 0) << term << " row " << row;
    }
    for (int i = 0; i < 16; ++i) EXPECT_EQ(s.CellColour(2, 10 + i).fg, i) << term << " " << i;
    EXPECT_EQ(s.CellColour(0, 79).bg, 1) << term;
    EXPECT_EQ(s.CellChar(6, 1), U'\u263A') << term;
    EXPECT_TRUE(s.WaitUntil([&] {
      return s.CursorPos() == std::pair{20, 5};
    })) << term
        << " " << s.CursorPos().first << "," << s.CursorPos().second;
  }
}

TEST(HostTerminal, MonochromeModeShowsIntensityAndUnderline) {
  PtySession s(Demo({"--mono"}));
  ASSERT_TRUE(s.WaitForText("Press a key")) << s.ScreenDump();
  // Attribute 01h is underlined grey on an MDA, 1Fh bright on black, 0Fh bright.
  EXPECT_TRUE(s.CellColour(2, 10 + 1).underline);
  EXPECT_EQ(s.CellColour(2, 10 + 1).fg, 7);
  EXPECT_EQ(s.CellColour(0, 1).fg, 15);
  EXPECT_EQ(s.CellColour(0, 1).bg, 0);
  EXPECT_FALSE(s.CellColour(2, 10 + 7).underline);
}

TEST(HostTerminal, KeysArriveAsPcKeystrokesWithTheirShiftFlags) {
  struct Case {
    std::string bytes;
    std::uint16_t code;
    std::uint8_t flags;
  };
  const Case cases[] = {
      {PtySession::KeyBytes("F1"), 0x3B00, 0},
      {PtySession::KeyBytes("F10"), 0x4400, 0},
      {PtySession::KeyBytes("F12"), 0x8600, 0},
      {PtySession::KeyBytes("Shift-F1"), 0x5400, 0x02},
      {PtySession::KeyBytes("Alt-c"), 0x2E00, 0x08},
      {PtySession::KeyBytes("Alt-h"), 0x2300, 0x08},
      {PtySession::KeyBytes("Up"), 0x4800, 0},
      {PtySession::KeyBytes("Shift-Up"), 0x4800, 0x02},
      {PtySession::KeyBytes("Shift-PgDn"), 0x5100, 0x02},
      {PtySession::KeyBytes("Shift-Ins"), 0x5200, 0x02},
      {PtySession::KeyBytes("Ctrl-Left"), 0x7300, 0x04},
      {PtySession::KeyBytes("Home"), 0x4700, 0},
      {"\x1b[1~", 0x4700, 0},  // Home and End as tmux passes them under xterm-256color
      {"\x1b[4~", 0x4F00, 0},
      {PtySession::KeyBytes("Del"), 0x5300, 0},
      {PtySession::KeyBytes("Backspace"), 0x0E08, 0},
      {PtySession::KeyBytes("Enter"), 0x1C0D, 0},
      {PtySession::KeyBytes("Esc"), 0x011B, 0},
      {"\x03", 0x2E03, 0x04},   // Ctrl-C is a key, not a signal
      {"\xC3\xA9", 0x0082, 0},  // typed as UTF-8, read as CP437
  };
  PtySession s(Demo({"--keys", "0"}));
  ASSERT_TRUE(s.WaitForText("Press a key")) << s.ScreenDump();
  int n = 0;
  for (const auto& c : cases) {
    s.SendKeys(c.bytes);
    std::string line = KeyLine(++n, c.code, c.flags);
    EXPECT_TRUE(s.WaitForText(line)) << "wanted " << line << "\n" << s.ScreenDump();
  }
  EXPECT_FALSE(s.Exited());
}

TEST(HostTerminal, ShiftStateOfEachKeySurvivesKeysTypedTogether) {
  PtySession s(Demo({"--keys", "0"}));
  ASSERT_TRUE(s.WaitForText("Press a key"));
  // One write: the flags must still describe each key when the door reads it.
  s.SendKeys(PtySession::KeyBytes("Shift-Up") + PtySession::KeyBytes("Up") +
             PtySession::KeyBytes("Shift-Left"));
  EXPECT_TRUE(s.WaitForText(KeyLine(3, 0x4B00, 0x02))) << s.ScreenDump();
  EXPECT_TRUE(s.ScreenContains(KeyLine(1, 0x4800, 0x02)));
  EXPECT_TRUE(s.ScreenContains(KeyLine(2, 0x4800, 0x00)));
}

TEST(HostTerminal, ExitCodeIsTheKeyAndTheTerminalComesBack) {
  struct Case {
    const char* key;
    int code;
  } cases[] = {{"Alt-x", 0x2D}, {"F1", 0x3B}, {"Enter", 13}};
  for (const auto& c : cases) {
    PtySession s(Demo({"--echo", "held until the end"}));
    ASSERT_TRUE(s.WaitForText("Press a key")) << c.key;
    EXPECT_FALSE(s.ModeRestored());  // raw while the door runs
    EXPECT_EQ(s.Mode().c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_FALSE(s.ScreenContains("held until the end"));
    s.SendKey(c.key);
    EXPECT_EQ(s.WaitForExit(), c.code) << c.key;
    EXPECT_TRUE(s.ModeRestored()) << c.key;
    EXPECT_FALSE(s.AltScreen()) << c.key;
    EXPECT_TRUE(s.CursorVisible()) << c.key;
    // The held standard-error text comes out on the restored screen.
    EXPECT_TRUE(s.WaitForText("held until the end")) << s.ScreenDump();
    EXPECT_FALSE(s.ScreenContains("TORVeX screen demo"));
  }
}

TEST(HostTerminal, UnderFaketimeTheEscapeDelayStillSeparatesKeys) {
  PtyOptions o = Demo({"--keys", "0"});
  o.faketime = "+0 x50";
  PtySession s(o);
  ASSERT_TRUE(s.WaitForText("Press a key")) << s.ScreenDump();
  s.SendKey("Esc");
  EXPECT_TRUE(s.WaitForText(KeyLine(1, 0x011B, 0)));
  s.SendKey("Alt-q");
  EXPECT_TRUE(s.WaitForText(KeyLine(2, 0x1000, 0x08)));
}

// The demo ended by sig: its exit code, and the sysop's terminal as it was before the door.
void ExpectDiedOfAndRestored(PtySession& s, int sig) {
  EXPECT_EQ(s.WaitForExit(), 128 + sig);
  EXPECT_TRUE(s.ModeRestored()) << sig;
  EXPECT_FALSE(s.AltScreen()) << sig;
  EXPECT_TRUE(s.CursorVisible()) << sig;
}

TEST(HostTerminal, TerminationSignalsEndThroughTheExitChainAndRestore) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    PtySession s(Demo({"--echo", "after the signal"}));
    ASSERT_TRUE(s.WaitForText("Press a key")) << sig;
    s.Signal(sig);
    ExpectDiedOfAndRestored(s, sig);
    EXPECT_TRUE(s.WaitForText("after the signal")) << sig;
  }
}

TEST(HostTerminal, CrashRestoresTheTerminalAndDiesOfTheSignal) {
  PtySession s(Demo({"--keys", "0"}));
  ASSERT_TRUE(s.WaitForText("Press a key"));
  s.SendKeys("c");
  ExpectDiedOfAndRestored(s, SIGSEGV);
}

// A signal that kills at its default action and that nothing in the door takes (a kill -QUIT,
// the BBS's CPU limit, a stray user signal or alarm): the terminal comes back as for a crash.
TEST(HostTerminal, OtherFatalSignalsRestoreTheTerminalAndDieOfTheSignal) {
  for (int sig : {SIGQUIT, SIGXCPU, SIGUSR1, SIGALRM}) {
    PtySession s(Demo({"--keys", "0"}));
    ASSERT_TRUE(s.WaitForText("Press a key")) << sig;
    s.Signal(sig);
    ExpectDiedOfAndRestored(s, sig);
  }
}

// The process state letter of /proc/PID/stat ('T' stopped).
char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = all.rfind(')');
  return close != std::string::npos && close + 2 < all.size() ? all[close + 2] : '?';
}

// Stopped (a kill -STOP, or SIGTSTP) and continued, as a job-control shell does with it: the
// shell meanwhile writes its prompt and puts the tty back in its own modes, and on fg the door
// takes its modes and redraws its whole screen again.
TEST(HostTerminal, AStopAndContinueGetsTheModesAndTheScreenBack) {
  for (int stop : {SIGSTOP, SIGTSTP}) {
    PtySession s(Demo());
    ASSERT_TRUE(s.WaitForText("Press a key")) << stop;
    const std::string colours = s.ScreenText(2);
    const std::size_t before = s.Output().size();
    s.Signal(stop);
    // A process of an orphaned group (this one, the leader of its own session) is not stopped
    // by SIGTSTP: the door hands the terminal back and takes it again at once, redrawing.
    if (stop == SIGSTOP) {
      ASSERT_TRUE(s.WaitUntil([&] { return ProcessState(s.pid()) == 'T'; })) << stop;
    } else {
      ASSERT_TRUE(s.WaitUntil([&] {
        const std::size_t left = s.Output().find("\x1b[?1049l", before);
        return left != std::string::npos &&
               s.Output().find("Press a key", left) != std::string::npos;
      })) << stop;
    }
    // The shell's turn: its modes and its lines on the screen.
    const int tty = ::open(("/proc/" + std::to_string(s.pid()) + "/fd/0").c_str(), O_RDWR);
    ASSERT_GE(tty, 0);
    ASSERT_EQ(::tcsetattr(tty, TCSANOW, &s.InitialMode()), 0);
    const std::string shell = "\x1b[H\x1b[2J[1]+  Stopped    screen_demo\r\n$ fg\r\n";
    ASSERT_EQ(::write(tty, shell.data(), shell.size()), static_cast<ssize_t>(shell.size()));
    ::close(tty);
    ASSERT_TRUE(s.WaitForText("$ fg")) << stop << "\n" << s.ScreenDump();
    s.Signal(SIGCONT);
    EXPECT_TRUE(s.WaitUntil([&] {
      s.Pump();
      return s.ScreenContains("Press a key") && !s.ScreenContains("$ fg");
    })) << stop
        << "\n"
        << s.ScreenDump();
    EXPECT_EQ(s.ScreenText(2), colours) << s.ScreenDump();
    EXPECT_EQ(s.CellColour(2, 10 + 9).fg, 9) << stop;
    EXPECT_TRUE(s.WaitUntil([&] { return (s.Mode().c_lflag & (ICANON | ECHO | ISIG)) == 0; }))
        << stop;
    EXPECT_TRUE(s.AltScreen()) << stop;
    s.SendKeys("q");
    EXPECT_EQ(s.WaitForExit(), 'q') << stop;
    EXPECT_TRUE(s.ModeRestored()) << stop;
  }
}

TEST(HostTerminal, SmallTerminalShowsANoticeUntilItIsLargeEnough) {
  PtyOptions o = Demo();
  o.rows = 20;
  o.cols = 60;
  PtySession s(o);
  ASSERT_TRUE(s.WaitForText("needs a terminal of 80x25")) << s.ScreenDump();
  // The notice may reach the pty in more than one write.
  EXPECT_TRUE(s.WaitForText("This one is 60x20")) << s.ScreenDump();
  EXPECT_FALSE(s.ScreenContains("TORVeX screen demo"));
  EXPECT_FALSE(s.CursorVisible());

  s.Resize(25, 80);
  ASSERT_TRUE(s.WaitForText("Press a key")) << s.ScreenDump();  // drawn after rows 0-13
  EXPECT_FALSE(s.ScreenContains("needs a terminal"));
  EXPECT_EQ(s.CellColour(2, 10 + 9).fg, 9);
  EXPECT_TRUE(s.WaitUntil([&] { return s.CursorVisible(); }));

  s.Resize(24, 80);  // one row short again
  EXPECT_TRUE(s.WaitForText("This one is 80x24")) << s.ScreenDump();
}

TEST(HostTerminal, ChildProgramGetsTheShellsTerminalAndTheScreenComesBack) {
  PtyOptions o = Demo({"--keys", "0"});
  o.env = {"SCREEN_DEMO_CHILD=printf 'CHILD RUNS\\n'; read line; printf 'CHILD GOT %s\\n' $line"};
  PtySession s(o);
  ASSERT_TRUE(s.WaitForText("Press a key"));
  s.SendKeys("s");
  ASSERT_TRUE(s.WaitForText("CHILD RUNS")) << s.ScreenDump();
  EXPECT_FALSE(s.AltScreen());
  EXPECT_TRUE(s.ModeRestored());  // canonical with echo, as the shell had it
  s.SendKeys("abc\r");
  ASSERT_TRUE(s.WaitUntil([&] { return s.AltScreen(); })) << s.ScreenDump();
  ASSERT_TRUE(s.WaitForText(KeyLine(1, 0x1F73, 0))) << s.ScreenDump();
  EXPECT_TRUE(s.ScreenContains("TORVeX screen demo"));
  EXPECT_EQ(s.Mode().c_lflag & (ICANON | ECHO), 0u);
  // Keys reach the door again, not the shell.
  s.SendKey("F2");
  EXPECT_TRUE(s.WaitForText(KeyLine(2, 0x3C00, 0))) << s.ScreenDump();
  EXPECT_NE(s.Output().find("CHILD GOT abc"), std::string::npos);
}

TEST(HostTerminal, BellRingsTheTerminal) {
  PtySession s(Demo({"--keys", "0"}));
  ASSERT_TRUE(s.WaitForText("Press a key"));
  s.SendKeys("b");
  EXPECT_TRUE(s.WaitUntil([&] { return s.Bells() > 0; }));
}

TEST(HostTerminal, WithoutATerminalNothingIsDrawnAndTextGoesStraightOut) {
  PtyOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", "exec " + kDemo + " --echo 'straight to stderr' < /dev/null"};
  PtySession s(o);
  ASSERT_TRUE(s.WaitForText("straight to stderr")) << s.ScreenDump();
  s.SendKey("F1");  // nobody reads the terminal
  s.Pump(100ms);
  s.Signal(SIGTERM);
  EXPECT_EQ(s.WaitForExit(), 128 + SIGTERM);
  EXPECT_EQ(s.Output().find("\x1b["), std::string::npos) << "no escape sequence was written";
  EXPECT_TRUE(s.ModeRestored());
}

}  // namespace
}  // namespace torvex::test

namespace torvex::test {
namespace {

// Eight-colour terminals draw the bright colours bold, which they brighten: dark grey among
// them, which must never come out blank.
TEST(HostTerminal, EightColourTerminalsDrawBrightColoursBold) {
  for (const char* type : {"xterm", "linux", "screen"}) {
    PtyOptions o = Demo();
    o.term = type;
    PtySession s(o);
    ASSERT_TRUE(s.WaitForText("Press a key")) << type << "\n" << s.ScreenDump();
    for (int i = 1; i < 16; ++i) {
      EXPECT_EQ(s.CellChar(2, 10 + i), U'X') << type << " colour " << i;
      CellLook look = s.CellColour(2, 10 + i);
      EXPECT_EQ(look.fg, i) << type << " colour " << i;
      EXPECT_EQ(look.bold, i >= 8) << type << " colour " << i;
    }
    EXPECT_EQ(s.CellChar(2, 10), U' ') << type << ": black on black shows nothing";
    // The bright forms on a background: white on each.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s.CellChar(3, 10 + i), U'Y') << type << " back " << i;
  }
  // A terminal of no colours at all draws the bright ones bold too, dark grey included.
  PtyOptions o = Demo();
  o.term = "vt100";
  PtySession s(o);
  ASSERT_TRUE(s.WaitForText("Press a key")) << s.ScreenDump();
  for (int i = 1; i < 16; ++i) {
    EXPECT_EQ(s.CellChar(2, 10 + i), U'X') << "vt100 colour " << i;
    EXPECT_EQ(s.CellColour(2, 10 + i).bold, i >= 8) << "vt100 colour " << i;
  }
}

// A TERM that is missing, unknown or of no use for a full screen: the sysop is told on standard
// error, and the screen is drawn as for a plain ANSI colour terminal, where keys work.
TEST(HostTerminal, MissingOrUnknownTermFallsBackToAPlainColourTerminalAndSaysSo) {
  struct Case {
    const char* name;
    const char* setup;  // shell words before the program runs
    const char* said;
  };
  const Case cases[] = {
      {"unset", "unset TERM;", "TORVeX: TERM is not set; the screen is drawn for \"xterm\".\n"},
      {"unknown", "TERM=no-such-terminal;",
       "TORVeX: the terminal type \"no-such-terminal\" cannot be used; the screen is drawn for "
       "\"xterm\".\n"},
      {"dumb", "TERM=dumb;",
       "TORVeX: the terminal type \"dumb\" cannot be used; the screen is drawn for \"xterm\".\n"},
  };
  for (const Case& c : cases) {
    char tmpl[] = "/tmp/torvex-term-XXXXXX";
    int fd = ::mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ::close(fd);
    PtyOptions o;
    o.program = "/bin/sh";
    o.args = {"-c", std::string(c.setup) + " exec \"$0\" --keys 1 2>'" + tmpl + "'", kDemo};
    PtySession s(o);
    ASSERT_TRUE(s.WaitForText("Press a key")) << c.name << "\n" << s.ScreenDump();
    EXPECT_EQ(s.ScreenText(2), "Colours:   XXXXXXXXXXXXXXX") << c.name;
    EXPECT_EQ(s.CellColour(2, 10 + 4).fg, 4) << c.name;
    s.SendKeys("a");
    EXPECT_EQ(s.WaitForExit(), 'a') << c.name;
    std::FILE* f = std::fopen(tmpl, "r");
    std::string said;
    for (int ch; f && (ch = std::fgetc(f)) != EOF;) said.push_back(static_cast<char>(ch));
    if (f) std::fclose(f);
    ::unlink(tmpl);
    EXPECT_EQ(said, c.said) << c.name;
  }
}

}  // namespace
}  // namespace torvex::test
