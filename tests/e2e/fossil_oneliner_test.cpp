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
#include "support/socket_caller.h"

namespace torvex::test {
namespace {

// Runs the door against a drop file that asks for FOSSIL, once with a resident driver and once
// without. SetUp writes that drop file and picks the TCP port, then Options builds a launch setup
// on the same directory and port, so the two runs differ in a single environment variable. The
// first run is checked from both ends, the caller's socket and the door's own screen.
const std::string kOneliner = std::string(TORVEX_DOOR_ONELINER);
const std::string kMkdrop = std::string(TORVEX_TOOL_DIR) + "/mkdrop";

class FossilOneliner : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::system((kMkdrop + " --dir " + dir_.path() +
                           " --node 1 --remote --ansi --fossil --port 1 --name 'Fos Caller'"
                           " --time-left 30 --bbs-name 'Fossil BBS'")
                              .c_str()),
              0);
    // Chosen before the door starts, because the number goes into its environment and the test
    // dials the same one.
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
  int caller = ConnectTo(port_);
  ASSERT_GE(caller, 0) << s.ScreenDump();
  std::string got;
  // The same string is passed to both reads, so a failure message can show the session so far.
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
  // The exit is awaited first, so the message is looked for in finished output and the connection
  // is tried when the door has gone.
  EXPECT_EQ(s.WaitForExit(), 134);
  EXPECT_NE(s.Output().find("Failed to open port..."), std::string::npos) << s.Output();
  EXPECT_LT(ConnectTo(port_), 0) << "no line was opened";
}

}  // namespace
}  // namespace torvex::test
