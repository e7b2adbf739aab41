// SPDX-License-Identifier: MIT
#include "platform/dos/termination.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/dos/process.h"
#include "platform/host/event_loop.h"

namespace torvex::dos {
namespace {

volatile std::sig_atomic_t pending = 0;
int wake_pipe[2] = {-1, -1};
int watch_id = 0;
bool ended = false;
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

void OnSignal(int sig) {
  if (pending == 0) pending = sig;
  if (wake_pipe[1] >= 0) {
    int saved = errno;
    char b = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_pipe[1], &b, 1);
    errno = saved;
  }
}

void DrainPipe() {
  char buf[64];
  while (wake_pipe[0] >= 0 && ::read(wake_pipe[0], buf, sizeof buf) > 0) {
  }
}

}  // namespace

void InstallTerminationSignals() {
  if (wake_pipe[0] < 0 && ::pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
    wake_pipe[0] = wake_pipe[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int s : kSignals) sigaddset(&sa.sa_mask, s);
  sa.sa_flags = SA_RESTART;  // a write-back in progress is not cut by EINTR
  for (int s : kSignals) sigaction(s, &sa, nullptr);
  if (watch_id != 0) host::Loop().Unwatch(watch_id);
  watch_id = 0;
  if (wake_pipe[0] >= 0)
    watch_id = host::Loop().Watch(wake_pipe[0], POLLIN, [](short) {
      DrainPipe();
      CheckTermination();
    });
}

void RemoveTerminationSignals() {
  for (int s : kSignals) std::signal(s, SIG_DFL);
  if (watch_id != 0) host::Loop().Unwatch(watch_id);
  watch_id = 0;
  DrainPipe();
  pending = 0;
  ended = false;
}

void CheckTermination() {
  int sig = pending;
  if (sig == 0 || ended || InExitChain()) return;
  ended = true;
  Halt(sig == SIGHUP ? kHangUpSignalExitCode : kStopSignalExitCode);
}

int PendingTerminationSignal() {
  return pending;
}

}  // namespace torvex::dos
