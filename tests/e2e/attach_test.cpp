// SPDX-License-Identifier: MIT
// The sysop attaches to a node the BBS started without a terminal: the real oneliner with its
// standard input and output not a terminal, a caller on a loopback TCP line, and the real
// torvex-attach under a pseudo-terminal as the sysop's terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/session/session.h"
#include "platform/host/attach_protocol.h"
#include "support/door_home.h"
#include "support/file_fixtures.h"
#include "support/pty_session.h"
#include "support/socket_caller.h"
#include "support/tmux_pane.h"
#include "support/unix_socket.h"

namespace torvex {
namespace {

using namespace std::chrono_literals;
using test::Caller;
using test::ConnectUnix;
using test::PtyOptions;
using test::PtySession;
using test::TmuxPane;

const std::string kTools = TORVEX_TOOL_DIR;
const std::string kOneliner = TORVEX_DOOR_ONELINER;
constexpr std::string_view kPrompt = "Add a new line to oneliner";
constexpr std::string_view kFarewell = "Thanks for reading the wall";

// Writes what it can; the node may close the connection half-way, which is what some tests want.
void SendQuietly(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool WaitForFile(const std::string& path, std::chrono::milliseconds timeout = 10s) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    poll(nullptr, 0, 10);
  }
  return true;
}

// The BBS's side: the node's files, the door started in the background with no terminal
// (standard input from /dev/null, standard output and error to files), its caller connected.
class AttachTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(test::WriteRemoteDrop(dir_.path())); }
  void TearDown() override {
    if (door_ > 0) {
      kill(door_, SIGKILL);
      waitpid(door_, nullptr, 0);
    }
  }

  std::string RunDir() const { return dir_ / "run"; }
  std::string SocketPath() const { return RunDir() + "/node1.sock"; }

  void StartHeadlessDoor() { StartHeadlessDoor(caller_); }
  void StartHeadlessDoor(Caller& caller) {
    const int port = test::FreePort();
    std::vector<std::string> env = {"PCEXPRESS=" + dir_.path(),
                                    "TORVEX_COM1=tcp-listen:127.0.0.1:" + std::to_string(port),
                                    "TORVEX_RUN_DIR=" + RunDir(), "TERM=xterm"};
    std::string program = kOneliner;
    std::string out = dir_ / "door.out", err = dir_ / "door.err";
    door_ = fork();
    ASSERT_GE(door_, 0);
    if (door_ == 0) {
      setsid();  // no controlling terminal, as a BBS's background door has none
      int null = open("/dev/null", O_RDONLY);
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(null, 0), dup2(o, 1), dup2(e, 2);
      if (chdir(dir_.path().c_str()) != 0) _exit(126);
      std::vector<char*> envp;
      for (auto& s : env) envp.push_back(s.data());
      envp.push_back(nullptr);
      char* argv[] = {program.data(), const_cast<char*>("-N1"), nullptr};
      execve(argv[0], argv, envp.data());
      _exit(127);
    }
    ASSERT_TRUE(test::WaitForListener(port));
    caller.SetFd(test::ConnectTo(port));
    ASSERT_TRUE(caller.WaitForText(kPrompt)) << caller.screen.Dump();
    ASSERT_TRUE(WaitForFile(SocketPath()));
  }

  std::unique_ptr<PtySession> StartViewer(std::vector<std::string> args = {"1"}) {
    PtyOptions o;
    o.program = kTools + "/torvex-attach";
    o.args = std::move(args);
    o.env = {"TORVEX_RUN_DIR=" + RunDir()};
    o.rows = 26;  // the node's 25 rows and the viewer's own line
    auto viewer = std::make_unique<PtySession>(o);
    EXPECT_TRUE(viewer->started());
    return viewer;
  }

  std::optional<int> WaitForDoor(std::chrono::milliseconds timeout = 10s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (waitpid(door_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= end) return std::nullopt;
      caller_.Pump(10ms);
    }
    door_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
  }

  DropFileRecord DropAfter() {
    DropFileRecord r;
    auto bytes = testing::ReadBytes(dir_ / "PCEDOOR.DA1");
    EXPECT_EQ(bytes.size(), 1704u);
    std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), 1704), r.bytes().begin());
    return r;
  }

  testing::TempDir dir_;
  pid_t door_ = -1;
  Caller caller_;
};

