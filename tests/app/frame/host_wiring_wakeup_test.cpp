// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/frame/host_wiring.h"
#include "platform/bios/ticks.h"
#include "platform/host/event_loop.h"
#include "platform/pc/io_bus.h"
#include "platform/pc/machine.h"

namespace torvex::frame {
namespace {

using namespace pc;

// COM1 wired to one end of a socket pair, the caller's end held here; the machine and the loop
// afresh before and after.
struct WiredCom1 {
  explicit WiredCom1(int send_buffer = 0) {
    ResetMachine();
    host::Loop().Reset();
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    if (send_buffer > 0)
      setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
    caller = fds[1];
    setenv("TORVEX_COM1", ("fd:" + std::to_string(fds[0])).c_str(), 1);
    WireHostLines();
  }
  ~WiredCom1() {
    host::Loop().SetSleeper(nullptr);
    UnwireHostLines();
    unsetenv("TORVEX_COM1");
    ResetMachine();
    host::Loop().Reset();
    close(caller);
  }
  WiredCom1(const WiredCom1&) = delete;
  WiredCom1& operator=(const WiredCom1&) = delete;
  int caller = -1;
};

bool NothingToDo() {
  return true;
}
bool SomethingToDo() {
  return false;
}

// A line that drains in the pass's last step (its write before the loop sleeps) makes room the
// UART has not seen yet: that pass must not sleep, or a door whose send ring is full waits
// forever for an event that never comes; nor when a key wait that has nothing to do sleeps.
class RoomWakeUp : public ::testing::TestWithParam<host::EventLoop::StillIdle> {};
INSTANTIATE_TEST_SUITE_P(HostWiringWakeUp, RoomWakeUp, ::testing::Values(nullptr, NothingToDo),
                         [](const auto& info) { return info.param ? "KeyWaitIdle" : "NoWaiter"; });

TEST_P(RoomWakeUp, RoomMadeByTheLastWriteBeforeSleepMovesTheUartOnWithoutSleeping) {
  WiredCom1 com1(1 << 20);
  ASSERT_EQ(Inb(0x3F8 + 1), 0x00);  // the first touch opens the line
  host::HostLine* line = WiredHostLine(0);
  ASSERT_NE(line, nullptr);

  std::vector<std::uint8_t> fill(host::HostLine::kTxCapacity, 'x');
  ASSERT_EQ(line->Transmit(fill), fill.size());
  Outb(0x3F8, 'A');  // held in THR: the line has no room

  int sleeps = 0;
  host::Loop().SetSleeper([&](std::int64_t) { ++sleeps; });
  for (int pass = 0; pass < 5 && sleeps == 0; ++pass) host::Loop().RunOnce(true, GetParam());

  std::string got;
  char buf[4096];
  for (ssize_t n; (n = recv(com1.caller, buf, sizeof buf, MSG_DONTWAIT)) > 0;) got.append(buf, n);
  EXPECT_EQ(got.size(), fill.size() + 1);
  EXPECT_EQ(got.back(), 'A') << "the loop slept with a byte waiting in THR";
}

// A caller's key reaches the handler in the pass that read it, a change noted for the next
// pass; the echo goes out in that next pass, which then sleeps only if the key wait asked says
// it still has nothing to do: an echo costs one pass, not two.
struct EchoPass {
  const char* name;
  host::EventLoop::StillIdle waiter;
  bool sleeps;
};
class EchoWakeUp : public ::testing::TestWithParam<EchoPass> {};
INSTANTIATE_TEST_SUITE_P(HostWiringWakeUp, EchoWakeUp,
                         ::testing::Values(EchoPass{"NoWaiter", nullptr, false},
                                           EchoPass{"KeyWaitIdle", NothingToDo, true},
                                           EchoPass{"KeyWaitWithAKey", SomethingToDo, false}),
                         [](const auto& info) { return std::string(info.param.name); });

std::string keys_taken;
void ReceiveHandler() {
  while ((Inb(0x3F8 + 2) & 0x01) == 0) keys_taken += static_cast<char>(Inb(0x3F8));
  Outb(0x20, 0x20);
}

TEST_P(EchoWakeUp, TheEchoLeavesAndOnlyAWaiterWithNothingToDoSleepsInThatPass) {
  WiredCom1 com1;
  keys_taken.clear();
  ASSERT_EQ(Inb(0x3F8 + 1), 0x00);  // the first touch opens the line
  SetVector(0x0C, ReceiveHandler);
  Outb(0x21, Inb(0x21) & ~0x10);  // IRQ 4 unmasked
  Outb(0x3F8 + 4, 0x0B);          // DTR, RTS and OUT2: the request reaches the 8259
  Outb(0x3F8 + 1, 0x01);          // received data interrupt on

  int sleeps = 0;
  host::Loop().SetSleeper([&](std::int64_t) { ++sleeps; });
  ASSERT_EQ(send(com1.caller, "k", 1, 0), 1);
  host::Loop().RunOnce(true);
  ASSERT_EQ(keys_taken, "k");
  ASSERT_EQ(sleeps, 0);

  Outb(0x3F8, 'K');  // the echo
  host::Loop().RunOnce(true, GetParam().waiter);
  char c = 0;
  EXPECT_EQ(recv(com1.caller, &c, 1, MSG_DONTWAIT), 1);
  EXPECT_EQ(c, 'K');
  EXPECT_EQ(sleeps, GetParam().sleeps ? 1 : 0);
}

// The sysop's terminal draws in a hook of its own, put in before any line opens. A byte for the
// caller must be written before it, or every echo waits for the screen to be drawn.
TEST(HostWiringWakeUp, TheCallersBytesLeaveBeforeTheSysopsScreenIsDrawn) {
  WiredCom1 com1;
  bool sent_before_drawing = false;
  host::Loop().AddBeforeSleep([&] {
    char c;
    sent_before_drawing = recv(com1.caller, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
  });
  ASSERT_EQ(Inb(0x3F8 + 1), 0x00);  // the line opens now, after the drawing hook
  Outb(0x3F8, 'A');
  host::Loop().WakeBy(0);
  host::Loop().RunOnce(true);
  EXPECT_TRUE(sent_before_drawing);
}

// A door about to wait for its caller pushes out what it printed: the bytes the UART has put on
// the line leave at once, not in the wait's pass after its checks.
TEST(HostWiringWakeUp, PushedOutputLeavesWithoutAPass) {
  WiredCom1 com1;
  ASSERT_EQ(Inb(0x3F8 + 1), 0x00);  // the first touch opens the line
  Outb(0x3F8, 'A');
  const auto passes = host::Loop().passes();
  char c = 0;
  EXPECT_EQ(recv(com1.caller, &c, 1, MSG_DONTWAIT), -1) << "held in the line until a pass";
  bios::PushLineOutput();
  EXPECT_EQ(recv(com1.caller, &c, 1, MSG_DONTWAIT), 1);
  EXPECT_EQ(c, 'A');
  EXPECT_EQ(host::Loop().passes(), passes);
}

}  // namespace
}  // namespace torvex::frame
