// SPDX-License-Identifier: MIT
// Opening and closing the caller's port for a session.
#pragma once

namespace torvex {

// Opens the port the drop file names, checks the carrier, raises DTR and RTS. Ends the door
// with a message and an error level when the port cannot be opened or no carrier is present.
// Until the serial line is wired in, it turns the session local instead, as start-up does when
// no port part is present.
void OpenSessionPort();
// Lets queued output drain (at most 10 ticks), discards waiting input and closes the port
// without dropping DTR.
void CloseSessionPort();

}  // namespace torvex
