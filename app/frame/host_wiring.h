// SPDX-License-Identifier: MIT
// The machine wired to the real world, as a door program's main() needs it: COM1..COM8 on the
// host lines that TORVEX_COM1..TORVEX_COM8 name (unset or empty: /dev/ttyS0../dev/ttyS7), each
// opened only when the door first touches that port, and the machine pumped in every pass of
// the event loop. A door's main() calls WireHostLines() before it starts the sysop's terminal
// (headless when HostLinesUseStdio()) and UnwireHostLines() after the run-time frame returned.
#pragma once

#include <string>

#include "platform/host/lines.h"

namespace torvex::frame {

// Installs the machine pump in the event loop and the line provider in TheMachine(). A port's line
// opens at the door's first access to the port; tcp-listen: and pty: lines then wait for their
// caller, so that the carrier test finds one. A line that cannot be opened leaves the port's
// UART absent (the open then fails with "Failed to open port..."); why it failed goes to the
// standard error as "COMn (SETTING): reason". Calling it again does nothing.
void WireHostLines();

// After the door: the UARTs pass on the bytes they still hold, each line that was opened is
// given back as it was handed over (pending output drains for a bounded time; a line that was
// not hung up stays up for the BBS), and the machine forgets the lines and the provider.
void UnwireHostLines();

// True when some TORVEX_COMn names a kind that takes the door's standard input and output (stdio):
// they are then the caller's, and the sysop's screen must stay in memory.
bool HostLinesUseStdio();

// Writes out what the UARTs have already handed to the lines, as every pass that may sleep does.
void FlushWiredLines();

// The line wired to port 0..7 (COM1..COM8), or nullptr when it was not opened (yet).
host::HostLine* WiredHostLine(int port);

}  // namespace torvex::frame
