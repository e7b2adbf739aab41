// SPDX-License-Identifier: MIT
// Placeholder until the pipeline lands.
#include "kit/output/output.h"

#include <cstdlib>

namespace torvex {
bool PipeCodesOn = true;
bool MacrosOn = true;
bool ColourCodesOn = true;
void PrintLine(std::string_view) {}
void PrintText(std::string_view) {}
void NewLine() {}
void ClearScreen() {}
void SaveCursor() {}
void RestoreCursor() {}
void SetColour(std::uint8_t) {}
void SendRemoteChar(std::uint8_t) {}
void EchoLocal(Text&) {}
void NoCarrierExit() { std::abort(); }
}  // namespace torvex
