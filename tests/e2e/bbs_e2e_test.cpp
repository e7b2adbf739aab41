// SPDX-License-Identifier: MIT
// The door under a Linux BBS: tests/bbs/test_bbs takes the caller on a TCP port, writes its
// drop file (DOOR32.SYS with the socket's number, DOOR.SYS or DORINFO1.DEF with the socket as
// COM1's fd: line, or DOOR.SYS for a door on standard input and output), starts the real door
// on the sysop's terminal with the socket inherited, and checks afterwards that the socket is
// still its own. The callers are real: a raw socket (CP437 or UTF-8 terminal, libvterm) and
// Debian's inetutils telnet inside tmux.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/file_fixtures.h"
#include "support/pty_session.h"
#include "support/socket_caller.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
using test::Caller;
using test::CallerScreen;
using test::PtyOptions;
using test::PtySession;
using testing::Slurp;

const std::string kTestBbs = TORVEX_TEST_BBS;
const std::string kOneliner = TORVEX_DOOR_ONELINER;
constexpr std::string_view kPrompt = "Add a new line to oneliner";
constexpr std::string_view kFarewell = "Thanks for reading the wall";
constexpr std::string_view kBack = "Welcome back to Test BBS";

class BbsE2e : public ::testing::Test {
 protected:
  // test_bbs on the sysop's terminal, the door under it.
  void StartBbs(const std::string& format, int node = 1, bool telnet = true,
                std::vector<std::string> door_args = {}) {
    PtyOptions o;
    o.program = kTestBbs;
    o.args = {"--format=" + format, "--dir=" + dir_.path(), "--log=" + Log(),
              "--node=" + std::to_string(node)};
    if (!telnet) o.args.push_back("--no-telnet");
    o.args.push_back("--");
    o.args.push_back(kOneliner);
    o.args.insert(o.args.end(), door_args.begin(), door_args.end());
    o.cwd = dir_.path();
    o.env = {"PCEXPRESS=" + dir_.path()};
    bbs_ = std::make_unique<PtySession>(o);
    ASSERT_TRUE(bbs_->started());
  }
  std::string Log() { return dir_ / "bbs.log"; }
  bool LogSays(std::string_view what, std::chrono::milliseconds timeout = 10s) {
    return bbs_->WaitUntil([&] { return Slurp(Log()).find(what) != std::string::npos; }, timeout);
  }
  int Port() {
    if (!LogSays("port ")) return -1;
    std::string log = Slurp(Log());
    return std::stoi(log.substr(log.find("port ") + 5));
  }
  std::string Store() { return Slurp(dir_ / "KRU!TEXT.DAT"); }
  // The door's end as the BBS saw it: the exit code, the caller's socket still open, the drop
  // file as the BBS wrote it (these formats are not written back).
  void ExpectBackAtTheBbs(Caller& caller) {
    EXPECT_TRUE(LogSays("door exited 0")) << Slurp(Log()) << bbs_->ScreenDump();
    EXPECT_TRUE(LogSays("socket open")) << Slurp(Log());
    EXPECT_TRUE(LogSays("drop file unchanged")) << Slurp(Log());
    EXPECT_TRUE(caller.WaitForText(kBack)) << caller.screen.Dump();
    caller.Close();
    EXPECT_EQ(bbs_->WaitForExit(10s), std::optional<int>(0));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "PCEDOOR.DA1")) << "nothing native written";
  }

  testing::TempDir dir_;
  std::unique_ptr<PtySession> bbs_;
};

// A raw socket caller of a BBS that strips telnet itself: the modern terminal's keys edit the
// line (Home and End as VT220 keys, DEL as Backspace, Enter as a lone LF).
TEST_F(BbsE2e, Door32SysSocketCallerAddsALineWithModernKeysAndIsBackAtTheBbs) {
  StartBbs("door32", 1, /*telnet=*/false);
  int port = Port();
  ASSERT_GT(port, 0) << Slurp(Log());
  Caller caller(test::ConnectTo(port));
  ASSERT_TRUE(caller.WaitForText(kPrompt)) << caller.screen.Dump();
  ASSERT_TRUE(bbs_->WaitForText(kPrompt)) << bbs_->ScreenDump();
  bbs_->SendKey("F1");  // the status bar's caller page
  EXPECT_TRUE(bbs_->WaitForText("Joe Caller")) << "the caller of the DOOR32.SYS\n"
                                               << bbs_->ScreenDump();
  caller.Send("y");
  ASSERT_TRUE(caller.WaitForText("Enter text below")) << caller.screen.Dump();
  for (std::string_view key : {"Hello world", "\x1b[1~", "J", "\x1b[4~", "\x7f", "d!", "\x1b[99~",
                               "\x1bOH", "\x1b[3~", "\x1bOF", "\n"}) {
    caller.Send(key);
    caller.Pump(30ms);
  }
  ASSERT_TRUE(caller.WaitForText(kBack)) << caller.screen.Dump();
  EXPECT_NE(Store().find("ello world!\r\n"), std::string::npos) << Store();
  EXPECT_EQ(Store().find("~"), std::string::npos) << "no sequence typed into the line";
  ExpectBackAtTheBbs(caller);
}

