// SPDX-License-Identifier: MIT
#include "app/frame/host_wiring.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/event_loop.h"
#include "platform/pc/io_bus.h"
#include "platform/pc/machine.h"

namespace torvex::frame {
namespace {

using namespace pc;

// A line that drains in the pass's last step (its write before the loop sleeps) makes room the
// UART has not seen yet: that pass must not sleep, or a door whose send ring is full waits
// forever for an event that never comes.
TEST(HostWiringWakeUp, RoomMadeByTheLastWriteBeforeSleepMovesTheUartOnWithoutSleeping) {
  ResetMachine();
  host::Loop().Reset();
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  int big = 1 << 20;
  setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  setenv("TORVEX_COM1", ("fd:" + std::to_string(fds[0])).c_str(), 1);
  WireHostLines();
  ASSERT_EQ(Inb(0x3F8 + 1), 0x00);  // the first touch opens the line
  host::HostLine* line = WiredHostLine(0);
  ASSERT_NE(line, nullptr);

  std::vector<std::uint8_t> fill(host::HostLine::kTxCapacity, 'x');
  ASSERT_EQ(line->Transmit(fill), fill.size());
  Outb(0x3F8, 'A');  // held in THR: the line has no room

  int sleeps = 0;
  host::Loop().SetSleeper([&](std::int64_t) { ++sleeps; });
  for (int pass = 0; pass < 5 && sleeps == 0; ++pass) host::Loop().RunOnce(true);

  std::string got;
  char buf[4096];
  for (ssize_t n; (n = recv(fds[1], buf, sizeof buf, MSG_DONTWAIT)) > 0;) got.append(buf, n);
  EXPECT_EQ(got.size(), fill.size() + 1);
  EXPECT_EQ(got.back(), 'A') << "the loop slept with a byte waiting in THR";

  host::Loop().SetSleeper(nullptr);
  UnwireHostLines();
  unsetenv("TORVEX_COM1");
  ResetMachine();
  host::Loop().Reset();
  close(fds[1]);
}

// The sysop's terminal draws in a hook of its own, put in before any line opens. A byte for the
// caller must be written before it, or every echo waits for the screen to be drawn.
TEST(HostWiringWakeUp, TheCallersBytesLeaveBeforeTheSysopsScreenIsDrawn) {
  ResetMachine();
  host::Loop().Reset();
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  setenv("TORVEX_COM1", ("fd:" + std::to_string(fds[0])).c_str(), 1);
  WireHostLines();
  bool sent_before_drawing = false;
  int draw = host::Loop().AddBeforeSleep([&] {
    char c;
    sent_before_drawing = recv(fds[1], &c, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
  });
  ASSERT_EQ(Inb(0x3F8 + 1), 0x00);  // the line opens now, after the drawing hook
  Outb(0x3F8, 'A');
  host::Loop().WakeBy(0);
  host::Loop().RunOnce(true);
  EXPECT_TRUE(sent_before_drawing);

  host::Loop().RemoveBeforeSleep(draw);
  UnwireHostLines();
  unsetenv("TORVEX_COM1");
  ResetMachine();
  host::Loop().Reset();
  close(fds[1]);
}

}  // namespace
}  // namespace torvex::frame
