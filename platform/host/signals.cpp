// SPDX-License-Identifier: MIT
#include "platform/host/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "platform/host/event_loop.h"

namespace torvex::host {

namespace {

int pipe_read = -1;
volatile int pipe_write = -1;  // read by the signal handler
int watch_id = -1;
std::map<int, std::function<void()>> watched;
volatile EmergencyRestore emergency_restore = nullptr;

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// The others whose default action ends the process (a kill -QUIT, a CPU or file-size limit of
// the BBS, a stray alarm or user signal): the same restore before the same death. Taken only
// where they are at their default, so that one the door was started with ignored stays so.
constexpr int kFatalSignals[] = {SIGQUIT, SIGTRAP,   SIGSYS,  SIGXCPU, SIGXFSZ,   SIGUSR1, SIGUSR2,
                                 SIGALRM, SIGVTALRM, SIGPROF, SIGIO,   SIGSTKFLT, SIGPWR};
bool fatal_taken[NSIG] = {};

void ForwardToPipe(int sig) {
  int saved = errno;
  unsigned char b = static_cast<unsigned char>(sig);
  if (pipe_write >= 0) (void)!::write(pipe_write, &b, 1);  // a full pipe already wakes the loop
  errno = saved;
}

void OnCrash(int sig) {
  if (EmergencyRestore restore = emergency_restore) restore();
  // SA_RESETHAND has put the default action back; SA_NODEFER lets it take effect at once.
  ::raise(sig);
}

void Drain(short) {
  unsigned char buf[64];
  bool seen[256] = {};
  // In the order they arrived: of several signals, the first decides.
  unsigned char order[256];
  int count = 0;
  ssize_t n;
  while ((n = ::read(pipe_read, buf, sizeof buf)) > 0)
    for (ssize_t i = 0; i < n; ++i)
      if (!seen[buf[i]]) seen[buf[i]] = true, order[count++] = buf[i];
  // One call per signal however often it came; a handler may end the program (throw), so
  // take copies before calling.
  for (int i = 0; i < count; ++i) {
    int sig = order[i];
    auto it = watched.find(sig);
    if (it == watched.end()) continue;
    std::function<void()> fn = it->second;
    fn();
  }
}

void EnsurePipe() {
  if (pipe_read < 0) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    pipe_read = KeepOutOfLowDescriptors(fds[0]);
    pipe_write = KeepOutOfLowDescriptors(fds[1]);
  }
  // Watch afresh each time: the loop may have been reset since (tests do), dropping the watch.
  if (watch_id >= 0) Loop().Unwatch(watch_id);
  watch_id = Loop().Watch(pipe_read, POLLIN, Drain);
}

void SetAction(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  // A termination signal's handler is not interrupted by another: the pipe keeps their order.
  if (handler == ForwardToPipe)
    for (int s : kTerminationSignals) sigaddset(&sa.sa_mask, s);
  sa.sa_flags = flags;
  ::sigaction(sig, &sa, nullptr);
}

}  // namespace

void WatchSignal(int sig, std::function<void()> fn) {
  EnsurePipe();
  watched[sig] = std::move(fn);
  // SA_RESTART: a signal that comes while the door is in a system call must not make that
  // call fail; the loop sees the pipe at its next pass.
  SetAction(sig, ForwardToPipe, SA_RESTART);
}

void UnwatchSignal(int sig) {
  watched.erase(sig);
  SetAction(sig, SIG_DFL, 0);
}

void InstallTerminationSignals(std::function<void(int sig)> handler) {
  for (int sig : kTerminationSignals) WatchSignal(sig, [handler, sig] { handler(sig); });
  SetAction(SIGPIPE, SIG_IGN, 0);
}

bool SignalAtDefault(int sig) {
  struct sigaction now {};
  return ::sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_DFL;
}

void InstallCrashSignals() {
  for (int sig : kCrashSignals) SetAction(sig, OnCrash, SA_RESETHAND | SA_NODEFER);
  for (int sig : kFatalSignals) {
    if (!SignalAtDefault(sig)) continue;
    SetAction(sig, OnCrash, SA_RESETHAND | SA_NODEFER);
    fatal_taken[sig] = true;
  }
}

void SetEmergencyRestore(EmergencyRestore restore) {
  emergency_restore = restore;
}

void ResetSignals() {
  for (auto& [sig, fn] : watched) SetAction(sig, SIG_DFL, 0);
  watched.clear();
  for (int sig : kCrashSignals) SetAction(sig, SIG_DFL, 0);
  for (int sig : kFatalSignals)
    if (fatal_taken[sig]) SetAction(sig, SIG_DFL, 0), fatal_taken[sig] = false;
  SetAction(SIGPIPE, SIG_DFL, 0);
  emergency_restore = nullptr;
  if (watch_id >= 0) Loop().Unwatch(watch_id);
  watch_id = -1;
  if (pipe_read >= 0) {
    ::close(pipe_read);
    ::close(pipe_write);
  }
  pipe_read = -1;
  pipe_write = -1;
}

}  // namespace torvex::host
