// SPDX-License-Identifier: MIT
// The oneliner door: the wall of 14 lines, one question, at most one new line.
#pragma once

#include "app/oneliner/store.h"

namespace torvex::oneliner {

extern const char* const kStoreName;
// What a new store holds on every line: an invitation to the first caller.
extern const char* const kDefaultLine;
// The first line of the status bar's about page.
extern const char* const kBanner;
// Said on "N" before the door ends.
extern const char* const kFarewell;

void LoadOneliners(OnelinerLines& lines);
void ShowLogo();
void ShowLines(const OnelinerLines& lines);
void AddOneliner(OnelinerLines& lines);
// The door's flow after StartSession; ends the program.
[[noreturn]] void RunOneliner();

}  // namespace torvex::oneliner