// The whole round, the sysop in a tmux window: the wall and the status bar, F2, a chat both
// ways, Shift-Up, Alt-J refused, a second viewer that watches to the end, a detach the caller
// never notices, the raised time in the drop file the door writes back.
TEST_F(AttachTest, SysopWatchesChatsRaisesTimeAndDetachesFromAHeadlessNode) {
  StartHeadlessDoor();
  TmuxPane sysop(kTools + "/torvex-attach 1", {"TORVEX_RUN_DIR=" + RunDir()});
  ASSERT_TRUE(sysop.started());
  ASSERT_TRUE(sysop.WaitForText(kPrompt)) << sysop.Dump();
  ASSERT_TRUE(sysop.WaitForText("Joe Caller")) << sysop.Dump();
  // The door's about page on the status bar's two top rows, the wall below, the viewer's line
  // and the window's title naming the detach key.
  EXPECT_NE(sysop.Row(0).find("Oneliner"), std::string::npos) << sysop.Dump();
  EXPECT_NE(sysop.Row(25).find("Ctrl-] detaches"), std::string::npos) << sysop.Dump();
  EXPECT_NE(sysop.Dump().find("Be the first to leave your mark"), std::string::npos);
  EXPECT_EQ(sysop.Title(), "torvex-attach: node 1 (oneliner), Ctrl-] detaches");

  sysop.SendKey("F2");
  ASSERT_TRUE(sysop.WaitForText("Min [ 45]")) << sysop.Dump();
  EXPECT_NE(sysop.Row(0).find("LvL [100]"), std::string::npos) << sysop.Dump();
  EXPECT_TRUE(sysop.WaitForText("you type")) << sysop.Dump();

  // A second sysop's window watches and types nothing.
  auto second = StartViewer();
  ASSERT_TRUE(second->WaitForText("Min [ 45]")) << second->ScreenDump();
  EXPECT_EQ(second->ScreenText(25).find("you type"), std::string::npos) << second->ScreenDump();
  // The last to press a key types: the second takes the keyboard with a harmless F2, and the
  // first takes it back with its next key.
  second->SendKey("F2");
  ASSERT_TRUE(second->WaitForText("you type")) << second->ScreenDump();
  ASSERT_TRUE(sysop.WaitUntil([&] { return sysop.Row(25).find("you type") == std::string::npos; }))
      << sysop.Dump();

  sysop.SendKey("M-c");
  ASSERT_TRUE(sysop.WaitForText("you type")) << sysop.Dump();
  caller_.Pump(100ms);
  // Typed in one go, as a paste: every key reaches the chat.
  sysop.SendText("Hello caller");
  ASSERT_TRUE(caller_.WaitForText("Hello caller")) << caller_.screen.Dump();
  ASSERT_TRUE(sysop.WaitForText("Hello caller")) << sysop.Dump();
  caller_.Send("Hi sysop");
  ASSERT_TRUE(sysop.WaitForText("Hi sysop")) << sysop.Dump();
  ASSERT_TRUE(second->WaitForText("Hi sysop")) << second->ScreenDump();
  ASSERT_TRUE(caller_.WaitForText("Hi sysop")) << caller_.screen.Dump();
  // Esc ends the chat, after it went down the line as the chat's last key.
  const std::size_t before_esc = caller_.screen.Received().size();
  sysop.SendKey("Escape");
  ASSERT_TRUE(caller_.WaitUntil([&] {
    const std::string& got = caller_.screen.Received();
    return got.size() > before_esc && got.back() == '\x1b';
  }));

  // Three minutes more, so that the written-back time tells them from a minute gone by.
  // A key that reaches the keyboard before the chat's end has emptied it after the Esc is
  // dropped with it, as any key typed behind one the door has taken: press again while the
  // screen still shows the old time.
  for (int tries = 0; tries < 5 && !sysop.WaitForText("Min [ 46]", tries ? 2s : 0ms); ++tries) {
    ASSERT_TRUE(sysop.WaitForText("Min [ 45]")) << sysop.Dump();
    sysop.SendKey("S-Up");
  }
  ASSERT_TRUE(sysop.WaitForText("Min [ 46]")) << sysop.Dump();
  for (const char* shown : {"Min [ 47]", "Min [ 48]"}) {
    sysop.SendKey("S-Up");
    ASSERT_TRUE(sysop.WaitForText(shown)) << sysop.Dump();
  }

  // A shell needs the door's own terminal, which this node has not.
  sysop.SendKey("M-j");
  EXPECT_TRUE(sysop.WaitForText("Alt-J needs the door's own terminal")) << sysop.Dump();

  const std::size_t caller_saw = caller_.screen.Received().size();
  sysop.SendKey("C-]");
  EXPECT_EQ(sysop.WaitForExit(), std::optional<int>(0)) << sysop.Dump();
  EXPECT_TRUE(sysop.WaitForText("Detached from node 1; the door goes on.")) << sysop.Dump();

  // The door goes on: the caller answers, the farewell comes, nothing about the detach did.
  caller_.Pump(200ms);
  EXPECT_EQ(caller_.screen.Received().size(), caller_saw);
  caller_.Send("n");
  ASSERT_TRUE(caller_.WaitForText(kFarewell)) << caller_.screen.Dump();
  EXPECT_EQ(WaitForDoor(), std::optional<int>(0));
  EXPECT_GE(DropAfter().TimeLeft(), 47);  // the 48 minutes, less the one that may have passed
  EXPECT_LE(DropAfter().TimeLeft(), 48);

  // The watcher that stayed hears how the node ended; the socket is gone.
  EXPECT_EQ(second->WaitForExit(), std::optional<int>(0)) << second->ScreenDump();
  // The reason is the door's last words, the lowest line of its screen.
  EXPECT_TRUE(second->WaitForText("Node 1 ended: exit code 0 (")) << second->ScreenDump();
  EXPECT_TRUE(second->WaitForText("See you on the next call!).")) << second->ScreenDump();
  EXPECT_FALSE(std::filesystem::exists(SocketPath()));
}

