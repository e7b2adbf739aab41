// SPDX-License-Identifier: MIT
// One line of text typed by the caller (or the sysop) in a field of fixed width on the current
// screen line, echoed to both sides with cursor-left sequences and rewritten characters.
#pragma once

#include <cstdint>

#include "kit/text.h"

namespace torvex {

// Enter takes the edited text; Esc leaves text as it was on entry (after clear and cutting to
// max_len). max_len is 1..255; clear empties text first; upper_case upper-cases typed a..z;
// fill is drawn in the part of the field behind the text.
void InputLine(Text& text, std::uint8_t max_len, bool clear, bool upper_case, char fill);

}  // namespace torvex
