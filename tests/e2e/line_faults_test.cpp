// SPDX-License-Identifier: MIT
// The real oneliner against callers and BBSes that misbehave: a caller who stops reading, one
// who hangs up right after his last key, a line that is dead before the door starts, a host
// that never answers the door's dial-out, signals in the door's first moments.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/door_home.h"
#include "support/file_fixtures.h"
#include "support/pty_session.h"
#include "support/socket_caller.h"

extern char** environ;

namespace torvex {
namespace {

using namespace std::chrono_literals;
using test::FreePort;
using test::PtyOptions;
using test::PtySession;
using test::ReadUntil;
using test::WriteAll;

const std::string kOneliner = TORVEX_DOOR_ONELINER;
constexpr std::string_view kPrompt = "Add a new line to oneliner";

class LineFaults : public ::testing::Test {
 protected:
  void WriteDrop(const std::string& extra = "") { test::WriteRemoteDrop(dir_.path(), extra); }

  std::unique_ptr<PtySession> StartDoor(const std::string& com1,
                                        std::vector<std::string> extra_env = {},
                                        std::string faketime = "") {
    return test::StartRemoteOneliner(dir_.path(), com1, std::move(extra_env), std::move(faketime));
  }

  // The caller answers y, types his line and Enter, and hangs up (after its echo came back,
  // or at once): the door ends and the store holds his line.
  void TypeALineAndHangUp(PtySession& door, int fd, const std::string& line, bool after_echo) {
    std::string got;
    ASSERT_TRUE(ReadUntil(fd, got, kPrompt)) << got;
    WriteAll(fd, "y");
    ASSERT_TRUE(ReadUntil(fd, got, "Enter text below")) << got;
    WriteAll(fd, line + "\r");
    if (after_echo) {
      ASSERT_TRUE(ReadUntil(fd, got, line)) << got;
    }
    close(fd);
    std::optional<int> code = door.WaitForExit(10s);
    ASSERT_TRUE(code.has_value()) << door.ScreenDump();
    EXPECT_TRUE(*code == 0 || *code == 99) << *code;
    EXPECT_NE(Store().find(line + "\r\n"), std::string::npos) << Store() << "exit " << *code << "\n"
                                                              << door.ScreenDump();
  }

  std::string Store() { return testing::Slurp(dir_ / "KRU!TEXT.DAT"); }