// Every end of the node that its exit chain handles: a watcher hears the exit code and why, the
// socket goes with the door.
struct NodeEnd {
  const char* name;
  enum { kCallerHangsUp, kViewerKey, kSighup } how;
  const char* key;  // the viewer's key that ends it
  int code;
  const char* said;
};

class AttachEndTest : public AttachTest, public ::testing::WithParamInterface<NodeEnd> {};

TEST_P(AttachEndTest, AWatcherHearsHowTheNodeEndedAndTheSocketGoesWithIt) {
  const NodeEnd& end = GetParam();
  StartHeadlessDoor();
  auto viewer = StartViewer();
  ASSERT_TRUE(viewer->WaitForText(kPrompt)) << viewer->ScreenDump();
  switch (end.how) {
    case NodeEnd::kCallerHangsUp:
      caller_.Close();
      break;
    case NodeEnd::kViewerKey:
      viewer->SendKey(end.key);
      break;
    case NodeEnd::kSighup:
      kill(door_, SIGHUP);
      break;
  }
  EXPECT_EQ(WaitForDoor(), std::optional<int>(end.code));
  EXPECT_EQ(viewer->WaitForExit(), std::optional<int>(0)) << viewer->ScreenDump();
  EXPECT_TRUE(viewer->WaitForText(end.said)) << viewer->ScreenDump();
  EXPECT_FALSE(std::filesystem::exists(SocketPath()));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, AttachEndTest,
    ::testing::Values(
        NodeEnd{"CallerHangsUp", NodeEnd::kCallerHangsUp, "", 99,
                "Node 1 ended: exit code 99 (No carrier..., Exiting with error level 99.)."},
        NodeEnd{"AltQThrowsOut", NodeEnd::kViewerKey, "Alt-q", 1,
                "Node 1 ended: exit code 1 (5 4 3 2 1 Poff!)."},
        NodeEnd{"AltHHangsUp", NodeEnd::kViewerKey, "Alt-h", 0, "Node 1 ended: exit code 0 ("},
        // The line or the BBS has gone: a carrier loss.
        NodeEnd{"BbsSendsSighup", NodeEnd::kSighup, "", 99,
                "Node 1 ended: exit code 99 (hang-up signal (SIGHUP))."}),
    [](const ::testing::TestParamInfo<NodeEnd>& info) { return std::string(info.param.name); });

