// SPDX-License-Identifier: MIT
// The terminal the door was started from, as the sysop's screen and keyboard: text memory is
// drawn as CP437 glyphs in Unicode, 16 colours, blink and the cursor, at most about 60 frames a
// second, always before the event loop sleeps; a full frame through ncursesw, any other as the
// changed cells of the changed rows written with the terminal description's own strings;
// the terminal's keys become BIOS keystrokes. Which text memory it draws is given to it. Without a
// terminal on both stdin and stdout the screen lives in memory only and the keyboard stays empty.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>

#include "platform/wire/keystrokes.h"
#include "platform/wire/text_screen.h"

struct screen;  // curses' SCREEN

namespace torvex::host {

// The screen the terminal draws (nullptr: nothing); the frame gives it the BIOS's text memory.
void ShowScreen(wire::TextScreen* screen);
// The speaker's beep: the terminal's bell while it draws, nothing otherwise.
void RingTerminalBell();

// Takes the terminal over (alternate screen, raw keys, Enter as CR), or stays headless: without
// a terminal, or when asked to (the door's standard input and output carry a caller). Holds
// the standard-error echo while the terminal is in use. Calling it again does nothing.
void StartHostTerminal(bool headless = false);
// Where the terminal's decoded keys go; until connected they wait (up to the queue's limit).
void ConnectKeystrokeSink(wire::KeystrokeSink* sink);
// Drops the keys the terminal holds for the sink (decoded and not handed over, a sequence
// begun, what the terminal sent and is not read yet): a purge of the keyboard calls it.
void DiscardHeldKeys();
// Gives the terminal back exactly as it was found, then writes the held standard-error echo.
// Safe to call more than once, and registered to run at process exit as well.
void StopHostTerminal();
// True unless the host terminal is drawing (before start, after stop, without a tty).
bool IsHeadless();

// Around a child program that uses the terminal: the screen and tty modes go back to the shell's,
// the keyboard is not read; resuming restores the door's modes and redraws the whole screen.
void SuspendHostTerminal();
void ResumeHostTerminal();

// The description a full screen is drawn with when TERM gives none that can place the cursor:
// a plain ANSI colour terminal of the kind today's emulators are ("ansi" itself wraps at the
// last column as they do not).
constexpr const char* kFallbackTerminal = "xterm";
// A curses screen on standard input and output as TERM describes the terminal; with TERM
// missing, unknown or of no use for a full screen (dumb), as the plain ANSI colour terminal of
// kFallbackTerminal, and why in why (else it is empty); nullptr when even that cannot be had.
// The door's terminal and the attach viewer open theirs so.
screen* OpenSysopScreen(std::string& why);

// Once curses has taken a terminal (the door's, or the attach viewer's): a crash or any other
// signal that kills puts it back as a shell wants it (the normal screen, plain colours, the
// cursor shown, shell_mode's tty modes) before the process dies. Disarmed when the terminal is
// handed back in order.
void ArmEmergencyRestore(const termios& shell_mode);
void DisarmEmergencyRestore();

// How long ESC may wait for the rest of a sequence before it counts as the Esc key.
constexpr std::int64_t kEscapeDelayNs = 25'000'000;
// The shortest time between two frames.
constexpr std::int64_t kFrameIntervalNs = 1'000'000'000 / 60;

}  // namespace torvex::host
