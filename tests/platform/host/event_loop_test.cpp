// SPDX-License-Identifier: MIT
#include "platform/host/event_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace torvex::host {
namespace {

class EventLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { Loop().Reset(); }
  void TearDown() override {
    Loop().Reset();
    for (int fd : fds_) close(fd);
  }
  std::pair<int, int> Pair() {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
    fds_.push_back(sv[0]);
    fds_.push_back(sv[1]);
    return {sv[0], sv[1]};
  }
  // Whether a pass that must not sleep called the watch, and with what.
  short Pass(std::vector<short>& seen) {
    seen.clear();
    Loop().RunOnce(false);
    return seen.empty() ? 0 : seen.back();
  }
  std::vector<int> fds_;
};

TEST_F(EventLoopTest, AChangeOfEventsTakesEffectAtTheNextPass) {
  auto [a, b] = Pair();
  std::vector<short> seen;
  int id = Loop().Watch(a, POLLIN, [&](short revents) { seen.push_back(revents); });
  EXPECT_EQ(Pass(seen), 0) << "nothing to read yet";
  ASSERT_EQ(write(b, "k", 1), 1);
  EXPECT_EQ(Pass(seen), POLLIN);
  EXPECT_EQ(Pass(seen), POLLIN) << "level-triggered: still unread";
  Loop().SetEvents(id, 0);
  EXPECT_EQ(Pass(seen), 0);
  Loop().SetEvents(id, POLLOUT);
  Loop().SetEvents(id, POLLIN | POLLOUT);  // only the last setting before a pass counts
  EXPECT_EQ(Pass(seen), POLLIN | POLLOUT);
  Loop().Unwatch(id);
  EXPECT_EQ(Pass(seen), 0);
}

TEST_F(EventLoopTest, TwoWatchesOfOneDescriptorEachGetTheirOwnEvents) {
  auto [a, b] = Pair();
  std::vector<short> in, out;
  int reader = Loop().Watch(a, POLLIN, [&](short revents) { in.push_back(revents); });
  Loop().Watch(a, POLLOUT, [&](short revents) { out.push_back(revents); });
  ASSERT_EQ(write(b, "k", 1), 1);
  Loop().RunOnce(false);
  EXPECT_EQ(in, std::vector<short>{POLLIN});
  EXPECT_EQ(out, std::vector<short>{POLLOUT});
  // Unwatching one keeps the other registered.
  Loop().Unwatch(reader);
  in.clear();
  out.clear();
  Loop().RunOnce(false);
  EXPECT_TRUE(in.empty());
  EXPECT_EQ(out, std::vector<short>{POLLOUT});
}

TEST_F(EventLoopTest, DescriptorsTheKernelCannotWatchAnswerAsPollDoes) {
  char path[] = "/tmp/torvex_loop_XXXXXX";
  int file = mkstemp(path);
  ASSERT_GE(file, 0);
  unlink(path);
  fds_.push_back(file);
  std::vector<short> seen;
  Loop().Watch(file, POLLIN, [&](short revents) { seen.push_back(revents); });
  // A regular file is always readable, so a pass that may sleep does not.
  Loop().RunOnce(true);
  EXPECT_EQ(seen, std::vector<short>{POLLIN});
  EXPECT_EQ(Loop().sleeps(), 0u);

  int closed = dup(file);
  close(closed);
  std::vector<short> bad;
  Loop().Watch(closed, POLLIN, [&](short revents) { bad.push_back(revents); });
  Loop().RunOnce(false);
  EXPECT_EQ(bad, std::vector<short>{POLLNVAL}) << "a descriptor that is not open";
}

TEST_F(EventLoopTest, ANumberGivenAgainAfterUnwatchAndCloseCarriesOnlyTheNewFile) {
  auto [a, b] = Pair();
  // A copy keeps the old socket alive, as a child's inherited descriptor would.
  int copy = dup(a);
  fds_.push_back(copy);
  std::vector<short> old_seen, new_seen;
  int id = Loop().Watch(a, POLLIN, [&](short revents) { old_seen.push_back(revents); });
  Loop().RunOnce(false);
  Loop().Unwatch(id);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
  close(a);
  ASSERT_EQ(dup2(sv[0], a), a);  // the old number, a new socket with nothing to read
  close(sv[0]);
  fds_.push_back(sv[1]);
  Loop().Watch(a, POLLIN, [&](short revents) { new_seen.push_back(revents); });
  ASSERT_EQ(write(b, "k", 1), 1);  // readable on the old socket only
  Loop().RunOnce(false);
  EXPECT_TRUE(old_seen.empty());
  EXPECT_TRUE(new_seen.empty()) << "the old socket's data must not be reported for the new one";
  ASSERT_EQ(write(sv[1], "n", 1), 1);
  Loop().RunOnce(false);
  EXPECT_EQ(new_seen, std::vector<short>{POLLIN});
}

TEST_F(EventLoopTest, HangupIsReportedWithNoEventsAskedFor) {
  auto [a, b] = Pair();
  std::vector<short> seen;
  Loop().Watch(a, 0, [&](short revents) { seen.push_back(revents); });
  Loop().RunOnce(false);
  EXPECT_TRUE(seen.empty());
  close(b);
  fds_.erase(std::find(fds_.begin(), fds_.end(), b));
  Loop().RunOnce(false);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0] & POLLHUP);
}

TEST_F(EventLoopTest, TheLoopsOwnDescriptorLeavesTheLowNumbersFree) {
  auto [a, b] = Pair();
  Loop().Watch(a, POLLIN, [](short) {});
  Loop().RunOnce(false);
  // The next descriptor opened gets the number it would have had without the loop.
  int probe = dup(b);
  close(probe);
  int lowest = -1;
  for (int fd = 0; fd < 100 && lowest < 0; ++fd)
    if (fcntl(fd, F_GETFD) < 0) lowest = fd;
  EXPECT_EQ(probe, lowest);
}

}  // namespace
}  // namespace torvex::host
