// SPDX-License-Identifier: MIT
// A remote caller uses the oneliner: the real door under a pseudo-terminal (the sysop's
// terminal), its COM1 wired by TORVEX_COM1 to a real line, a real caller on the other end
// (Debian's telnet, a terminal program on a pty, a socket the BBS hands over, standard input
// and output), and the BBS's files in a temporary directory written by mkdrop.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/session/drop_files.h"
#include "kit/session/session.h"
#include "platform/host/cp437.h"
#include "support/caller_screen.h"
#include "support/door_home.h"
#include "support/file_fixtures.h"
#include "support/pty_session.h"
#include "support/socket_caller.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
using test::CallerScreen;
using test::PtyOptions;
using test::PtySession;

const std::string kTools = TORVEX_TOOL_DIR;
const std::string kOneliner = TORVEX_DOOR_ONELINER;
constexpr std::string_view kPrompt = "Add a new line to oneliner";
constexpr std::string_view kNoCarrier = "No carrier..., Exiting with error level 99.";

using test::Caller;
using test::ConnectTo;
using test::FreePort;
using test::WaitForListener;
using test::WriteAll;

// The BBS's side: its home directory with the node's drop and configuration files, the store,
// and the door started on the sysop's terminal.
class RemoteSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(test::WriteRemoteDrop(dir_.path(), "--fill 0xA5"));
    drop_before_ = testing::ReadBytes(dir_ / "PCEDOOR.DA1");
    ASSERT_EQ(drop_before_.size(), 1704u);
  }

  std::unique_ptr<PtySession> StartDoor(const std::string& com1,
                                        std::vector<std::string> extra_env = {},
                                        std::string faketime = "") {
    return test::StartRemoteOneliner(dir_.path(), com1, std::move(extra_env), std::move(faketime));
  }

  // The caller's screen and the sysop's window (below the sysop's own two top rows), cell by
  // cell from the caller's top row to the prompt's: the same glyphs in the same colours.
  void ExpectSameScreens(const CallerScreen& caller, const PtySession& sysop,
                         std::string_view last = kPrompt) {
    int caller_row = -1, sysop_row = -1;
    for (int r = 0; r < 25; ++r) {
      if (caller.Text(r).find(last) != std::string::npos) caller_row = r;
      if (sysop.ScreenText(r).find(last) != std::string::npos) sysop_row = r;
    }
    ASSERT_GE(caller_row, 0) << caller.Dump();
    ASSERT_GE(sysop_row, caller_row) << sysop.ScreenDump();
    const int offset = sysop_row - caller_row;
    int mismatches = 0;
    for (int r = 0; r <= caller_row; ++r) {
      EXPECT_EQ(caller.Text(r), sysop.ScreenText(r + offset)) << "caller row " << r;
      for (int c = 0; c < 80; ++c) {
        test::CellLook want = sysop.CellColour(r + offset, c);
        test::CellLook got = caller.Colour(r, c);
        bool blank = caller.Char(r, c) == U' ';
        // A blank shows no foreground.
        if ((blank || got.fg == want.fg) && got.bg == want.bg && got.blink == want.blink) continue;
        if (++mismatches <= 5)
          ADD_FAILURE() << "caller row " << r << " column " << c << ": caller fg " << got.fg
                        << " bg " << got.bg << ", sysop fg " << want.fg << " bg " << want.bg;
      }
    }
    EXPECT_EQ(mismatches, 0) << "caller:\n" << caller.Dump() << "sysop:\n" << sysop.ScreenDump();
  }

  DropFileRecord DropAfter() {
    DropFileRecord r;
    auto bytes = testing::ReadBytes(dir_ / "PCEDOOR.DA1");
    EXPECT_EQ(bytes.size(), 1704u);
    std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), 1704), r.bytes().begin());
    return r;
  }
  // The drop file came back with the minutes left and every other byte as the BBS wrote it.
  void ExpectDropWrittenBack(int min_left, int max_left) {
    auto after = testing::ReadBytes(dir_ / "PCEDOOR.DA1");
    ASSERT_EQ(after.size(), drop_before_.size());
    DropFileRecord r = DropAfter();
    EXPECT_GE(r.TimeLeft(), min_left);
    EXPECT_LE(r.TimeLeft(), max_left);
    DropFileRecord before;
    std::copy(drop_before_.begin(), drop_before_.end(), before.bytes().begin());
    before.SetTimeLeft(r.TimeLeft());
    EXPECT_TRUE(std::equal(after.begin(), after.end(), before.bytes().begin()))
        << "bytes other than TimeLeft changed";
  }
  // The door's end as the BBS sees it: the exit code, and "No carrier..." on the sysop's
  // terminal for a carrier loss.
  void ExpectCarrierLossEnd(PtySession& door) {
    EXPECT_EQ(door.WaitForExit(10s), std::optional<int>(99));
    EXPECT_NE(door.Output().find(kNoCarrier), std::string::npos) << door.ScreenDump();
    ExpectDropWrittenBack(44, 45);
  }
  std::string Store() { return testing::Slurp(dir_ / "KRU!TEXT.DAT"); }

  // Both see the same screen at the prompt; the caller adds a line; the door stores it, ends
  // with 0 and writes the drop file back.
  void SameScreensThenAddALine(Caller& caller, PtySession& door, std::chrono::milliseconds settle);

  testing::TempDir dir_;
  std::vector<std::uint8_t> drop_before_;
};

