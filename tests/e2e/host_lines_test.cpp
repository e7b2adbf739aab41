// SPDX-License-Identifier: MIT
// The host lines from outside: tools/line_echo opens a line and echoes in upper case; real
// callers talk to it. Debian's inetutils telnet goes to character mode on the line's offer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
constexpr auto kGuard = 10s;

const std::string kLineEcho = std::string(TORVEX_TOOL_DIR) + "/line_echo";

// Reads from fd into text until it holds want (or the guard runs out, or end of file).
bool ReadUntil(int fd, std::string& text, std::string_view want) {
  auto end = std::chrono::steady_clock::now() + kGuard;
  while (text.find(want) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    end - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return text.find(want) != std::string::npos;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// Waits for a child with the guard; kills it if it does not end.
int WaitExit(pid_t pid) {
  auto end = std::chrono::steady_clock::now() + kGuard;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    poll(nullptr, 0, 10);
  }
  if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// line_echo with the given standard input and output (-1: inherit) and its standard error read
// through a pipe.
struct Echo {
  pid_t pid = -1;
  int err = -1;
  std::string log;

  Echo(const std::string& setting, int in = -1, int out = -1) {
    int pipe_fds[2];
    EXPECT_EQ(pipe(pipe_fds), 0);
    pid = fork();
    if (pid == 0) {
      if (in >= 0) dup2(in, 0);
      if (out >= 0) dup2(out, 1);
      dup2(pipe_fds[1], 2);
      for (int fd = 3; fd < 256; ++fd) close(fd);
      execl(kLineEcho.c_str(), "line_echo", setting.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipe_fds[1]);
    err = pipe_fds[0];
  }
  ~Echo() {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(err);
  }
  bool Says(std::string_view what) { return ReadUntil(err, log, what); }
  int Port() {
    if (!Says("\n")) return -1;
    return std::stoi(log.substr(log.find("port ") + 5));
  }
};

TEST(HostLinesE2E, TelnetClientGoesToCharacterModeOnTheOffer) {
  Echo echo("tcp-listen:127.0.0.1:0,telnet");
  int port = echo.Port();
  ASSERT_GT(port, 0) << echo.log;

  int master;
  pid_t client = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(client, 0);
  if (client == 0) {
    setenv("TERM", "xterm", 1);
    execlp("telnet", "telnet", "127.0.0.1", std::to_string(port).c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string screen;
  ASSERT_TRUE(ReadUntil(master, screen, "Escape character is")) << screen;
  ASSERT_TRUE(echo.Says("caller\n")) << echo.log;

  // The client answers the offer by putting its terminal in character mode: no local echo, no
  // line editing. (Termios calls on the master read the client's side.)
  auto end = std::chrono::steady_clock::now() + kGuard;
  termios modes{};
  do {
    pollfd p{master, POLLIN, 0};
    char buf[256];
    ssize_t n = poll(&p, 1, 10) > 0 ? read(master, buf, sizeof buf) : 0;
    if (n > 0) screen.append(buf, static_cast<std::size_t>(n));
    tcgetattr(master, &modes);
  } while ((modes.c_lflag & (ECHO | ICANON)) && std::chrono::steady_clock::now() < end);
  ASSERT_FALSE(modes.c_lflag & ECHO);
  ASSERT_FALSE(modes.c_lflag & ICANON);

  // In line mode the client would echo "hello" itself and send nothing before Enter; in
  // character mode each key goes at once and only the door's echo appears.
  ASSERT_EQ(write(master, "hello", 5), 5);
  std::size_t before = screen.size();
  EXPECT_TRUE(ReadUntil(master, screen, "HELLO")) << screen;
  EXPECT_EQ(screen.substr(before).find("hello"), std::string::npos) << screen;
  EXPECT_TRUE(echo.Says("rx 68 65 6c 6c 6f") || echo.log.find("rx 68") != std::string::npos)
      << echo.log;

  // Enter arrives as one CR: the NUL the client puts after it is taken out.
  ASSERT_EQ(write(master, "\r", 1), 1);
  EXPECT_TRUE(echo.Says("rx 0d\n")) << echo.log;
  ASSERT_EQ(write(master, "z", 1), 1);
  EXPECT_TRUE(echo.Says("rx 7a\n")) << echo.log;
  EXPECT_EQ(echo.log.find(" 00"), std::string::npos) << echo.log;
  EXPECT_EQ(echo.log.find("0d 0a"), std::string::npos) << echo.log;

  // The caller goes: the door sees the carrier drop and ends.
  kill(client, SIGKILL);
  WaitExit(client);
  close(master);
  EXPECT_TRUE(echo.Says("carrier lost")) << echo.log;
  EXPECT_EQ(WaitExit(echo.pid), 0);
}

TEST(HostLinesE2E, StdioLineOverASocketPair) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  Echo echo("stdio", sv[1], sv[1]);
  close(sv[1]);
  ASSERT_TRUE(echo.Says("caller\n")) << echo.log;
  ASSERT_EQ(write(sv[0], "abc", 3), 3);
  std::string got;
  EXPECT_TRUE(ReadUntil(sv[0], got, "ABC")) << got;
  shutdown(sv[0], SHUT_WR);
  EXPECT_TRUE(echo.Says("carrier lost")) << echo.log;
  EXPECT_EQ(WaitExit(echo.pid), 0);
  close(sv[0]);
}

// Standard output a pipe whose reader has gone: a write failure is carrier loss, not SIGPIPE.
TEST(HostLinesE2E, StdioWriteToAClosedPipeIsCarrierLossNotSigpipe) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  Echo echo("stdio", in[0], out[1]);
  close(in[0]);
  close(out[1]);
  close(out[0]);  // nobody will read the echo
  // The door may be gone before the byte is written: this process must not die of it either.
  auto old = signal(SIGPIPE, SIG_IGN);
  EXPECT_TRUE(echo.Says("caller\n")) << echo.log;
  (void)!write(in[1], "x", 1);
  EXPECT_TRUE(echo.Says("carrier lost")) << echo.log;
  EXPECT_EQ(WaitExit(echo.pid), 0);
  close(in[1]);
  signal(SIGPIPE, old);
}

TEST(HostLinesE2E, PtyLineForATerminalProgram) {
  auto dir =
      std::filesystem::temp_directory_path() / ("torvex-e2e-pty-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string link = (dir / "com1").string();
  Echo echo("pty:" + link);
  ASSERT_TRUE(echo.Says("device ")) << echo.log;
  ASSERT_TRUE(echo.Says("\n")) << echo.log;
  int caller = open(link.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(caller, 0);
  ASSERT_TRUE(echo.Says("caller\n")) << echo.log;
  ASSERT_EQ(write(caller, "dir\r", 4), 4);
  std::string got;
  EXPECT_TRUE(ReadUntil(caller, got, "DIR\r")) << got;
  close(caller);
  EXPECT_TRUE(echo.Says("carrier lost")) << echo.log;
  EXPECT_EQ(WaitExit(echo.pid), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
  std::filesystem::remove_all(dir);
}

}  // namespace
