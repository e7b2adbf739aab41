// SPDX-License-Identifier: MIT
// The one path of every text to the caller and the local screen: carrier test, pipe codes,
// macros, @X codes, the local screen, then the caller's side (kit/comm/caller_side.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/text.h"

namespace torvex {

// Whether texts have their pipe codes, macros and @X codes expanded on the way (all on at
// start). A door turns them off around text that is not its own.
// @{
extern bool PipeCodesOn;
extern bool MacrosOn;
extern bool ColourCodesOn;
// @}

// A text (at most 255 bytes once expanded) and a line end, to the caller and the sysop's
// screen. A lost carrier ends the door (99) before anything is sent.
void PrintLine(std::string_view text);
// A text without a line end, as PrintLine.
void PrintText(std::string_view text);
// CR LF to both sides.
void NewLine();
// Clears the door's window on both sides and homes the cursor.
void ClearScreen();
// Saves the cursor position on both sides; RestoreCursor goes back to it.
// @{
void SaveCursor();
void RestoreCursor();
// @}
// Sends the colour sequence of a text attribute's foreground (0-15, +128 blinking; the background
// stays) when AnsiColour is on; nothing otherwise.
void SetColour(std::uint8_t attr);
// Text as it is to both ends, none of its codes or macros expanded and no carrier test: for a
// run of a display file's bytes, each of which alone would expand to nothing, whose caller
// tests the carrier once per run. At most a Text's length.
void PrintVerbatim(std::string_view text);
// One byte to the caller only, as it is; waits while the line has no room.
void SendRemoteChar(std::uint8_t byte);
// The bytes in order to the caller's port, waiting for room as SendRemoteChar does, in the
// caller's character set.
void SendRemoteRun(std::string_view bytes);
// One byte to the caller as it is, past the caller's character set (the probe asks with it).
void SendRawByte(std::uint8_t byte);
// How SendRawByte (and so SendRemoteChar) waits until the port has room: true once there is room
// (at once if there is), false when the byte is to be dropped. The plain wait gives up time slices
// until room appears; key input installs one that keeps supervising the session meanwhile.
extern bool (*WaitForSendRoom)();
// Shows a text on the local screen; in quiet mode removes its bells first.
void EchoLocal(Text& text);

// The local end of the pipeline, LocalWrite by default; a test watches the sysop's screen here.
// nullptr puts LocalWrite back.
using LocalWriter = void (*)(std::string_view text);
// Puts writer at the local end of the pipeline.
void SetLocalWriter(LocalWriter writer);

// The session checks the carrier and the caller's open port has lost it.
bool CarrierLost();

// The carrier-loss end of output and key input: the message on the local screen, exit code 99.
[[noreturn]] void NoCarrierExit();

}  // namespace torvex