// The same BBS for the other formats, the door on standard input and output (named by the
// BBS's line, or by a DOOR32.SYS without a handle), and node 37: the
// caller adds a line (or, on node 37, only reads the wall) and is back at the BBS.
TEST_F(BbsE2e, EachFormatAndAStdioDoorServeTheCallerAndLeaveTheSocketToTheBbs) {
  struct Case {
    const char* format;
    int node;
    bool adds_a_line;
  };
  for (const Case& c : {Case{"doorsys", 1, true}, Case{"dorinfo", 1, true}, Case{"stdio", 1, true},
                        Case{"door32-stdio", 2, true}, Case{"door32", 37, false}}) {
    SCOPED_TRACE(std::string(c.format) + " node " + std::to_string(c.node));
    std::filesystem::remove(Log());
    StartBbs(c.format, c.node);
    int port = Port();
    ASSERT_GT(port, 0) << Slurp(Log());
    Caller caller(test::ConnectTo(port));
    ASSERT_TRUE(caller.WaitForText(kPrompt)) << caller.screen.Dump() << bbs_->ScreenDump();
    const std::string line = std::string("Via ") + c.format + " on node " + std::to_string(c.node);
    if (c.adds_a_line) {
      caller.Send("y");
      ASSERT_TRUE(caller.WaitForText("Enter text below")) << caller.screen.Dump();
      caller.Send(line + "\r");
    } else {
      caller.Send("n");
      EXPECT_TRUE(caller.WaitForText(kFarewell)) << caller.screen.Dump();
    }
    ExpectBackAtTheBbs(caller);
    EXPECT_EQ(Store().find(line + "\r\n") != std::string::npos, c.adds_a_line) << Store();
    EXPECT_FALSE(std::filesystem::exists(dir_ / ("PCEDOOR.DA" + std::to_string(c.node))));
  }
}

// A caller whose terminal speaks UTF-8: found by the probe at connect, shown the logo's box
// characters and the wall as the sysop sees them, and typing UTF-8 that is stored as CP437.
TEST_F(BbsE2e, Utf8CallerSeesTheBoxCharactersAndTypesUtf8StoredAsCp437) {
  // A wall whose newest line has box characters and umlauts, as CP437 stores them.
  std::string wall;
  for (int i = 0; i < 13; ++i) wall += "line " + std::to_string(i) + "\r\n";
  wall +=
      "\xC9\xCD\xCD\xBB Gr\x81\xE1"
      "e \xB0\xB1\xB2\xDB\r\n";
  testing::WriteBytes(dir_ / "KRU!TEXT.DAT", std::vector<std::uint8_t>(wall.begin(), wall.end()));
  StartBbs("door32", 1, /*telnet=*/false);
  int port = Port();
  ASSERT_GT(port, 0) << Slurp(Log());
  Caller caller(test::ConnectTo(port), CallerScreen::Charset::kUtf8);
  ASSERT_TRUE(caller.WaitForText(kPrompt)) << caller.screen.Dump();
  ASSERT_TRUE(bbs_->WaitForText(kPrompt)) << bbs_->ScreenDump();
  caller.Pump(150ms);
  bbs_->Pump(150ms);
  // Row by row, cell by cell, from the caller's top row to the prompt's.
  int caller_row = -1, sysop_row = -1;
  for (int r = 0; r < 25; ++r) {
    if (caller.screen.Text(r).find(kPrompt) != std::string::npos) caller_row = r;
    if (bbs_->ScreenText(r).find(kPrompt) != std::string::npos) sysop_row = r;
  }
  ASSERT_GE(caller_row, 0);
  ASSERT_GE(sysop_row, caller_row);
  int box = 0;
  for (int r = 0; r <= caller_row; ++r)
    for (int col = 0; col < 80; ++col) {
      char32_t want = bbs_->CellChar(r + sysop_row - caller_row, col);
      EXPECT_EQ(caller.screen.Char(r, col), want) << "row " << r << " column " << col;
      if (want >= 0x80) ++box;
    }
  EXPECT_TRUE(
      caller.screen.Contains("\u2554\u2550\u2550\u2557 Gr\u00fc\u00dfe \u2591\u2592\u2593\u2588"))
      << caller.screen.Dump();
  EXPECT_TRUE(caller.screen.Contains("\u2229")) << "the logo's last glyph";
  EXPECT_GE(box, 10) << "the glyphs above ASCII, cell by cell\n" << caller.screen.Dump();
  EXPECT_FALSE(caller.screen.Contains("\u00e9")) << "nothing of the probe is left";

  caller.Send("y");
  ASSERT_TRUE(caller.WaitForText("Enter text below")) << caller.screen.Dump();
  caller.Send("Gr\u00fc\u00dfe, \u041f\u0440\u0438\u0432\u0435\u0442");
  ASSERT_TRUE(caller.WaitForText("Gr\u00fc\u00dfe,")) << caller.screen.Dump();
  caller.Send("\r");
  ASSERT_TRUE(caller.WaitForText(kBack)) << caller.screen.Dump();
  std::string store = Store();
  EXPECT_NE(store.find("Gr\x81\xe1"
                       "e, \r\n"),
            std::string::npos)
      << store;
  EXPECT_EQ(store.find("\xd0"), std::string::npos) << "never raw UTF-8";
  ExpectBackAtTheBbs(caller);
}