  testing::TempDir dir_;
};

// ---------------------------------------------------------------------------------------------
// A caller who never reads: his window is a few hundred bytes, and he types into the line
// editor (a character and Backspace, each echoed) until the door stops taking his keys because
// its output waits for room. From then on the line takes nothing.

struct StalledCase {
  const char* name;
  bool fossil;
  // What the sysop, the clock or the caller does while the door waits for room, and how the
  // door ends.
  enum End { kThrowOut, kIdle, kTimeLimit, kHangUp } end;
  bool pty = false;  // a terminal program on a pty, else a TCP caller
};

void PrintTo(const StalledCase& c, std::ostream* os) {
  *os << c.name;
}

class StalledCaller : public LineFaults, public ::testing::WithParamInterface<StalledCase> {};

// Types until the door has stopped reading for a while; returns false if it never stops.
bool TypeUntilTheDoorStopsReading(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string keys;
  for (int i = 0; i < 4096; ++i) keys += "a\b";
  auto quiet_since = std::chrono::steady_clock::now();
  auto give_up = quiet_since + 60s;
  while (std::chrono::steady_clock::now() < give_up) {
    ssize_t n = write(fd, keys.data(), keys.size());
    auto now = std::chrono::steady_clock::now();
    if (n > 0) {
      quiet_since = now;
      continue;
    }
    if (now - quiet_since > 1500ms) return true;
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, 50);
  }
  return false;
}

TEST_P(StalledCaller, TheNodeStaysSupervised) {
  const StalledCase& c = GetParam();
  // Two minutes left: the time limit ends the call a minute or more before the line's idle
  // time-out would, however the start falls in its minute.
  WriteDrop(std::string(c.fossil ? "--fossil " : "") +
            (c.end == StalledCase::kTimeLimit ? "--time-left 2" : ""));
  int port = FreePort();
  std::vector<std::string> env;
  if (c.fossil) env.push_back("TORVEX_FOSSIL=1");
  const std::string link = dir_ / "com1";
  auto door = StartDoor(c.pty ? "pty:" + link : "tcp-listen:127.0.0.1:" + std::to_string(port), env,
                        c.end == StalledCase::kIdle        ? "+0 x40"
                        : c.end == StalledCase::kTimeLimit ? "+0 x20"
                                                           : "");
  int fd = c.pty ? test::OpenPtyLine(link) : test::ConnectTo(port, 512);
  ASSERT_GE(fd, 0);
  std::string got;
  ASSERT_TRUE(ReadUntil(fd, got, kPrompt)) << got;
  WriteAll(fd, "y");
  ASSERT_TRUE(ReadUntil(fd, got, "Enter text below")) << got;
  ASSERT_TRUE(TypeUntilTheDoorStopsReading(fd));

  switch (c.end) {
    case StalledCase::kThrowOut:
      door->SendKey("Alt-q");
      EXPECT_EQ(door->WaitForExit(10s), std::optional<int>(1)) << door->ScreenDump();
      break;
    case StalledCase::kIdle:
      EXPECT_TRUE(door->WaitForText("Inactivity occured at", 30s)) << door->ScreenDump();
      EXPECT_EQ(door->WaitForExit(10s), std::optional<int>(0)) << door->ScreenDump();
      break;
    case StalledCase::kTimeLimit:
      EXPECT_TRUE(door->WaitForText("Your time limit has expired", 30s)) << door->ScreenDump();
      EXPECT_EQ(door->WaitForExit(10s), std::optional<int>(0)) << door->ScreenDump();
      break;
    case StalledCase::kHangUp:
      // Gone with the door's output unread: a carrier loss, not an idle caller minutes later.
      close(fd);
      fd = -1;
      EXPECT_EQ(door->WaitForExit(10s), std::optional<int>(99)) << door->ScreenDump();
      EXPECT_NE(door->Output().find("No carrier..., Exiting with error level 99."),
                std::string::npos)
          << door->ScreenDump();
      break;
  }
  if (fd >= 0) close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, StalledCaller,
    ::testing::Values(StalledCase{"UartThrowOut", false, StalledCase::kThrowOut},
                      StalledCase{"UartIdle", false, StalledCase::kIdle},
                      StalledCase{"UartTimeLimit", false, StalledCase::kTimeLimit},
                      StalledCase{"FossilThrowOut", true, StalledCase::kThrowOut},
                      StalledCase{"FossilIdle", true, StalledCase::kIdle},
                      StalledCase{"PtyHangUp", false, StalledCase::kHangUp, true},
                      StalledCase{"FossilPtyHangUp", true, StalledCase::kHangUp, true}),
    [](const ::testing::TestParamInfo<StalledCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// A caller types his line, Enter, and hangs up at once: what the line received before the
// carrier dropped is still his line, as a modem delivers what it received before it drops
// carrier.

struct LastWordsCase {
  const char* name;
  bool pty;  // else tcp-listen:
};

void PrintTo(const LastWordsCase& c, std::ostream* os) {
  *os << c.name;
}

class LastWords : public LineFaults, public ::testing::WithParamInterface<LastWordsCase> {};

TEST_P(LastWords, TheLineTypedBeforeTheHangUpIsStored) {
  WriteDrop();
  std::unique_ptr<PtySession> door;
  int fd = -1;
  if (GetParam().pty) {
    std::string link = dir_ / "com1";
    door = StartDoor("pty:" + link);
    fd = test::OpenPtyLine(link);
  } else {
    int port = FreePort();
    door = StartDoor("tcp-listen:127.0.0.1:" + std::to_string(port));
    fd = test::ConnectTo(port);
  }
  ASSERT_GE(fd, 0);
  TypeALineAndHangUp(*door, fd, "My last words", false);
}

INSTANTIATE_TEST_SUITE_P(Lines, LastWords,
                         ::testing::Values(LastWordsCase{"Tcp", false}, LastWordsCase{"Pty", true}),
                         [](const ::testing::TestParamInfo<LastWordsCase>& info) {
                           return info.param.name;
                         });

// ---------------------------------------------------------------------------------------------
// The BBS configuration puts COM1 at another IRQ or address (its PortIrq and base): the
// machine's card is jumpered to match, so the whole session runs on interrupts there.

struct MovedPortCase {
  const char* name;
  int irq;
  int base;
};

void PrintTo(const MovedPortCase& c, std::ostream* os) {
  *os << c.name;
}

class MovedPort : public LineFaults, public ::testing::WithParamInterface<MovedPortCase> {};

TEST_P(MovedPort, TheSessionRunsOnTheConfiguredIrqAndAddress) {
  const MovedPortCase& c = GetParam();
  WriteDrop("--irq " + std::to_string(c.irq) + " --base " + std::to_string(c.base));
  int port = FreePort();
  auto door = StartDoor("tcp-listen:127.0.0.1:" + std::to_string(port));
  int fd = test::ConnectTo(port);
  ASSERT_GE(fd, 0);
  TypeALineAndHangUp(*door, fd, "Moved port", true);
}

INSTANTIATE_TEST_SUITE_P(Lines, MovedPort,
                         ::testing::Values(MovedPortCase{"Irq5", 5, 0x3F8},
                                           MovedPortCase{"Com2sAddress", 3, 0x2F8},
                                           MovedPortCase{"SlaveIrq10", 10, 0x280}),
                         [](const ::testing::TestParamInfo<MovedPortCase>& info) {
                           return info.param.name;
                         });

// ---------------------------------------------------------------------------------------------
// A line that waits for its caller (tcp-listen:, pty:) tells the sysop what the node waits on;
// the notice goes once the caller is there.
TEST_F(LineFaults, TheSysopSeesWhatTheNodeWaitsOn) {
  WriteDrop();
  for (bool pty : {false, true}) {
    SCOPED_TRACE(pty ? "pty" : "tcp-listen");
    std::string setting = pty ? "pty:" + std::string(dir_ / "com1")
                              : "tcp-listen:127.0.0.1:" + std::to_string(FreePort());
    auto door = StartDoor(setting);
    const std::string notice = "COM1 (" + setting + "): waiting for the caller...";
    ASSERT_TRUE(door->WaitForText(notice, 10s)) << door->ScreenDump();
    int fd = -1;
    if (pty) {
      fd = test::OpenPtyLine(setting.substr(4));
    } else {
      fd = test::ConnectTo(std::stoi(setting.substr(setting.rfind(':') + 1)));
    }
    ASSERT_GE(fd, 0);
    std::string got;
    ASSERT_TRUE(ReadUntil(fd, got, kPrompt)) << got;
    ASSERT_TRUE(door->WaitForText(kPrompt, 10s)) << door->ScreenDump();
    EXPECT_FALSE(door->ScreenContains("waiting for the caller")) << door->ScreenDump();
    close(fd);
    EXPECT_TRUE(door->WaitForExit(10s).has_value()) << door->ScreenDump();
  }
}

// ---------------------------------------------------------------------------------------------
// The sysop's shell (Alt-J) with a caller on a UART line: the caller is told while the shell
// runs, and what he types meanwhile never reaches the door. A BBS's SIGTERM during the shell
// ends the shell, then the door, with the drop file written back.

class ShellWithCaller : public LineFaults {
 protected:
  // A shell that says it runs, then waits for the test's word (or, with ignore_term, runs on
  // and ignores SIGTERM as an interactive shell does).
  std::string WriteShell(bool ignore_term) {
    const std::string script = dir_ / "shell.sh";
    std::ofstream(script) << "#!/bin/sh\n"
                          << (ignore_term ? "trap '' TERM\n" : "") << ": > '" << Running() << "'\n"
                          << "while [ ! -e '" << Go() << "' ]; do sleep 0.05; done\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
  }
  void EndsTheShellThenTheDoor(int sig, int code);
  std::string Running() { return dir_ / "shell-running"; }
  std::string Go() { return dir_ / "shell-go"; }
  bool WaitForShell() {
    for (int i = 0; i < 1000; ++i) {
      if (access(Running().c_str(), F_OK) == 0) return true;
      poll(nullptr, 0, 10);
    }
    return false;
  }
};

TEST_F(ShellWithCaller, TheCallerIsToldAndHisKeysDuringTheShellAreDropped) {
  for (bool fossil : {false, true}) {
    SCOPED_TRACE(fossil ? "FOSSIL" : "UART");
    std::filesystem::remove(Running());
    std::filesystem::remove(Go());
    std::filesystem::remove(dir_ / "KRU!TEXT.DAT");
    WriteDrop(fossil ? "--fossil" : "");
    int port = FreePort();
    std::vector<std::string> env = {"SHELL=" + WriteShell(false)};
    if (fossil) env.push_back("TORVEX_FOSSIL=1");
    auto door = StartDoor("tcp-listen:127.0.0.1:" + std::to_string(port), env);
    int fd = test::ConnectTo(port);
    ASSERT_GE(fd, 0);
    std::string got;
    ASSERT_TRUE(ReadUntil(fd, got, kPrompt)) << got;
    door->SendKey("Alt-j");
    ASSERT_TRUE(WaitForShell());
    EXPECT_TRUE(ReadUntil(fd, got, "SysOp has left the building...")) << "while the shell runs";
    // More than the UART's FIFO or the FOSSIL's buffer holds: the rest waits in the host line.
    WriteAll(fd, std::string(12000, 'y'));
    std::ofstream(Go()).put('\n');
    ASSERT_TRUE(ReadUntil(fd, got, "Thnx for waiting.")) << got;
    WriteAll(fd, "n");
    EXPECT_EQ(door->WaitForExit(10s), std::optional<int>(0)) << door->ScreenDump();
    ReadUntil(fd, got, "\x01", 2s);  // all the door said, up to its closing the line
    const std::string after = got.substr(got.find("Thnx for waiting."));
    EXPECT_EQ(after.find("Enter text below"), std::string::npos) << after;
    EXPECT_EQ(Store().find("yy"), std::string::npos) << Store();
    close(fd);
  }
}

// SIGTERM ends with 0, SIGHUP (the line has gone) with 99, as they do outside the shell.
TEST_F(ShellWithCaller, ASignalDuringTheShellEndsTheShellThenTheDoor) {
  for (auto [sig, code] : {std::pair{SIGTERM, 0}, std::pair{SIGHUP, 99}}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGHUP");
    std::filesystem::remove(Running());
    std::filesystem::remove(Go());
    EndsTheShellThenTheDoor(sig, code);
    if (HasFatalFailure()) return;
  }
}

void ShellWithCaller::EndsTheShellThenTheDoor(int sig, int code) {
  WriteDrop();
  int port = FreePort();
  auto door =
      StartDoor("tcp-listen:127.0.0.1:" + std::to_string(port), {"SHELL=" + WriteShell(true)});
  int fd = test::ConnectTo(port);
  ASSERT_GE(fd, 0);
  std::string got;
  ASSERT_TRUE(ReadUntil(fd, got, kPrompt)) << got;
  door->SendKey("Alt-j");
  ASSERT_TRUE(WaitForShell());
  // Blanked while the shell runs: the door's write-back at its end puts the record back.
  const std::string drop = dir_ / "PCEDOOR.DA1";
  const auto size = std::filesystem::file_size(drop);
  std::ofstream(drop, std::ios::binary | std::ios::trunc) << std::string(size, '\0');
  door->Signal(sig);
  EXPECT_EQ(door->WaitForExit(10s), std::optional<int>(code)) << door->ScreenDump();
  auto bytes = testing::ReadBytes(drop);
  EXPECT_EQ(bytes.size(), size);
  EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("Joe"), std::string::npos);
  std::ofstream(Go()).put('\n');  // lets a shell that was not ended go
  close(fd);
}

// ---------------------------------------------------------------------------------------------
// A telnet caller who floods option requests and never reads: the answers count against the
// line's output bound, so once it is reached the door stops reading him and his sends block;
// the door's memory stays small and the sysop still ends the call.

std::size_t ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  return 0;
}

TEST_F(LineFaults, ATelnetCallerFloodingRequestsIsHeldAtTheOutputBound) {
  WriteDrop();
  int port = FreePort();
  auto door = StartDoor("tcp-listen:127.0.0.1:" + std::to_string(port) + ",telnet");
  int fd = test::ConnectTo(port, 4096);
  ASSERT_GE(fd, 0);
  std::string got;
  ASSERT_TRUE(ReadUntil(fd, got, kPrompt)) << got;
  // Each pair switches the caller's BINARY off and on again (a state change, answered each
  // time); the unknown option is asked for over and over (refused once).
  const std::string will_binary{'\xFF', '\xFB', '\x00'}, wont_binary{'\xFF', '\xFC', '\x00'};
  const std::string do_unknown{'\xFF', '\xFD', '\x18'};
  std::string flood;
  while (flood.size() < 64 * 1024) flood += wont_binary + will_binary + do_unknown;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  constexpr std::size_t kMost = 256u << 20;
  std::size_t sent = 0;
  auto quiet_since = std::chrono::steady_clock::now();
  while (sent < kMost && std::chrono::steady_clock::now() - quiet_since < 3s) {
    ssize_t n = send(fd, flood.data(), flood.size(), MSG_NOSIGNAL);
    ASSERT_FALSE(n < 0 && errno != EAGAIN) << "the line dropped after " << sent << " bytes\n"
                                           << door->ScreenDump();
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      quiet_since = std::chrono::steady_clock::now();
    } else {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 50);
    }
  }
  // The kernel's buffers at both ends hold some tens of megabytes; the door itself little.
  EXPECT_LT(sent, 96u << 20) << "the door kept reading";
  EXPECT_LT(ResidentKb(door->pid()), 64u * 1024) << "kB resident";
  door->SendKey("Alt-q");
  EXPECT_EQ(door->WaitForExit(10s), std::optional<int>(1)) << door->ScreenDump();
  close(fd);
}

