// SPDX-License-Identifier: MIT
// Key input with the session's supervision: carrier, inactivity and the caller's time limit.
#pragma once

#include <cstdint>

namespace torvex {

using KeyCode = std::uint8_t;

namespace key {
constexpr KeyCode kBackspace = 0x08, kEnter = 0x0D, kEsc = 0x1B;
constexpr KeyCode kF1 = 0xBB, kF10 = 0xC4;
constexpr KeyCode kHome = 0xC7, kUp = 0xC8, kPgUp = 0xC9, kLeft = 0xCB, kRight = 0xCD;
constexpr KeyCode kEnd = 0xCF, kDown = 0xD0, kPgDn = 0xD1, kIns = 0xD2, kDel = 0xD3;
}  // namespace key

constexpr std::uint16_t kDefaultIdleTimeout = 180, kDefaultIdleWarning = 120;
extern std::uint16_t IdleTimeout;  // seconds
extern std::uint16_t IdleWarning;  // seconds
extern bool LastKeyRemote;

KeyCode GetKey();
KeyCode WaitKey();
KeyCode ReadLocalKey();
bool KeyWaiting();
void ReadRemoteKey(KeyCode& key);
void GiveUpTimeSlice();
std::int16_t MinutesLeft();
// Seconds the key wait that runs now has waited for a key; 0 while no wait runs.
std::int32_t IdleSecs();
void PurgeBuffers();
[[noreturn]] void HangUpAndExit();
// The two supervised ends besides carrier loss: the TIMEOUT screen and the inactivity line, or
// the time-limit line; both hang up and end with exit code 0.
[[noreturn]] void IdleTimeoutExit();
[[noreturn]] void TimeExpiredExit();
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
void ResetSendWait();

}  // namespace torvex