// Typing at the caller's end: a line with the caller's cursor keys, then Enter.
void TypeLine(Caller& caller) {
  caller.Send("y");
  ASSERT_TRUE(caller.WaitForText("Enter text below")) << caller.screen.Dump();
  // Overwrite mode: Home and J make "Jello", End goes back to the end, Left and Right move.
  for (std::string_view key :
       {"Hello world", "\x1b[H", "J", "\x1b[K", "\x1b[D", "\x1b[D", "\x1b[C", "\x1b[C", "!"}) {
    caller.Send(key);
    caller.Pump(30ms);
  }
  ASSERT_TRUE(caller.WaitForText("Jello world!")) << caller.screen.Dump();
  caller.Send("\r");
}

void RemoteSessionTest::SameScreensThenAddALine(Caller& caller, PtySession& door,
                                                std::chrono::milliseconds settle) {
  ASSERT_TRUE(caller.WaitForText(kPrompt)) << caller.screen.Dump();
  ASSERT_TRUE(door.WaitForText(kPrompt)) << door.ScreenDump();
  caller.Pump(settle);
  door.Pump(settle);
  ExpectSameScreens(caller.screen, door);

  TypeLine(caller);
  EXPECT_EQ(door.WaitForExit(10s), std::optional<int>(0)) << door.ScreenDump();
  EXPECT_NE(Store().find("Jello world!\r\n"), std::string::npos) << Store();
  ExpectDropWrittenBack(44, 45);
}

TEST_F(RemoteSessionTest, TelnetCallerSeesTheSysopsScreenAndAddsALine) {
  int port = FreePort();
  auto door = StartDoor("tcp-listen:127.0.0.1:" + std::to_string(port) + ",telnet");
  ASSERT_TRUE(WaitForListener(port));
  int master = -1;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  pid_t telnet = forkpty(&master, nullptr, nullptr, &ws);
  ASSERT_GE(telnet, 0);
  if (telnet == 0) {
    setenv("TERM", "ansi", 1);
    execlp("telnet", "telnet", "127.0.0.1", std::to_string(port).c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  Caller caller(master);
  SameScreensThenAddALine(caller, *door, 150ms);
  // The door listened for this caller itself, so its end closes the connection.
  EXPECT_TRUE(caller.WaitForEnd());
  kill(telnet, SIGKILL);
  waitpid(telnet, nullptr, 0);
}

// A terminal program on the pty the door links at PATH, scripted here.
TEST_F(RemoteSessionTest, PtyCallerSeesTheSysopsScreenAndAddsALine) {
  std::string link = dir_ / "com1";
  auto door = StartDoor("pty:" + link);
  int fd = test::OpenPtyLine(link);
  ASSERT_GE(fd, 0) << door->ScreenDump();
  Caller caller(fd);
  SameScreensThenAddALine(caller, *door, 100ms);
}

// The BBS hands the caller's socket over as a descriptor and keeps a copy: after the door the
// caller is still connected to the BBS.
TEST_F(RemoteSessionTest, HandedOverSocketStaysUpAfterTheDoor) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  int bbs = fcntl(sv[1], F_DUPFD, 10);  // the descriptor the door inherits (no close-on-exec)
  auto door = StartDoor("fd:" + std::to_string(bbs));
  Caller caller(sv[0]);
  SameScreensThenAddALine(caller, *door, 100ms);

  // Back at the BBS: its copy still reaches the caller, and the caller's keys still reach it.
  close(bbs);
  WriteAll(sv[1], "Welcome back to the BBS");
  ASSERT_TRUE(caller.WaitForText("Welcome back to the BBS")) << caller.screen.Dump();
  EXPECT_FALSE(caller.ended());
  caller.Send("x");
  char c = 0;
  pollfd p{sv[1], POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  EXPECT_EQ(read(sv[1], &c, 1), 1);
  EXPECT_EQ(c, 'x');
  close(sv[1]);
}

// The door's standard input and output are the caller's; the sysop's screen stays in memory.
TEST_F(RemoteSessionTest, StdioCallerAnswersNo) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  int err[2];
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  std::string program = kOneliner;
  std::string home = "PCEXPRESS=" + dir_.path();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(sv[1], 0);
    dup2(sv[1], 1);
    dup2(err[1], 2);
    if (chdir(dir_.path().c_str()) != 0) _exit(126);
    char* argv[] = {program.data(), const_cast<char*>("-N1"), nullptr};
    char* envp[] = {home.data(), const_cast<char*>("TORVEX_COM1=stdio"),
                    const_cast<char*>("TERM=xterm"), nullptr};
    execve(argv[0], argv, envp);
    _exit(127);
  }
  close(sv[1]);
  close(err[1]);
  Caller caller(sv[0]);
  ASSERT_TRUE(caller.WaitForText(kPrompt)) << caller.screen.Dump();
  caller.Send("n");
  EXPECT_TRUE(caller.WaitForText("Thanks for reading the wall")) << caller.screen.Dump();
  EXPECT_TRUE(caller.WaitForEnd());
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Nothing of the sysop's screen went down the caller's line.
  EXPECT_EQ(caller.screen.Received().find("TORVeX Oneliner 1.0"), std::string::npos);
  ExpectDropWrittenBack(44, 45);
  close(err[0]);
}