// A node killed outright runs no exit chain: its watcher is told the connection is lost, the
// socket stays, and the next start on the node takes it over.
TEST_F(AttachTest, AKilledNodesWatcherIsToldAndTheNextStartOnTheNodeTakesItsSocket) {
  StartHeadlessDoor();
  auto viewer = StartViewer();
  ASSERT_TRUE(viewer->WaitForText(kPrompt)) << viewer->ScreenDump();
  kill(door_, SIGKILL);
  EXPECT_EQ(WaitForDoor(), std::optional<int>(128 + SIGKILL));
  EXPECT_EQ(viewer->WaitForExit(), std::optional<int>(1)) << viewer->ScreenDump();
  EXPECT_TRUE(viewer->WaitForText("Lost node 1: the connection closed.")) << viewer->ScreenDump();
  EXPECT_TRUE(std::filesystem::exists(SocketPath()));

  Caller next;
  StartHeadlessDoor(next);
  auto again = StartViewer();
  ASSERT_TRUE(again->WaitForText(kPrompt)) << again->ScreenDump();
  next.Send("n");
  EXPECT_TRUE(again->WaitForText("Node 1 ended: exit code 0 (")) << again->ScreenDump();
  EXPECT_EQ(WaitForDoor(), std::optional<int>(0));
}

// The viewer asked to go by a signal (the sysop's kill, the window closed) leaves as a detach
// does; one that kills it outright still gives the terminal back. The door goes on either way.
TEST_F(AttachTest, AViewerEndedByASignalGivesTheTerminalBackAndTheDoorGoesOn) {
  StartHeadlessDoor();
  struct Case {
    int sig;
    int code;
    const char* said;  // nullptr: it dies of the signal
  } cases[] = {
      {SIGTERM, 128 + SIGTERM, "Detached from node 1 (SIGTERM); the door goes on."},
      {SIGHUP, 128 + SIGHUP, "Detached from node 1 (SIGHUP); the door goes on."},
      {SIGQUIT, 128 + SIGQUIT, nullptr},
      {SIGUSR1, 128 + SIGUSR1, nullptr},
  };
  for (const Case& c : cases) {
    auto viewer = StartViewer();
    ASSERT_TRUE(viewer->WaitForText(kPrompt)) << viewer->ScreenDump();
    ASSERT_TRUE(viewer->WaitForText("Ctrl-] detaches")) << viewer->ScreenDump();
    viewer->Signal(c.sig);
    EXPECT_EQ(viewer->WaitForExit(), std::optional<int>(c.code)) << c.sig;
    EXPECT_TRUE(viewer->ModeRestored()) << c.sig;
    EXPECT_FALSE(viewer->AltScreen()) << c.sig;
    EXPECT_TRUE(viewer->CursorVisible()) << c.sig;
    if (c.said != nullptr) {
      EXPECT_TRUE(viewer->WaitForText(c.said)) << viewer->ScreenDump();
    }
  }
  caller_.Send("n");
  EXPECT_TRUE(caller_.WaitForText(kFarewell)) << caller_.screen.Dump();
  EXPECT_EQ(WaitForDoor(), std::optional<int>(0));
}

// Stopped and continued, as a job-control shell does with it (the shell's modes and lines on
// the terminal meanwhile): the viewer takes its modes back and draws the node whole again.
TEST_F(AttachTest, AViewerStoppedAndContinuedTakesItsTerminalBack) {
  StartHeadlessDoor();
  auto viewer = StartViewer();
  ASSERT_TRUE(viewer->WaitForText(kPrompt)) << viewer->ScreenDump();
  viewer->Signal(SIGSTOP);
  const std::string stat = "/proc/" + std::to_string(viewer->pid()) + "/stat";
  ASSERT_TRUE(viewer->WaitUntil([&] {
    auto b = testing::ReadBytes(stat);
    const std::string s(b.begin(), b.end());
    const std::size_t close = s.rfind(')');
    return close != std::string::npos && close + 2 < s.size() && s[close + 2] == 'T';
  }));
  const int tty = open(("/proc/" + std::to_string(viewer->pid()) + "/fd/0").c_str(), O_RDWR);
  ASSERT_GE(tty, 0);
  ASSERT_EQ(tcsetattr(tty, TCSANOW, &viewer->InitialMode()), 0);
  const std::string shell = "\x1b[H\x1b[2J[1]+  Stopped    torvex-attach 1\r\n$ fg\r\n";
  ASSERT_EQ(write(tty, shell.data(), shell.size()), static_cast<ssize_t>(shell.size()));
  close(tty);
  ASSERT_TRUE(viewer->WaitForText("$ fg")) << viewer->ScreenDump();
  viewer->Signal(SIGCONT);
  EXPECT_TRUE(viewer->WaitUntil([&] {
    viewer->Pump();
    return viewer->ScreenContains(kPrompt) && !viewer->ScreenContains("$ fg");
  })) << viewer->ScreenDump();
  EXPECT_TRUE(
      viewer->WaitUntil([&] { return (viewer->Mode().c_lflag & (ICANON | ECHO | ISIG)) == 0; }));
  viewer->SendKeys("\x1d");  // a key, not the end of a line: the viewer's raw mode is back
  EXPECT_EQ(viewer->WaitForExit(), std::optional<int>(0)) << viewer->ScreenDump();
  caller_.Send("n");
  EXPECT_EQ(WaitForDoor(), std::optional<int>(0));
}