// ---------------------------------------------------------------------------------------------
// The caller has gone before the door starts: the BBS hands over a socket whose other end is
// closed. The start-up carrier test fails (its report and exit code 99); no wall goes out.
TEST_F(LineFaults, ALineDeadAtStartFailsTheStartUpCarrierTest) {
  WriteDrop();
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  int bbs = fcntl(sv[1], F_DUPFD, 10);  // the descriptor the door inherits
  close(sv[1]);
  close(sv[0]);  // the caller hung up
  auto door = StartDoor("fd:" + std::to_string(bbs));
  close(bbs);
  EXPECT_EQ(door->WaitForExit(10s), std::optional<int>(99)) << door->ScreenDump();
  EXPECT_NE(door->Output().find("No carrier..."), std::string::npos) << door->Output();
  EXPECT_NE(door->Output().find("Error code: 99"), std::string::npos) << door->Output();
  EXPECT_EQ(door->Output().find("Exiting with error level"), std::string::npos) << door->Output();
  EXPECT_EQ(door->Output().find("Add a new line"), std::string::npos) << door->Output();
}

// ---------------------------------------------------------------------------------------------
// A door that dials out (tcp:) to a host that never answers: the kernel drops the SYNs of a
// listener whose queue is full, and would retry for minutes. The BBS's SIGTERM still ends the
// door meanwhile, through its exit chain, and a refused connection is a line that cannot be
// opened.

