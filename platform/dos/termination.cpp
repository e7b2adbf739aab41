// SPDX-License-Identifier: MIT
#include "platform/dos/termination.h"

#include <csignal>

#include "platform/dos/process.h"
#include "platform/pc/host_services.h"

namespace torvex::dos {
namespace {

int pending = 0;
bool held = false;
bool ended = false;

}  // namespace

// The host delivers each signal from the event loop, never from inside the handler, so ending
// the program here is as safe as any other end.
void InstallTerminationSignals() {
  for (int sig : kTerminationSignals) {
    pc::Host().WatchSignal(sig, [sig] {
      if (pending == 0) pending = sig;
      CheckTermination();
    });
  }
}

void RemoveTerminationSignals() {
  for (int sig : kTerminationSignals) pc::Host().UnwatchSignal(sig);
  pending = 0;
  ended = false;
  held = false;
}

void CheckTermination() {
  int sig = pending;
  // Before the program runs (the frame takes the signals over first of all) the signal waits
  // for the program's first look.
  if (sig == 0 || ended || held || InExitChain() || !ProgramRunning()) return;
  ended = true;
  Halt(sig == SIGHUP ? kHangUpSignalExitCode : kStopSignalExitCode);
}

void HoldTermination(bool hold) {
  held = hold;
}

int PendingTerminationSignal() {
  return pending;
}

}  // namespace torvex::dos
