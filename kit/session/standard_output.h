// SPDX-License-Identifier: MIT
// The session's own texts written to the standard output rather than through the pipeline (the
// switch help, command-line errors, fatal reports): they go on the local screen through the
// video BIOS and, as plain text, to the host's standard error, so they stay readable after the
// door has gone. Never to the caller. To be folded into the CRT module's standard output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace torvex {

// The attribute the standard output writes in; the start-up attribute comes from here and the
// exit handler puts it back.
extern std::uint8_t StandardOutputAttr;

// Writes text as it is; "\r\n" ends a line.
void SessionWriteStandardOutput(std::string_view text);
// The text and CR LF.
void SessionWriteStandardOutputLine(std::string_view text);

// The IBM PC text as plain UTF-8 for the host: CR dropped, bells dropped, line drawing and the
// other upper-half characters as their Unicode forms.
std::string PlainHostText(std::string_view text);

// The attribute under the cursor, as the CRT module reads it at start.
void ResetStandardOutput();

}  // namespace torvex
