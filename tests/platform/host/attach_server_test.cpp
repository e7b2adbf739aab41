// SPDX-License-Identifier: MIT
// The attach socket in the test process: real Unix sockets, the real event loop.
#include "platform/host/attach_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/event_loop.h"
#include "support/file_fixtures.h"
#include "support/unix_socket.h"

namespace torvex::host {
namespace {

using test::ConnectUnix;

// Passes of the loop, none longer than 10 ms, until done or about two seconds went by.
bool RunUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 200; ++i) {
    if (done()) return true;
    Loop().WakeBy(0);
    Loop().RunOnce(true);
    poll(nullptr, 0, i < 10 ? 0 : 10);
  }
  return done();
}

class AttachServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Loop().Reset();
    hooks_.who = [] {
      attach::Who w;
      w.node = 4;
      w.caller = "Joe";
      return w;
    };
    hooks_.key = [this](const attach::Key& k) {
      keys_ += static_cast<char>(k.code & 0xFF);
      return std::string();
    };
  }
  void TearDown() override { Loop().Reset(); }

  std::string Path() const { return dir_ / "run/node4.sock"; }

  testing::TempDir dir_;
  AttachServer::Hooks hooks_;
  std::string keys_;
};

TEST_F(AttachServerTest, OwnerOnlyDirectoryAndSocketThatGoesAtCloseAndIsNotTakenFromALiveNode) {
  AttachServer server;
  std::string error;
  ASSERT_TRUE(server.Open(Path(), hooks_, &error)) << error;
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "run").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  AttachServer second;
  EXPECT_FALSE(second.Open(Path(), hooks_, &error));
  EXPECT_NE(error.find("a live node"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::exists(Path()));  // the live node keeps its socket

  server.Close();
  EXPECT_FALSE(std::filesystem::exists(Path()));
}

// File modes do not bind root, so the credentials of the peer are what keeps another user out:
// the socket is opened wide here to show that the check alone refuses them.
TEST_F(AttachServerTest, AnotherUserIsRefusedByItsCredentials) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to be another user";
  AttachServer server;
  ASSERT_TRUE(server.Open(Path(), hooks_, nullptr));
  chmod(dir_.path().c_str(), 0711);
  chmod((dir_ / "run").c_str(), 0777);
  chmod(Path().c_str(), 0666);
  const std::string path = Path();
  const std::string hello = attach::EncodeHello({});
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(120);
    int fd = ConnectUnix(path);
    if (fd < 0) _exit(121);
    if (write(fd, hello.data(), hello.size()) < 0) _exit(0);  // already closed on it
    char buf[64];
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) _exit(122);
    _exit(read(fd, buf, sizeof buf) <= 0 ? 0 : 123);  // closed, and no answer
  }
  int status = -1;
  ASSERT_TRUE(RunUntil([&] { return waitpid(child, &status, WNOHANG) == child; }));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(server.Viewers(), 0);

  // The door's own user is let in.
  int fd = ConnectUnix(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
  attach::MessageReader reader;
  ASSERT_TRUE(RunUntil([&] {
    char buf[256];
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) reader.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
    return reader.Held() > 0;
  }));
  auto m = reader.Next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->type, attach::Type::kWho);
  close(fd);
}

// Connections past the limit are closed as they come, unless one held has not said hello in
// its grace: that one makes room.
TEST_F(AttachServerTest, ConnectionsPastTheLimitAreClosedUnlessOneHeldSaidNoHello) {
  AttachServer server;
  ASSERT_TRUE(server.Open(Path(), hooks_, nullptr));
  server.SetHelloGrace(std::int64_t{1} << 62);
  std::vector<int> fds;
  // One at a time: the loop must take each before the listen queue is full.
  for (std::size_t i = 0; i < AttachServer::kMaxViewers; ++i) {
    fds.push_back(ConnectUnix(Path()));
    ASSERT_TRUE(RunUntil([&] { return server.Viewers() == static_cast<int>(fds.size()); }));
  }
  auto closed_on_it = [&](int fd) {
    return RunUntil([&] {
      char c;
      return recv(fd, &c, 1, MSG_DONTWAIT) == 0;
    });
  };
  int extra = ConnectUnix(Path());
  ASSERT_GE(extra, 0);
  EXPECT_TRUE(closed_on_it(extra));
  close(extra);

  // Their grace is over: the newcomer takes the place of one that never said hello.
  server.SetHelloGrace(0);
  int viewer = ConnectUnix(Path());
  const std::string hello = attach::EncodeHello({});
  ASSERT_EQ(write(viewer, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
  ASSERT_TRUE(RunUntil([&] { return server.Watchers() == 1; }));
  EXPECT_EQ(server.Viewers(), int{AttachServer::kMaxViewers});
  // Closed before the newcomer was taken, so its end shows at once.
  EXPECT_EQ(std::count_if(fds.begin(), fds.end(),
                          [](int fd) {
                            char c;
                            return recv(fd, &c, 1, MSG_DONTWAIT) == 0;
                          }),
            1);
  close(viewer);
  for (int fd : fds) close(fd);
}

// A watcher that stops reading misses screens and is then let go; one that reads gets the
// newest screen and types.
TEST_F(AttachServerTest, AWatcherThatStopsReadingIsDroppedAndTheOthersGoOn) {
  AttachServer server;
  bool watched = false;
  hooks_.watched = [&](bool w) { watched = w; };
  ASSERT_TRUE(server.Open(Path(), hooks_, nullptr));
  server.SetStallLimit(0);
  const std::string hello = attach::EncodeHello({});
  int silent = ConnectUnix(Path());
  int reader_fd = ConnectUnix(Path());
  ASSERT_GE(silent, 0);
  ASSERT_GE(reader_fd, 0);
  ASSERT_EQ(write(silent, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
  ASSERT_EQ(write(reader_fd, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
  ASSERT_TRUE(RunUntil([&] { return server.Watchers() == 2; }));
  EXPECT_TRUE(watched);

  attach::MessageReader reader;
  wire::ScreenCells newest;
  auto drain = [&] {
    char buf[65536];
    ssize_t n;
    while ((n = recv(reader_fd, buf, sizeof buf, MSG_DONTWAIT)) > 0)
      reader.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
    while (auto m = reader.Next())
      if (m->type == attach::Type::kScreen) attach::DecodeScreen(m->body, newest);
  };
  wire::ScreenCells screen;
  for (int i = 0; i < 400 && server.Watchers() == 2; ++i) {
    screen.At(0, 0).ch = static_cast<std::uint8_t>(i);
    screen.At(0, 1).ch = static_cast<std::uint8_t>(i >> 8);
    server.SendScreen(screen);
    drain();
    Loop().RunOnce(false);
  }
  EXPECT_EQ(server.Watchers(), 1);
  ASSERT_TRUE(RunUntil([&] {
    drain();
    return newest == screen;
  }));

  const std::string key = attach::EncodeKey({0x1E61, 0});
  ASSERT_EQ(write(reader_fd, key.data(), key.size()), static_cast<ssize_t>(key.size()));
  ASSERT_TRUE(RunUntil([&] { return keys_ == "a"; }));
  close(reader_fd);
  ASSERT_TRUE(RunUntil([&] { return server.Viewers() == 0; }));
  EXPECT_FALSE(watched);
  close(silent);
}

}  // namespace
}  // namespace torvex::host