// A BBS that starts the door in the background, no terminal, with its standard descriptors
// closed, or with standard error a pipe whose reader has gone: the door's "waiting for the
// caller" line must neither land in a file or socket of its own nor kill it; the caller is
// served, the drop file is written back and the exit code is the door's.
TEST_F(RemoteSessionTest, HeadlessDoorWithClosedOrBrokenStandardDescriptorsServesTheCaller) {
  for (const bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "0, 1 and 2 closed" : "standard error a pipe nobody reads");
    ASSERT_NO_FATAL_FAILURE(test::WriteRemoteDrop(dir_.path(), "--fill 0xA5"));
    const std::vector<std::uint8_t> config_before = testing::ReadBytes(dir_ / "EXPRESS.CF1");
    const int port = FreePort();
    std::string program = kOneliner;
    std::string home = "PCEXPRESS=" + dir_.path();
    std::string com1 = "TORVEX_COM1=tcp-listen:127.0.0.1:" + std::to_string(port);
    std::string run_dir = "TORVEX_RUN_DIR=" + dir_ / "run";
    int err[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    close(err[0]);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setsid();
      if (chdir(dir_.path().c_str()) != 0) _exit(126);
      if (closed) {
        close(0), close(1), close(2);
      } else {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0), dup2(null, 1), dup2(err[1], 2);
      }
      signal(SIGPIPE, SIG_DFL);
      char* argv[] = {program.data(), const_cast<char*>("-N1"), nullptr};
      char* envp[] = {home.data(), com1.data(), run_dir.data(), const_cast<char*>("TERM=xterm"),
                      nullptr};
      execve(argv[0], argv, envp);
      _exit(127);
    }
    close(err[1]);
    ASSERT_TRUE(WaitForListener(port));
    Caller caller(ConnectTo(port));
    ASSERT_TRUE(caller.WaitForText(kPrompt)) << caller.screen.Dump();
    caller.Send("n");
    EXPECT_TRUE(caller.WaitForText("Thanks for reading the wall")) << caller.screen.Dump();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ExpectDropWrittenBack(44, 45);
    EXPECT_EQ(testing::ReadBytes(dir_ / "EXPRESS.CF1"), config_before);
  }
}

TEST_F(RemoteSessionTest, CarrierLostAtThePrompt) {
  int port = FreePort();
  auto door = StartDoor("tcp-listen:127.0.0.1:" + std::to_string(port));
  Caller caller(ConnectTo(port));
  ASSERT_TRUE(caller.WaitForText(kPrompt)) << caller.screen.Dump();
  ASSERT_TRUE(door->WaitForText(kPrompt)) << door->ScreenDump();
  std::string store = Store();
  caller.Close();
  ExpectCarrierLossEnd(*door);
  EXPECT_EQ(Store(), store);
}

