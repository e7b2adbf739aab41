// SPDX-License-Identifier: MIT
// The BBS ends a door with a signal. SIGHUP (the line or the BBS has gone) ends it as a carrier
// loss does, with exit code 99; SIGTERM and SIGINT (asked to stop) end it with exit code 0. The
// end always goes through the exit chain, started from the event loop, never from inside the
// signal handler; a signal that arrives while the chain runs is ignored, so it cannot cut the
// drop file's write-back short.
#pragma once

#include <csignal>
#include <cstdint>

namespace torvex::dos {

constexpr std::uint16_t kHangUpSignalExitCode = 99;
constexpr std::uint16_t kStopSignalExitCode = 0;
// The signals that end the door.
inline constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Installs the handlers and the event-loop watch; calling it again renews the watch.
void InstallTerminationSignals();
// Default handlers back, nothing pending (tests).
void RemoveTerminationSignals();
// Ends the program with the signal's exit code when one came and the exit chain is not running.
void CheckTermination();
// While a child program runs the end waits: the one who runs it ends the child first, then
// calls CheckTermination.
void HoldTermination(bool hold);
// The first signal that arrived, or 0.
int PendingTerminationSignal();

}  // namespace torvex::dos