// tmux runs inetutils telnet as a caller would: tmux's own keys (Home, BSpace, Enter), the
// telnet client's character mode, and tmux answering the door's probe as a UTF-8 terminal.
class TmuxTelnet {
 public:
  explicit TmuxTelnet(int port)
      : socket_("torvex-" + std::to_string(::getpid()) + "-" + std::to_string(port)) {
    Tmux("-f /dev/null new-session -d -x 80 -y 25 'telnet 127.0.0.1 " + std::to_string(port) + "'");
  }
  ~TmuxTelnet() { Tmux("kill-server"); }
  int Tmux(const std::string& args) {
    return std::system(
        ("LANG=C.UTF-8 tmux -u -L " + socket_ + " " + args + " >/dev/null 2>&1").c_str());
  }
  std::string Pane() {
    std::string out = "/tmp/" + socket_ + ".pane";
    if (std::system(
            ("LANG=C.UTF-8 tmux -u -L " + socket_ + " capture-pane -p > " + out + " 2>/dev/null")
                .c_str()) != 0)
      return {};
    std::string text = Slurp(out);
    std::filesystem::remove(out);
    return text;
  }
  bool WaitFor(std::string_view text, std::chrono::milliseconds timeout = 10s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (Pane().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= end) return false;
      ::poll(nullptr, 0, 50);
    }
    return true;
  }
  void Keys(const std::string& keys) { Tmux("send-keys " + keys); }

 private:
  std::string socket_;
};

TEST_F(BbsE2e, TelnetInTmuxUsesTheOnelinerOverDoor32SysAndIsBackAtTheBbs) {
  StartBbs("door32");
  int port = Port();
  ASSERT_GT(port, 0) << Slurp(Log());
  TmuxTelnet telnet(port);
  ASSERT_TRUE(telnet.WaitFor(std::string(kPrompt))) << telnet.Pane() << bbs_->ScreenDump();
  // tmux is a UTF-8 terminal: the door found that out and sends the logo's glyphs as UTF-8.
  EXPECT_TRUE(telnet.WaitFor("\u2229")) << telnet.Pane();
  telnet.Keys("y");
  ASSERT_TRUE(telnet.WaitFor("Enter text below")) << telnet.Pane();
  telnet.Keys("'Hello world'");
  ASSERT_TRUE(telnet.WaitFor("Hello world")) << telnet.Pane();
  telnet.Keys("Home J End BSpace d !");
  ASSERT_TRUE(telnet.WaitFor("Jello world!")) << telnet.Pane();
  telnet.Keys("Enter");
  ASSERT_TRUE(telnet.WaitFor(std::string(kBack))) << telnet.Pane();
  EXPECT_NE(Store().find("Jello world!\r\n"), std::string::npos) << Store();
  EXPECT_TRUE(LogSays("door exited 0")) << Slurp(Log());
  EXPECT_TRUE(LogSays("socket open")) << Slurp(Log());
  telnet.Tmux("kill-server");
  EXPECT_EQ(bbs_->WaitForExit(15s), std::optional<int>(0));
}

