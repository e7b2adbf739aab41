// SPDX-License-Identifier: MIT
// Key input with the session's supervision: carrier, inactivity and the caller's time limit.
#pragma once

#include <cstdint>

namespace torvex {

// A key as key input returns it: its ASCII code, or for a key without one its scan code + 128
// (the key:: codes).
using KeyCode = std::uint8_t;

namespace key {
// The codes of the keys a door most often asks for; a caller's cursor sequences (ESC [ A ...)
// arrive as the same codes.
// @{
constexpr KeyCode kBackspace = 0x08, kEnter = 0x0D, kEsc = 0x1B;
constexpr KeyCode kF1 = 0xBB, kF10 = 0xC4;
constexpr KeyCode kHome = 0xC7, kUp = 0xC8, kPgUp = 0xC9, kLeft = 0xCB, kRight = 0xCD;
constexpr KeyCode kEnd = 0xCF, kDown = 0xD0, kPgDn = 0xD1, kIns = 0xD2, kDel = 0xD3;
// @}
}  // namespace key

// The idle time-out and warning a door starts with, in seconds.
// @{
constexpr std::uint16_t kDefaultIdleTimeout = 180, kDefaultIdleWarning = 120;
// @}
extern std::uint16_t IdleTimeout;  // seconds
extern std::uint16_t IdleWarning;  // seconds
// The last key came from the caller's line rather than the sysop's keyboard.
extern bool LastKeyRemote;

// Waits for a key from the caller or the sysop and returns it: a caller's cursor sequence as one
// key code, the sysop's hot keys handled on the way (never returned), the keyboard emptied after.
// While it waits: a lost carrier ends the door (99), IdleWarning brings a warning, IdleTimeout and
// the end of the caller's time hang up and end it (0).
KeyCode GetKey();
// GetKey's wait for one key with the same supervision, without decoding a caller's cursor
// sequences and without emptying the keyboard after it.
KeyCode WaitKey();
// The next key of the sysop's keyboard (waits for one): ASCII, or the scan code + 128.
KeyCode ReadLocalKey();
// A key is waiting at the sysop's keyboard or, in a remote session, on the caller's line.
bool KeyWaiting();
// Takes the next byte from the caller's line into key; a line error discards the rest of the
// input.
void ReadRemoteKey(KeyCode& key);
// Lets the machine run until something happens: the event loop sleeps up to the next deadline
// or until a key or byte arrives, and outside a key wait one tick at most. A door's own wait
// loop (a timer of its own, KeyWaiting) calls it instead of spinning.
void GiveUpTimeSlice();
// The caller's minutes left in this call: the time limit less the minutes since the session
// started (negative once it has run out).
std::int16_t MinutesLeft();
// Seconds the key wait that runs now has waited for a key; 0 while no wait runs.
std::int32_t IdleSecs();
// Throws away what is waiting: the caller's unsent output and unread input, the sysop's keys.
void PurgeBuffers();
// Hangs up the caller's line (a remote session) and ends the door with exit code 0.
[[noreturn]] void HangUpAndExit();
// The two supervised ends besides carrier loss: the TIMEOUT screen and the inactivity line, or
// the time-limit line; both hang up and end with exit code 0.
// @{
[[noreturn]] void IdleTimeoutExit();
[[noreturn]] void TimeExpiredExit();
// @}
// Asks the event loop to wake when the clock's minute changes (MinutesLeft with it).
void WakeAtNextMinute();
// Copies the keyboard buffer's tail into its head with interrupts off.
void EmptyLocalKeyboard();

// The sysop's hot keys (kit/console/sysop_keys.cpp): true when the key was consumed.
bool HandleSysopKey(KeyCode& key);

// Module start-up: clears the time-warned flag and installs SuperviseSendWait.
void ResetKeyInput();

// kit/console/send_wait.cpp: the output's wait for room in the send queue, supervised as key
// input supervises its wait: carrier, the sysop's hot keys, the time limit, and a line that
// takes nothing for IdleTimeout seconds ends as an idle caller does. Once an end is under
// way, a line that takes nothing gets a short time more and then its bytes are dropped.
bool SuperviseSendWait();
// Module start-up of that wait: no end under way, SuperviseSendWait installed as the wait.
void ResetSendWait();

}  // namespace torvex
