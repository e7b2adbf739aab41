// SPDX-License-Identifier: MIT
// Prepared text files sent to the caller as they are stored: the .ANS variant of a base name for
// callers with colour, the .ASC variant otherwise, with an optional "More [Y/n] >" after every
// screenful.
#pragma once

#include <string_view>

namespace torvex {

// A display file is opened through the shared text-file device; another node may hold it for a
// moment, so the open is tried this many times in a row.
constexpr int kDisplayFileAttempts = 101;

// True when the name, whole, is an existing regular file, looked up exactly as written.
bool FileExists(std::string_view name);

// Shows the base name itself when it is a file, else its .ANS (only with AnsiColour) or .ASC
// variant; nothing when none exists.
void DisplayFile(std::string_view base_name, bool pause_on);

// Sends one file byte by byte through the output pipeline, ending at its end or at the first
// 1Ah; with pause_on, asks "More [Y/n] >" after every ScreenLines - 1 counted lines.
void ShowTextFile(std::string_view name, bool pause_on);

// Asks "More [Y/n] >" and waits for a key, as file display does after a screenful. false when
// the answer is N (the line then ended); otherwise true, the cursor back where the prompt began
// so that the next text overwrites it.
bool MorePrompt();

}  // namespace torvex
