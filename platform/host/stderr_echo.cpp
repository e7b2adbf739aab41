// SPDX-License-Identifier: MIT
#include "platform/host/stderr_echo.h"

#include <unistd.h>

#include <string>

namespace torvex::host {
namespace {
// Text gathers in held while holding is on and otherwise goes straight to fd 2; ending the hold
// writes nothing until a flush.
bool holding = false;
bool dropping = false;
std::string held;

void WriteAll(std::string_view text) {
  if (dropping) return;
  while (!text.empty()) {
    ssize_t n = ::write(2, text.data(), text.size());
    // A short write loops on; a failed one gives up the rest.
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}
}  // namespace

void EchoToStandardError(std::string_view text) {
  if (holding)
    held.append(text);
  else
    WriteAll(text);
}

void HoldStandardErrorEcho(bool hold) {
  holding = hold;
}

void FlushStandardErrorEcho() {
  std::string out;
  out.swap(held);
  WriteAll(out);
}

void DropStandardErrorEcho() {
  // Nothing clears this again, so later flushes discard too.
  dropping = true;
  held.clear();
}

}  // namespace torvex::host