// TERM unset, unknown or dumb: the viewer draws the node as the door's own terminal would, for
// xterm, and says so when it ends, instead of a blank screen under its bottom line.
TEST_F(AttachTest, AViewerWithoutAUsableTermDrawsForXtermAndSaysSo) {
  StartHeadlessDoor();
  struct Case {
    const char* name;
    const char* setup;  // shell words before the viewer runs
    const char* said;   // the line may wrap: its start
  } cases[] = {
      {"unset", "unset TERM;",
       "torvex-attach: TERM is not set; the screen was drawn for \"xterm\"."},
      {"unknown", "TERM=no-such-terminal;",
       "torvex-attach: the terminal type \"no-such-terminal\""},
      {"dumb", "TERM=dumb;", "torvex-attach: the terminal type \"dumb\" cannot be used;"},
  };
  for (const Case& c : cases) {
    PtyOptions o;
    o.program = "/bin/sh";
    o.args = {"-c", std::string(c.setup) + " exec \"$0\" 1", kTools + "/torvex-attach"};
    o.env = {"TORVEX_RUN_DIR=" + RunDir()};
    o.rows = 26;
    PtySession viewer(o);
    ASSERT_TRUE(viewer.WaitForText(kPrompt)) << c.name << "\n" << viewer.ScreenDump();
    EXPECT_TRUE(viewer.WaitUntil([&] {
      viewer.Pump();
      return viewer.ScreenText(0).find("Oneliner") != std::string::npos;
    })) << c.name
        << "\n"
        << viewer.ScreenDump();
    viewer.SendKeys("\x1d");
    EXPECT_EQ(viewer.WaitForExit(), std::optional<int>(0)) << c.name;
    EXPECT_TRUE(viewer.WaitForText(c.said)) << c.name << "\n" << viewer.ScreenDump();
    EXPECT_TRUE(viewer.WaitForText("Detached from node 1")) << c.name;
  }
  caller_.Send("n");
  EXPECT_EQ(WaitForDoor(), std::optional<int>(0));
}

// A door in a terminal of its own: a viewer shows the very screen the door's terminal shows,
// glyph for glyph and colour for colour, and its keys work there as the terminal's do.
TEST_F(AttachTest, ViewerShowsWhatTheDoorsOwnTerminalShows) {
  PtyOptions o;
  o.program = kOneliner;
  o.cwd = dir_.path();
  o.env = {"PCEXPRESS=" + dir_.path(), "TORVEX_RUN_DIR=" + RunDir()};
  std::filesystem::remove(dir_ / "PCEDOOR.DA1");  // a local session, node 0
  PtySession door(o);
  ASSERT_TRUE(door.WaitForText(kPrompt)) << door.ScreenDump();
  auto sysop = StartViewer({"0"});
  ASSERT_TRUE(sysop->WaitForText(kPrompt)) << sysop->ScreenDump();
  EXPECT_TRUE(sysop->WaitForText("(local)")) << sysop->ScreenDump();

  sysop->SendKey("F5");  // the page of Alt keys, in two colours
  ASSERT_TRUE(door.WaitForText("arbage")) << door.ScreenDump();
  auto same = [&] {
    door.Pump();
    sysop->Pump();
    for (int r = 0; r < 25; ++r) {
      if (door.ScreenText(r) != sysop->ScreenText(r)) return false;
      for (int c = 0; c < 80; ++c) {
        test::CellLook a = door.CellColour(r, c), b = sysop->CellColour(r, c);
        if (door.CellChar(r, c) != sysop->CellChar(r, c) || a.fg != b.fg || a.bg != b.bg ||
            a.blink != b.blink || a.bold != b.bold)
          return false;
      }
    }
    return door.CursorPos() == sysop->CursorPos();
  };
  EXPECT_TRUE(door.WaitUntil(same)) << "door:\n"
                                    << door.ScreenDump() << "viewer:\n"
                                    << sysop->ScreenDump();

  sysop->SendKeys("\x1d");
  EXPECT_EQ(sysop->WaitForExit(), std::optional<int>(0));
  door.SendKeys("n");
  EXPECT_EQ(door.WaitForExit(), std::optional<int>(0)) << door.ScreenDump();
}

