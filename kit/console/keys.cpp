// SPDX-License-Identifier: MIT
// Placeholder until key input lands.
#include "kit/console/keys.h"

#include <cstdlib>

namespace torvex {
std::uint16_t IdleTimeout = 180;
std::uint16_t IdleWarning = 120;
bool LastKeyRemote = false;
KeyCode GetKey() { return 0; }
KeyCode WaitKey() { return 0; }
KeyCode ReadLocalKey() { return 0; }
bool KeyWaiting() { return false; }
void ReadRemoteKey(KeyCode&) {}
void GiveUpTimeSlice() {}
std::int16_t MinutesLeft() { return 0; }
void PurgeBuffers() {}
void HangUpAndExit() { std::abort(); }
void EmptyLocalKeyboard() {}
bool HandleSysopKey(KeyCode&) { return false; }
void ResetKeyInput() {}
}  // namespace torvex
