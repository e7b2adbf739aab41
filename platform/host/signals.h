// SPDX-License-Identifier: MIT
// Signals as the door sees them: termination requests arrive through the event loop, where
// ending the program is safe; crashes put the terminal back before the process dies.
#pragma once

#include <functional>

namespace torvex::host {

// SIGTERM, SIGHUP and SIGINT call handler(signal) from the event loop (a pass that sees the
// self-pipe readable), never from the signal handler itself; SIGPIPE is ignored, so a closed
// peer shows as a write error. The app ends the door through its exit chain from handler.
void InstallTerminationSignals(std::function<void(int sig)> handler);

// SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT, and every other signal that would end the
// process and stands at its default (SIGQUIT, SIGXCPU, SIGUSR1, SIGALRM, ...): call the
// emergency restore, then die of the same signal (so a core dump and the shell's report stay as
// they would be).
void InstallCrashSignals();
// Must be async-signal-safe: it runs inside the crash handler. nullptr removes it.
using EmergencyRestore = void (*)();
void SetEmergencyRestore(EmergencyRestore restore);

// Any other signal through the event loop (the host terminal takes SIGWINCH); the last
// function given for a signal wins.
void WatchSignal(int sig, std::function<void()> fn);
// Back to the default action.
void UnwatchSignal(int sig);
// Whether sig stands at its default action: one the door was started with ignored, or that
// someone else took, is left alone.
bool SignalAtDefault(int sig);

// Every signal this module took back to its default action, the self-pipe closed (tests).
void ResetSignals();

}  // namespace torvex::host