// Whether a process holds the socket of that inode.
bool HoldsSocket(const std::string& pid, const std::string& inode) {
  const std::string socket = "socket:[" + inode + "]";
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + pid + "/fd", ec))
    if (std::filesystem::read_symlink(fd.path(), ec).string() == socket) return true;
  return false;
}

// Whether process pid is still making a connection of its own to the loopback port (SYN_SENT):
// one this test holds too is the test's, copied into the door's process before it ran.
bool Dialling(pid_t pid, int port) {
  char want[32];
  std::snprintf(want, sizeof want, " 0100007F:%04X 02 ", port);
  std::istringstream table(testing::Slurp("/proc/net/tcp"));
  for (std::string row; std::getline(table, row);) {
    if (row.find(want) == std::string::npos) continue;
    std::istringstream fields(row);
    std::string field, inode;
    for (int i = 0; i < 10 && fields >> field; ++i) inode = field;
    if (HoldsSocket(std::to_string(pid), inode) && !HoldsSocket("self", inode)) return true;
  }
  return false;
}

TEST_F(LineFaults, ASignalEndsADoorStillDiallingOut) {
  WriteDrop();
  sockaddr_in a;
  int listener = test::BindLoopback(a, SOCK_CLOEXEC);
  ASSERT_GE(listener, 0);
  ASSERT_EQ(listen(listener, 0), 0);
  const int port = ntohs(a.sin_port);
  // Connections nobody accepts fill the queue.
  std::vector<int> queued;
  for (int i = 0; i < 2; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    queued.push_back(fd);
  }
  auto door = StartDoor("tcp:127.0.0.1:" + std::to_string(port));
  EXPECT_TRUE(door->WaitUntil([&] { return Dialling(door->pid(), port); }, 20s));
  door->Signal(SIGTERM);
  EXPECT_EQ(door->WaitForExit(20s), std::optional<int>(0)) << door->ScreenDump();
  door.reset();
  for (int fd : queued) close(fd);
  close(listener);
}

