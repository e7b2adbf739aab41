// SPDX-License-Identifier: MIT
// The last callers door: adds the caller to the list of the door's last 10 callers, shared by
// every node, and shows the list under an optional LASTCALL.ANS / LASTCALL.ASC header.
#pragma once

#include "app/lastcallers/caller_list.h"

namespace torvex::lastcallers {

// The list file, in the door's working directory.
extern const char* const kListName;
// The display file shown above the list, as DisplayFile looks it up (.ANS with colour, .ASC).
extern const char* const kHeaderName;
// The first line of the status bar's about page.
extern const char* const kBanner;
// Asked before the door ends.
extern const char* const kLeavePrompt;

// This call as the list keeps it: the caller's name and location from the drop file ("Sysop"
// for a local session without one), today's date, the time, the node.
CallEntry ThisCall();
// Reads the list to see that it is there and readable, then adds this call under the lock and
// gives the list as written. A missing list is created; one that exists but cannot be opened
// ends the door with "Fatal disk I/O error!" and code 99, one that opens but cannot be read or
// written with its run-time error.
CallList AddThisCaller();
// The header file, or the door's own title when there is none.
void ShowHeader();
// The list in colour; on a screen shorter than the list, asks "More [Y/n] >" after every
// screenful. false when the caller answered N.
bool ShowList(const CallList& list);
// The door's flow after StartSession; ends the program.
[[noreturn]] void RunLastCallers();

}  // namespace torvex::lastcallers
