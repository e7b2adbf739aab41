// SPDX-License-Identifier: MIT
#include "app/frame/host_wiring.h"


#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/host/event_loop.h"
#include "platform/pc/io_bus.h"
#include "platform/pc/machine.h"

namespace torvex::frame {
namespace {

using namespace pc;

class HostWiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMachine();
    host::Loop().Reset();
    for (int com = 1; com <= 8; ++com) unsetenv(("TORVEX_COM" + std::to_string(com)).c_str());
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
  }
  void TearDown() override {
    UnwireHostLines();
    for (int com = 1; com <= 8; ++com) unsetenv(("TORVEX_COM" + std::to_string(com)).c_str());
    ResetMachine();
    host::Loop().Reset();
    close(fds_[1]);
  }
  int fds_[2] = {-1, -1};
};

// Only the port the door touches opens its line; it comes from its own TORVEX_COMn.
TEST_F(HostWiringTest, OpensTheLineOfATouchedPortOnly) {
  setenv("TORVEX_COM2", ("fd:" + std::to_string(fds_[0])).c_str(), 1);
  setenv("TORVEX_COM1", "tcp:127.0.0.1:1", 1);  // would fail loudly if it were ever opened
  WireHostLines();
  EXPECT_EQ(WiredHostLine(1), nullptr);
  EXPECT_EQ(Inb(0x2F8 + 1), 0x00);  // COM2 answers: the first touch opened its line
  ASSERT_NE(WiredHostLine(1), nullptr);
  EXPECT_EQ(WiredHostLine(1)->kind().name, "fd");
  EXPECT_EQ(TheMachine().line(1), WiredHostLine(1));
  EXPECT_EQ(WiredHostLine(0), nullptr);

  // A byte sent through the UART reaches the other end in the next pass of the loop.
  Outb(0x2F8, 'A');
  host::Loop().WakeBy(0);  // one pass that pumps and flushes but does not wait
  host::Loop().RunOnce(true);
  char c = 0;
  ASSERT_EQ(read(fds_[1], &c, 1), 1);
  EXPECT_EQ(c, 'A');

  // Given back without a hang-up: the descriptor the BBS handed over is closed, the
  // connection is not shut down for a holder of another copy.
  UnwireHostLines();
  EXPECT_EQ(WiredHostLine(1), nullptr);
  EXPECT_FALSE(TheMachine().present(1));
}

// A line that cannot be opened leaves its UART absent, says why on standard error, and is not
// tried again.
TEST_F(HostWiringTest, ALineThatCannotBeOpenedLeavesTheUartAbsent) {
  setenv("TORVEX_COM3", "nonsense:1", 1);
  WireHostLines();
  EXPECT_EQ(Inb(0x3E8 + 1), 0xFF);
  EXPECT_EQ(Inb(0x3E8 + 2), 0xFF);
  EXPECT_EQ(WiredHostLine(2), nullptr);
  EXPECT_FALSE(TheMachine().present(2));
  close(fds_[0]);
}

TEST_F(HostWiringTest, StdioOnAnyPortKeepsTheSysopScreenInMemory) {
  EXPECT_FALSE(HostLinesUseStdio());
  setenv("TORVEX_COM4", "stdio", 1);
  EXPECT_TRUE(HostLinesUseStdio());
  setenv("TORVEX_COM4", "stdio,telnet", 1);
  EXPECT_TRUE(HostLinesUseStdio());
  close(fds_[0]);
}

}  // namespace
}  // namespace torvex::frame
