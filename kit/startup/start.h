// SPDX-License-Identifier: MIT
// The frame every door runs in: the modules' start-up in their fixed order, and StartSession,
// the door program's first call.
#pragma once

#include <cstdint>

#include "kit/session/session.h"
#include "platform/dos/process.h"

namespace torvex {

// The exit procedure installed before StartSession put ExitHandler in its place.
extern dos::ExitProcedure SavedExitHandler;
// The local text attribute at start (blink bit cleared) and the low byte of the video mode.
extern std::uint8_t StartupTextAttr;
extern std::uint8_t StartupVideoMode;

// Every module's start-up, in order: run-time frame, screen and keyboard, memory, port table,
// FOSSIL, UART, timers, port interface, execution, local screen interpreter, the kit's main
// module. Reads no file, talks to no caller.
void InitialiseModules();

// Every module of the kit and of the machine under it back to its load-time state: what a test,
// fuzz target or benchmark starts from. No exit procedure, no termination signals, no port, the
// session's port as the caller side, LocalWrite as the local end. The host (event loop, clock)
// is the caller's to reset.
void ResetAllModules();

// Installs the exit handler, notes the screen, reads the switches and the BBS's files, decides
// local or remote and opens the caller's port in a remote session. May end the program.
void StartSession();
// In a remote session: the caller's character set from --charset, else the drop file's BBS,
// else the probe at connect time.
void ChooseCallerCharset();

// The six colour strings a session without the configuration file uses.
void FillDefaultColours(BbsConfigRecord& config = Session.BbsConfig);

}  // namespace torvex
