// SPDX-License-Identifier: MIT
// The sysop's hot keys at the local console (HandleSysopKey is declared with key input): status
// pages, the caller's marks, level and time, chat, throw-out, hang-up, lockout, line noise,
// typing a file to the caller and the DOS shell.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/console/keys.h"

namespace torvex {

namespace key {
constexpr KeyCode kAltQ = 0x90, kAltT = 0x94, kAltS = 0x9F, kAltG = 0xA2, kAltH = 0xA3;
constexpr KeyCode kAltJ = 0xA4, kAltL = 0xA6, kAltZ = 0xAC, kAltC = 0xAE;
}  // namespace key

// What the shell hot key sets in the child's environment.
constexpr std::string_view kShellPrompt =
    "PROMPT=Type \"EXIT\" to return to TORVeX Version 2.67$_$p$g";
// The same prompt as the host's shells take it (PROMPT means nothing to them): the hint, then
// the directory. "exit" is in lower case, as those shells know it.
constexpr std::string_view kShellHint = "Type \"exit\" to return to TORVeX Version 2.67";
constexpr std::string_view kShellPs1 = "PS1=Type \"exit\" to return to TORVeX Version 2.67\n$PWD> ";

// A 200 Hz tone for 5 ms.
void Beep();
// Asks the sysop on the status bar for a file name and shows that file to the caller.
void TypeFilePrompt();
// The generator behind the line noise: the same sequence from the same fixed state in every
// run. Returns 0 .. range - 1.
std::uint32_t GarbageRandom(std::uint32_t range);

// The generator back to its fixed state (module start-up, tests).
void ResetSysopKeys();

}  // namespace torvex