TEST_F(LineFaults, ARefusedDialOutCannotOpenThePort) {
  WriteDrop();
  auto door = StartDoor("tcp:127.0.0.1:" + std::to_string(FreePort()));
  EXPECT_EQ(door->WaitForExit(20s), std::optional<int>(202)) << door->ScreenDump();
  EXPECT_NE(door->Output().find("Failed to open port"), std::string::npos) << door->Output();
}

// ---------------------------------------------------------------------------------------------
// Signals from the BBS. However early one comes, the door ends through its exit chain with the
// signal's exit code (SIGTERM 0, SIGHUP 99), never dies of it.

// The exit code, or 128 + the signal that killed it; nothing if it runs on past the timeout.
std::optional<int> Reap(pid_t pid, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    poll(nullptr, 0, 5);
  }
}

// Whether the process has run its C++ run-time's start-up (which makes the heap), so that a
// signal sent now reaches the door's own code, not the dynamic loader.
bool PastTheLoader(pid_t pid) {
  auto maps = testing::ReadBytes("/proc/" + std::to_string(pid) + "/maps");
  return std::string(maps.begin(), maps.end()).find("[heap]") != std::string::npos;
}

// The door on a terminal (its start-up takes a few milliseconds there), signalled within two
// milliseconds of its start.
TEST_F(LineFaults, ASignalRightAfterTheStartEndsTheDoorWithItsCode) {
  std::string program = kOneliner;
  std::string home = "PCEXPRESS=" + dir_.path();
  char* argv[] = {program.data(), nullptr};
  char* envp[] = {home.data(), const_cast<char*>("TERM=xterm-256color"), nullptr};
  int deaths = 0;
  for (int trial = 0; trial < 100 && deaths < 3; ++trial) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_adddup2(&actions, slave, fd);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.path().c_str());
    const int sig = trial % 2 ? SIGHUP : SIGTERM;
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(slave);
    fcntl(master, F_SETFL, O_NONBLOCK);
    auto loaded_by = std::chrono::steady_clock::now() + 5s;
    while (!PastTheLoader(pid) && std::chrono::steady_clock::now() < loaded_by) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(300 + 200 * (trial % 10)));
    kill(pid, sig);
    // The door may wait to write to its terminal: read what it draws.
    std::optional<int> code;
    auto end = std::chrono::steady_clock::now() + 10s;
    char buf[4096];
    while (!(code = Reap(pid, 0ms)) && std::chrono::steady_clock::now() < end)
      if (read(master, buf, sizeof buf) < 0) poll(nullptr, 0, 1);
    close(master);
    if (!code) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    ASSERT_TRUE(code.has_value()) << "trial " << trial << ": the door did not end";
    if (*code != (sig == SIGHUP ? 99 : 0)) {
      ++deaths;
      ADD_FAILURE() << "trial " << trial << " signal " << sig << ": exit " << *code;
    }
  }
}

}  // namespace
}  // namespace torvex
