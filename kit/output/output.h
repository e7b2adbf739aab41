// SPDX-License-Identifier: MIT
// The one path of every text to the caller and the local screen: carrier test, pipe codes,
// macros, @X codes, the local screen, then the caller's side (kit/comm/caller_side.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/text.h"

namespace torvex {

extern bool PipeCodesOn;
extern bool MacrosOn;
extern bool ColourCodesOn;

void PrintLine(std::string_view text);
void PrintText(std::string_view text);
void NewLine();
void ClearScreen();
void SaveCursor();
void RestoreCursor();
// Sends the colour sequence of a text attribute when AnsiColour is on; nothing otherwise.
void SetColour(std::uint8_t attr);
void SendRemoteChar(std::uint8_t byte);
// One byte to the caller as it is, past the caller's character set (the probe asks with it).
void SendRawByte(std::uint8_t byte);
// How SendRawByte (and so SendRemoteChar) waits until the port has room: true once there is room
// (at once if there is), false when the byte is to be dropped. The plain wait gives up time slices
// until room appears; key input installs one that keeps supervising the session meanwhile.
extern bool (*WaitForSendRoom)();
bool WaitForSendRoomPlainly();
// Shows a text on the local screen; in quiet mode removes its bells first.
void EchoLocal(Text& text);

// The local end of the pipeline, LocalWrite by default; a test watches the sysop's screen here.
// nullptr puts LocalWrite back.
using LocalWriter = void (*)(std::string_view text);
void SetLocalWriter(LocalWriter writer);

// The session checks the carrier and the caller's open port has lost it.
bool CarrierLost();

// The carrier-loss end of output and key input: the message on the local screen, exit code 99.
[[noreturn]] void NoCarrierExit();
// True when the session watches the carrier and the open port has lost it: the test the
// pipeline makes before it sends, for waits that send nothing.
bool SessionCarrierLost();

}  // namespace torvex
