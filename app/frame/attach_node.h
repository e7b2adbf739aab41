// SPDX-License-Identifier: MIT
// The node's screen and keyboard on its attach socket, for the sysop's torvex-attach: every
// door offers them, with a terminal of its own or without. The viewers' keys are the local
// keyboard's; a shell (Alt-J) needs the door's own terminal and is refused on a node without.
#pragma once

#include <cstdint>

namespace torvex {

// Once the session knows its node: the socket nodeN.sock in the run directory. A socket that
// cannot be made is reported on the standard error; the door runs on without it.
void StartAttachNode(const char* program);
// Tells every viewer how the node ended, then removes the socket.
void EndAttachNode(int exit_code);
// Drops the viewers' keys not yet in the keyboard buffer (a purge of the type-ahead).
void DiscardAttachKeys();

}  // namespace torvex