TEST_F(AttachTest, ListsTheLiveNodesAndSkipsADeadOnesSocket) {
  // A node that died left its socket behind: the next start on the node replaces it.
  std::filesystem::create_directory(RunDir());
  chmod(RunDir().c_str(), 0700);
  {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, SocketPath().c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
  }
  {
    auto list = StartViewer({});
    EXPECT_EQ(list->WaitForExit(), std::optional<int>(0));
    EXPECT_TRUE(list->WaitForText("No live nodes")) << list->ScreenDump();
  }
  StartHeadlessDoor();
  struct stat st {};
  ASSERT_EQ(stat(RunDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(SocketPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto list = StartViewer({});
  EXPECT_EQ(list->WaitForExit(), std::optional<int>(0));
  ASSERT_TRUE(list->WaitForText("Joe Caller")) << list->ScreenDump();
  const std::string row = list->ScreenText(1);
  EXPECT_NE(row.find("   1  oneliner"), std::string::npos) << row;
  EXPECT_NE(row.find("45"), std::string::npos) << row;
  EXPECT_NE(row.find("remote, headless"), std::string::npos) << row;

  // Asked to stop by the BBS: a watcher hears why, the socket goes with the door.
  auto viewer = StartViewer();
  ASSERT_TRUE(viewer->WaitForText(kPrompt)) << viewer->ScreenDump();
  kill(door_, SIGTERM);
  EXPECT_EQ(WaitForDoor(), std::optional<int>(0));
  EXPECT_TRUE(viewer->WaitForText("Node 1 ended: exit code 0 (asked to stop (SIGTERM))"))
      << viewer->ScreenDump();
  EXPECT_FALSE(std::filesystem::exists(SocketPath()));
}

// Another user cannot reach the socket at all (its mode), and a viewer with garbage, one that
// vanishes in the middle of a message or one that never reads leaves the door as it was.
TEST_F(AttachTest, OtherUsersGarbageAndSilentViewersDoNotDisturbTheDoor) {
  StartHeadlessDoor();
  if (getuid() == 0) {
    const std::string path = SocketPath();
    EXPECT_EQ(testing::RunUnprivileged([&] { return ConnectUnix(path) < 0 ? 0 : 1; }), 0);
  }

  // Garbage of every kind: no hello, a length past the limit, a hello and then a bad key.
  namespace attach = host::attach;
  const std::string hello = attach::EncodeHello({});
  std::string bad_key = attach::EncodeKey({0x1E61, 0});
  bad_key[0] = 3;  // too short for the key's fields
  for (const std::string& garbage :
       {std::string("GET / HTTP/1.0\r\n\r\n"), std::string("\xff\xff\xff\x7f", 4) + "x",
        hello + bad_key, std::string(64 * 1024, '\0')}) {
    int fd = ConnectUnix(SocketPath());
    ASSERT_GE(fd, 0);
    SendQuietly(fd, garbage);
    // The node lets it go.
    char buf[65536];
    pollfd p{fd, POLLIN, 0};
    bool closed = false;
    for (int i = 0; i < 100 && !closed; ++i) {
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t n = read(fd, buf, sizeof buf);
      closed = n <= 0;
    }
    EXPECT_TRUE(closed);
    close(fd);
  }
  // Vanishing in the middle of a message, after a hello.
  {
    int fd = ConnectUnix(SocketPath());
    const std::string key = attach::EncodeKey({0x1E61, 0});
    SendQuietly(fd, hello + key.substr(0, 5));
    close(fd);
  }
  // Vanishing in the middle of a screen the node sends it: a little of it read, the rest left
  // unread, so that the node's next write meets a reset.
  {
    int fd = ConnectUnix(SocketPath());
    SendQuietly(fd, hello);
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    char buf[100];
    ASSERT_GT(read(fd, buf, sizeof buf), 0);
    close(fd);
  }
  // One that watches and never reads, while the screen changes a lot.
  int silent = ConnectUnix(SocketPath());
  ASSERT_GE(silent, 0);
  SendQuietly(silent, hello);

  caller_.Send("y");
  ASSERT_TRUE(caller_.WaitForText("Enter text below")) << caller_.screen.Dump();
  std::string typed;
  for (int i = 0; i < 60; ++i) {
    char c = static_cast<char>('a' + i % 26);
    typed += c;
    caller_.Send(std::string(1, c));
    ASSERT_TRUE(caller_.WaitForText(typed)) << i << "\n" << caller_.screen.Dump();
  }
  // A viewer that does read sees the door as it is now.
  auto sysop = StartViewer();
  ASSERT_TRUE(sysop->WaitForText(typed)) << sysop->ScreenDump();
  caller_.Send("\r");
  EXPECT_EQ(WaitForDoor(), std::optional<int>(0));
  EXPECT_TRUE(sysop->WaitForText("Node 1 ended: exit code 0")) << sysop->ScreenDump();
  close(silent);
}

// As a Linux BBS runs a door: the test BBS writes a DOOR32.SYS for node 37 with no handle and
// starts the door with the caller's socket as its standard input and output, so the door has
// no terminal; the sysop lists the node, watches it, types on it and hears its end.
TEST(AttachUnderABbs, TheSysopWatchesAStdioDoorOnNode37) {
  testing::TempDir dir;
  const std::string run = dir / "run", log = dir / "bbs.log";
  auto log_says = [&](std::string_view what) {
    auto b = testing::ReadBytes(log);
    return std::string(b.begin(), b.end()).find(what) != std::string::npos;
  };
  PtyOptions o;
  o.program = TORVEX_TEST_BBS;
  o.args = {
      "--format=door32-stdio", "--dir=" + dir.path(), "--log=" + log, "--node=37", "--", kOneliner};
  o.cwd = dir.path();
  o.env = {"PCEXPRESS=" + dir.path(), "TORVEX_RUN_DIR=" + run};
  PtySession bbs(o);
  ASSERT_TRUE(bbs.WaitUntil([&] { return log_says("port "); }, 10s));
  auto bytes = testing::ReadBytes(log);
  const std::string text(bytes.begin(), bytes.end());
  Caller caller(test::ConnectTo(std::stoi(text.substr(text.find("port ") + 5))));
  ASSERT_TRUE(caller.WaitForText(kPrompt)) << caller.screen.Dump();

  auto viewer = [&](std::vector<std::string> args) {
    PtyOptions v;
    v.program = kTools + "/torvex-attach";
    v.args = std::move(args);
    v.env = {"TORVEX_RUN_DIR=" + run};
    v.rows = 26;
    return std::make_unique<PtySession>(v);
  };
  {
    auto list = viewer({});
    EXPECT_EQ(list->WaitForExit(), std::optional<int>(0));
    EXPECT_TRUE(list->WaitForText("  37  oneliner    Joe Caller")) << list->ScreenDump();
    EXPECT_TRUE(list->WaitForText("remote, headless")) << list->ScreenDump();
  }
  auto sysop = viewer({"37"});
  ASSERT_TRUE(sysop->WaitForText(kPrompt)) << sysop->ScreenDump();
  sysop->SendKey("F2");
  ASSERT_TRUE(sysop->WaitForText("Min [ 45]")) << sysop->ScreenDump();
  caller.Send("n");
  EXPECT_TRUE(caller.WaitForText(kFarewell)) << caller.screen.Dump();
  EXPECT_EQ(sysop->WaitForExit(10s), std::optional<int>(0)) << sysop->ScreenDump();
  EXPECT_TRUE(sysop->WaitForText("Node 37 ended: exit code 0 (")) << sysop->ScreenDump();
  EXPECT_TRUE(bbs.WaitUntil([&] { return log_says("door exited 0"); }, 10s));
  EXPECT_FALSE(std::filesystem::exists(run + "/node37.sock"));
  caller.Close();
  EXPECT_EQ(bbs.WaitForExit(10s), std::optional<int>(0));
}

}  // namespace
}  // namespace torvex
