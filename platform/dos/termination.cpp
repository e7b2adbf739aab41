// SPDX-License-Identifier: MIT
#include "platform/dos/termination.h"

#include <csignal>

#include "platform/dos/process.h"
#include "platform/pc/host_services.h"

namespace torvex::dos {
namespace {

int pending = 0;
bool ended = false;
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

}  // namespace

// The host delivers each signal from the event loop, never from inside the handler, so ending
// the program here is as safe as any other end.
void InstallTerminationSignals() {
  for (int sig : kSignals) {
    pc::Host().WatchSignal(sig, [sig] {
      if (pending == 0) pending = sig;
      CheckTermination();
    });
  }
}

void RemoveTerminationSignals() {
  for (int sig : kSignals) pc::Host().UnwatchSignal(sig);
  pending = 0;
  ended = false;
}

void CheckTermination() {
  int sig = pending;
  if (sig == 0 || ended || InExitChain()) return;
  ended = true;
  Halt(sig == SIGHUP ? kHangUpSignalExitCode : kStopSignalExitCode);
}

int PendingTerminationSignal() { return pending; }

}  // namespace torvex::dos
