// SPDX-License-Identifier: MIT
#include "platform/host/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "platform/host/event_loop.h"

namespace torvex::host {
namespace {

// Checks that a raised signal is only noted when it arrives and that its handler runs later, from
// a pass of the event loop, while a crash signal runs the emergency restore before the process
// dies. Most tests raise signals in their own process and then call RunOnce(false) to have them
// delivered. Signal dispositions and the loop are shared by the whole process, so the fixture
// resets both around each test.
class SignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSignals();
    Loop().Reset();
  }
  void TearDown() override {
    ResetSignals();
    Loop().Reset();
  }
};

TEST_F(SignalsTest, TerminationSignalsReachTheHandlerFromTheLoopOnly) {
  std::vector<int> seen;
  InstallTerminationSignals([&](int sig) { seen.push_back(sig); });
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    seen.clear();
    ::raise(sig);
    ::raise(sig);
    EXPECT_TRUE(seen.empty()) << "nothing runs inside the signal handler";
    Loop().RunOnce(false);
    EXPECT_EQ(seen, std::vector<int>{sig}) << "once per pass, however often it came";
    Loop().RunOnce(false);
    EXPECT_EQ(seen.size(), 1u);
  }
}

// Several in one pass reach the handler in the order they came, so that the first decides.
TEST_F(SignalsTest, SignalsOfOnePassComeInTheOrderTheyArrived) {
  std::vector<int> seen;
  InstallTerminationSignals([&](int sig) { seen.push_back(sig); });
  for (const std::vector<int>& order : {std::vector<int>{SIGTERM, SIGHUP, SIGINT},
                                        std::vector<int>{SIGINT, SIGTERM, SIGHUP}}) {
    seen.clear();
    for (int sig : order) ::raise(sig);
    Loop().RunOnce(false);
    EXPECT_EQ(seen, order);
  }
}

TEST_F(SignalsTest, AnEndThrownByTheHandlerLeavesTheLoop) {
  InstallTerminationSignals([](int) { throw std::runtime_error("end"); });
  ::raise(SIGTERM);
  EXPECT_THROW(Loop().RunOnce(false), std::runtime_error);
}

TEST_F(SignalsTest, SigpipeIsIgnoredAndUnwatchingRestoresTheDefault) {
  InstallTerminationSignals([](int) {});
  struct sigaction sa {};
  ::sigaction(SIGPIPE, nullptr, &sa);
  EXPECT_EQ(sa.sa_handler, SIG_IGN);

  int calls = 0;
  WatchSignal(SIGUSR1, [&] { ++calls; });
  ::raise(SIGUSR1);
  Loop().RunOnce(false);
  EXPECT_EQ(calls, 1);
  UnwatchSignal(SIGUSR1);
  ::sigaction(SIGUSR1, nullptr, &sa);
  EXPECT_EQ(sa.sa_handler, SIG_DFL);
}

// A global because the restore callback takes no arguments. Only the forked child sets it, so the
// parent's copy stays -1.
int restore_pipe = -1;
void RestoreForTest() {
  (void)!::write(restore_pipe, "R", 1);
}

TEST_F(SignalsTest, CrashRunsTheEmergencyRestoreThenDiesOfTheSameSignal) {
  for (int sig : {SIGSEGV, SIGABRT, SIGFPE, SIGBUS}) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      // The child crashes on purpose; a zero limit keeps it from leaving core files.
      rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      restore_pipe = fds[1];
      InstallCrashSignals();
      SetEmergencyRestore(RestoreForTest);
      if (sig == SIGABRT)
        std::abort();
      else
        ::raise(sig);
      ::_exit(0);
    }
    ::close(fds[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A crash handler that merely returned would let the child reach _exit(0), which shows here as
    // a normal exit.
    EXPECT_TRUE(WIFSIGNALED(status)) << sig;
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), sig);
    }
    char c = 0;
    // The parent has closed its write end and the child is gone, so a restore that never ran gives
    // 0 here instead of blocking.
    EXPECT_EQ(::read(fds[0], &c, 1), 1) << "restore ran for " << sig;
    EXPECT_EQ(c, 'R');
    ::close(fds[0]);
  }
}

}  // namespace
}  // namespace torvex::host