// A BBS that runs its doors on a pseudo-terminal of its own (ENiGMA's node-pty, a forkpty) with
// a DOOR32.SYS that puts the caller on standard input and output: the terminal is the caller's,
// so the sysop's screen stays in memory and the caller sees the door alone. With -L the session
// is local and the terminal the sysop's.
TEST(Door32StdioE2e, HandleOnTheDoorsOwnPtyGivesTheCallerTheDoorAndNotTheSysopsScreen) {
  struct Case {
    const char* what;
    const char* comm_type;
    const char* handle;
    bool local;  // -L given
  };
  const Case cases[] = {
      {"ENiGMA, no handle", "2", "-1", false},
      {"Mystic on Unix, handle 1", "2", "1", false},
      {"serial, handle 0", "1", "0", false},
      {"-L", "2", "-1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const std::string drop =
        std::string(c.comm_type) + "\r\n" + c.handle +
        "\r\n38400\r\nENiGMA\r\n1\r\nJoe Caller\r\njoe\r\n100\r\n30\r\n1\r\n1\r\n";
    testing::WriteBytes(dir / "door32.sys", std::vector<std::uint8_t>(drop.begin(), drop.end()));
    PtyOptions o;
    o.program = kOneliner;
    o.args = {"--drop=" + dir / "door32.sys", "-N1"};
    if (c.local) o.args.push_back("-L");
    o.cwd = dir.path();
    o.env = {"PCEXPRESS=" + dir.path()};
    PtySession door(o);
    ASSERT_TRUE(door.started());
    ASSERT_TRUE(door.WaitForText(kPrompt, 10s)) << door.ScreenDump();
    door.SendKeys("n");
    EXPECT_EQ(door.WaitForExit(10s), std::optional<int>(0)) << door.ScreenDump();
    EXPECT_TRUE(door.ModeRestored()) << "the terminal's modes as the BBS set them";
    const bool sysop_screen = door.Output().find("\x1b[?1049h") != std::string::npos;
    EXPECT_EQ(sysop_screen, c.local) << "the alternate screen of the sysop's terminal";
    if (!c.local) {
      EXPECT_EQ(door.Output().find("TORVeX Oneliner 1.0"), std::string::npos)
          << "nothing of the sysop's status bar";
      EXPECT_NE(door.Output().find(kFarewell), std::string::npos) << door.Output();
    }
  }
}

// The same pseudo-terminal is the door's standard error too (node-pty and forkpty give all three
// descriptors): the idle end's reason line, meant for the BBS's log, must not reach the caller a
// second time in the middle of his screen. The end is the door's own: exit code 0.
TEST(Door32StdioE2e, CallerOnStandardErrorTooSeesTheIdleEndOnce) {
  testing::TempDir dir;
  const std::string drop =
      "2\r\n-1\r\n38400\r\nENiGMA\r\n1\r\nJoe Caller\r\njoe\r\n100\r\n30\r\n1\r\n1\r\n";
  testing::WriteBytes(dir / "door32.sys", std::vector<std::uint8_t>(drop.begin(), drop.end()));
  PtyOptions o;
  o.program = kOneliner;
  o.args = {"--drop=" + dir / "door32.sys", "-N1"};
  o.cwd = dir.path();
  o.env = {"PCEXPRESS=" + dir.path()};
  o.faketime = "+0 x60";
  PtySession door(o);
  ASSERT_TRUE(door.started());
  ASSERT_TRUE(door.WaitForText(kPrompt, 10s)) << door.ScreenDump();
  EXPECT_EQ(door.WaitForExit(30s), std::optional<int>(0)) << door.ScreenDump();
  const std::string& out = door.Output();
  constexpr std::string_view kReason = "Inactivity occured at";
  const std::size_t first = out.find(kReason);
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_EQ(out.find(kReason, first + 1), std::string::npos) << "once only\n" << out;
}

// A DOOR32.SYS handle on a low number the BBS did not hand over must not find one of the door's
// own descriptors there: a DOS-era BBS's serial handle 3 is COM3 (its line as the sysop set it),
// and a socket handle 3 that is not open is a port that cannot be opened.
TEST(Door32HandleE2e, LowHandleNotHandedOverIsNeverOneOfTheDoorsOwnDescriptors) {
  testing::TempDir dir;
  const int port = test::FreePort();
  struct Case {
    const char* what;
    const char* comm_type;
    std::optional<int> code;  // nothing: the caller on COM3 is served
  };
  for (const Case& c : {Case{"serial COM3", "1", std::nullopt}, Case{"socket 3", "2", 202}}) {
    SCOPED_TRACE(c.what);
    const std::string drop =
        std::string(c.comm_type) +
        "\r\n3\r\n38400\r\nBBS\r\n1\r\nJoe Caller\r\njoe\r\n100\r\n30\r\n1\r\n1\r\n";
    testing::WriteBytes(dir / "door32.sys", std::vector<std::uint8_t>(drop.begin(), drop.end()));
    PtyOptions o;
    // Descriptor 3 closed, whatever the test runner left open on it.
    o.program = "/bin/sh";
    o.args = {"-c", "exec 3<&-; exec \"$0\" \"$@\"", kOneliner, "--drop=" + dir / "door32.sys"};
    o.cwd = dir.path();
    o.env = {"PCEXPRESS=" + dir.path(), "TORVEX_COM3=tcp-listen:127.0.0.1:" + std::to_string(port)};
    PtySession door(o);
    ASSERT_TRUE(door.started());
    if (c.code) {
      EXPECT_EQ(door.WaitForExit(10s), c.code) << door.ScreenDump();
      EXPECT_NE(door.Output().find("Failed to open port..."), std::string::npos) << door.Output();
      continue;
    }
    ASSERT_TRUE(test::WaitForListener(port)) << door.ScreenDump();
    Caller caller(test::ConnectTo(port));
    ASSERT_TRUE(caller.WaitForText(kPrompt)) << caller.screen.Dump() << door.ScreenDump();
    caller.Send("n");
    EXPECT_TRUE(caller.WaitForText(kFarewell)) << caller.screen.Dump();
    EXPECT_EQ(door.WaitForExit(10s), std::optional<int>(0)) << door.ScreenDump();
  }
}

// A drop file named on the command line that cannot be used: the reason on both screens, its
// own exit code, nothing written.
TEST(NamedDropFileE2e, MissingUnreadableOrMalformedEndsWithTheReasonAndCode97) {
  testing::TempDir dir, logs;
  testing::WriteBytes(dir / "door32.sys", {'x', '\r', '\n'});
  testing::WriteBytes(dir / "locked.sys", {'2', '\r', '\n'});
  ::chmod((dir / "locked.sys").c_str(), 0);
  std::filesystem::create_directory(dir / "adir");
  struct Case {
    std::string file;
    std::string reason;
    bool root_reads;  // root reads a file of mode 0 anyway
  };
  const Case cases[] = {
      {"missing.sys", "No such file or directory", false},
      {"door32.sys", "DOOR32.SYS has 1 lines, at least 9 are needed", false},
      {"locked.sys", "Permission denied", true},
      {"adir", "Is a directory", false},
  };
  for (const auto& c : cases) {
    if (c.root_reads && ::geteuid() == 0) continue;
    SCOPED_TRACE(c.file);
    std::string log = logs.path() + "/stderr.txt";
    PtyOptions o;
    o.program = "/bin/sh";
    o.args = {"-c", "exec \"$0\" \"$@\" 2>" + log, kOneliner, "--drop=" + dir / c.file};
    o.cwd = dir.path();
    o.env = {"PCEXPRESS=" + dir.path()};
    auto before = std::filesystem::directory_iterator(dir.path());
    std::size_t files_before = std::distance(before, std::filesystem::directory_iterator());
    PtySession door(o);
    EXPECT_EQ(door.WaitForExit(10s), std::optional<int>(97)) << door.ScreenDump();
    std::string message = "cannot use the drop file " + dir / c.file + ": " + c.reason;
    EXPECT_NE(Slurp(log).find(message), std::string::npos) << Slurp(log);
    EXPECT_NE(door.Output().find("cannot use the drop file"), std::string::npos)
        << door.ScreenDump();
    EXPECT_FALSE(std::filesystem::exists(dir / "KRU!TEXT.DAT")) << "the door never ran";
    auto after = std::filesystem::directory_iterator(dir.path());
    EXPECT_EQ(std::distance(after, std::filesystem::directory_iterator()), files_before)
        << "nothing written";
  }
}

}  // namespace
}  // namespace torvex