// The caller is gone before the screen is out: a reset while the door is still printing.
TEST_F(RemoteSessionTest, CarrierLostWhileTheScreenIsGoingOut) {
  int port = FreePort();
  auto door = StartDoor("tcp-listen:127.0.0.1:" + std::to_string(port));
  int fd = ConnectTo(port);
  ASSERT_GE(fd, 0);
  Caller caller(fd);
  ASSERT_TRUE(caller.WaitUntil([&] { return !caller.screen.Received().empty(); }));
  linger abort_close{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_close, sizeof abort_close);
  caller.Close();
  ExpectCarrierLossEnd(*door);
  // The store the door created is whole.
  std::string store = Store();
  EXPECT_EQ(std::count(store.begin(), store.end(), '\n'), 14);
}

TEST_F(RemoteSessionTest, CarrierLostInTheLineEditor) {
  std::string link = dir_ / "com1";
  auto door = StartDoor("pty:" + link);
  int fd = test::OpenPtyLine(link);
  ASSERT_GE(fd, 0);
  Caller caller(fd);
  ASSERT_TRUE(caller.WaitForText(kPrompt)) << caller.screen.Dump();
  std::string store = Store();
  caller.Send("y");
  ASSERT_TRUE(caller.WaitForText("Enter text below")) << caller.screen.Dump();
  // A terminal title sequence from the caller reaches the sysop's terminal only as glyphs.
  caller.Send("\x1b]0;PWNED\x1b\\half a li");
  ASSERT_TRUE(caller.WaitForText("half a li"));
  ASSERT_TRUE(door->WaitForText("]0;PWNED\\half a li")) << door->ScreenDump();
  EXPECT_EQ(door->Output().find("\x1b]0;"), std::string::npos);
  caller.Close();  // the terminal program goes: the pty hangs up
  ExpectCarrierLossEnd(*door);
  EXPECT_EQ(Store(), store) << "nothing half-typed is stored";
}

// 120 s without a key bring the warning, 180 s the hang-up: DTR drops, and the connection ends
// for the caller even though the BBS holds a copy of the socket.
TEST_F(RemoteSessionTest, IdleCallerIsWarnedThenHungUp) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  int bbs = fcntl(sv[1], F_DUPFD, 10);
  auto door = StartDoor("fd:" + std::to_string(bbs), {}, "+0 x50");
  Caller caller(sv[0]);
  ASSERT_TRUE(caller.WaitForText(kPrompt)) << caller.screen.Dump();
  EXPECT_TRUE(caller.WaitForText("Warning: Inactivity timeout in 60 sec.", 20s))
      << caller.screen.Dump();
  EXPECT_TRUE(caller.WaitForText("Inactivity occured at", 20s)) << caller.screen.Dump();
  EXPECT_TRUE(caller.WaitForEnd(20s)) << "the connection must close";
  EXPECT_EQ(door->WaitForExit(20s), std::optional<int>(0));
  ExpectDropWrittenBack(40, 45);
  close(bbs);
  close(sv[1]);
}

TEST_F(RemoteSessionTest, ALineThatCannotBeOpenedFailsThePortOpen) {
  auto door = StartDoor(dir_ / "no-such-device");
  EXPECT_EQ(door->WaitForExit(10s), std::optional<int>(202));
  EXPECT_NE(door->Output().find("Failed to open port..."), std::string::npos) << door->Output();
  EXPECT_NE(door->Output().find("no-such-device"), std::string::npos) << door->Output();
}

}  // namespace
}  // namespace torvex

namespace torvex {
namespace {

// The store held by another program's lock while the caller's line is added: the wait for the
// lock still watches the carrier, and a caller who hangs up meanwhile ends the door as anywhere.
TEST_F(RemoteSessionTest, CarrierLostWhileTheAddWaitsForALock) {
  int port = FreePort();
  auto door = StartDoor("tcp-listen:127.0.0.1:" + std::to_string(port));
  Caller caller(ConnectTo(port));
  ASSERT_TRUE(caller.WaitForText(kPrompt)) << caller.screen.Dump();
  std::string store = Store();
  int foreign = open((dir_ / "KRU!TEXT.DAT").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(foreign, LOCK_EX), 0);
  caller.Send("y");
  ASSERT_TRUE(caller.WaitForText("Enter text below")) << caller.screen.Dump();
  caller.Send("hi\r");
  EXPECT_FALSE(door->WaitForExit(300ms).has_value()) << "the add waits for the lock";
  caller.Close();
  ExpectCarrierLossEnd(*door);
  close(foreign);
  EXPECT_EQ(Store(), store);
}

}  // namespace
}  // namespace torvex
