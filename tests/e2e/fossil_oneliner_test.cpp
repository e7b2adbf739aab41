// SPDX-License-Identifier: MIT
// The real oneliner on a port that a FOSSIL serves: the drop file asks for the FOSSIL driver,
// TORVEX_FOSSIL makes one resident, and the caller comes in over a tcp-listen: line.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "support/file_fixtures.h"
#include "support/pty_session.h"

namespace torvex::test {
namespace {

const std::string kOneliner = std::string(TORVEX_DOOR_ONELINER);
const std::string kMkdrop = std::string(TORVEX_TOOL_DIR) + "/mkdrop";

// A port on the loopback that nothing listens on right now.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// The caller: connects as soon as the door listens.
int Dial(int port, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

// Reads what the door sent until it contains what, or the connection ends, or the time is up.
bool ReadUntil(int fd, std::string& got, std::string_view what,
               std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (got.find(what) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return got.find(what) != std::string::npos;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

class FossilOneliner : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::system((kMkdrop + " --dir " + dir_.path() +
                           " --node 1 --remote --ansi --fossil --port 1 --name 'Fos Caller'"
                           " --time-left 30 --bbs-name 'Fossil BBS'")
                              .c_str()),
              0);
    port_ = FreePort();
    ASSERT_GT(port_, 0);
  }
  PtyOptions Options(bool resident) {
    PtyOptions o;
    o.program = kOneliner;
    o.args = {"-N1"};
    o.cwd = dir_.path();
    o.env = {"PCEXPRESS=" + dir_.path(),
             "TORVEX_COM1=tcp-listen:127.0.0.1:" + std::to_string(port_)};
    if (resident) o.env.push_back("TORVEX_FOSSIL=1");
    return o;
  }
  torvex::testing::TempDir dir_;
  int port_ = -1;
};

TEST_F(FossilOneliner, CallerReadsTheWallAndLeavesThroughTheFossil) {
  PtySession s(Options(true));
  ASSERT_TRUE(s.started());
  int caller = Dial(port_, std::chrono::seconds(5));
  ASSERT_GE(caller, 0) << s.ScreenDump();
  std::string got;
  ASSERT_TRUE(ReadUntil(caller, got, "Add a new line to oneliner")) << got;
  EXPECT_NE(got.find("\x1b["), std::string::npos) << "colour codes went out as ANSI";
  ASSERT_TRUE(s.WaitForText("Add a new line to oneliner")) << s.ScreenDump();

  ASSERT_EQ(write(caller, "n", 1), 1);
  EXPECT_TRUE(ReadUntil(caller, got, "See you on the next call!")) << got;
  EXPECT_EQ(s.WaitForExit(), 0) << s.ScreenDump();
  EXPECT_TRUE(s.ModeRestored());
  close(caller);
}

TEST_F(FossilOneliner, WithoutAResidentFossilTheDoorCannotOpenThePort) {
  PtySession s(Options(false));
  ASSERT_TRUE(s.started());
  EXPECT_EQ(s.WaitForExit(), 134);
  EXPECT_NE(s.Output().find("Failed to open port..."), std::string::npos) << s.Output();
  EXPECT_LT(Dial(port_, std::chrono::milliseconds(100)), 0) << "no line was opened";
}

}  // namespace
}  // namespace torvex::test
