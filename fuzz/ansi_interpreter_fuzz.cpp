// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the local screen's ANSI interpreter. The first byte picks the
// screen the bytes meet (bar shown or not, 25 or 50 lines, BIOS or direct writes); the rest is
// written in pieces so that sequences cross write boundaries, and then again a byte at a time
// on a fresh screen: the two screens must be the same, since the interpreter takes text runs
// and whole sequences in one piece only where that changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "app/frame/host_connection.h"
#include "kit/console/screen_lines.h"
#include "kit/console/status_bar.h"
#include "kit/output/local_screen.h"
#include "kit/session/session.h"
#include "kit/startup/start.h"
#include "platform/bios/video.h"
#include "platform/dos/crt.h"

namespace {

void CheckInvariants() {
  const torvex::bios::Video& v = torvex::bios::Screen();
  torvex::dos::TextWindow w = torvex::dos::CurrentWindow();
  if (v.CursorRow() < 0 || v.CursorRow() >= v.Rows()) std::abort();
  if (v.CursorCol() < 0 || v.CursorCol() >= v.Columns()) std::abort();
  if (w.left < 1 || w.top < 1 || w.right > 80 || w.bottom > v.Rows()) std::abort();
  if (w.left > w.right || w.top > w.bottom) std::abort();
}

struct Seen {
  std::vector<torvex::wire::Cell> cells;
  int row = 0, col = 0;
  std::uint8_t attr = 0;
  bool operator==(const Seen&) const = default;
};

Seen Look() {
  const torvex::bios::Video& v = torvex::bios::Screen();
  Seen s;
  // The window's rows: the status bar outside it shows the clock, which may move on between the
  // two writes.
  const torvex::dos::TextWindow w = torvex::dos::CurrentWindow();
  for (int r = w.top - 1; r < w.bottom; ++r)
    s.cells.insert(s.cells.end(), v.RowCells(r), v.RowCells(r) + v.Columns());
  s.row = v.CursorRow();
  s.col = v.CursorCol();
  s.attr = torvex::dos::TextAttr;
  return s;
}

// The screen after text written in pieces of chunk bytes, on the screen setup picks.
Seen WriteInPieces(std::uint8_t setup, std::string_view text, std::size_t chunk) {
  using namespace torvex;
  ResetAllModules();
  Session.DirectScreenWrites = (setup & 1) == 0;
  if (setup & 2) ToggleScreenLines();
  if (setup & 4) ShowStatusPage(static_cast<std::uint8_t>(1 + (setup >> 4) % 9));
  while (!text.empty()) {
    std::size_t n = std::min(chunk, text.size());
    LocalWrite(text.substr(0, n));
    text.remove_prefix(n);
    CheckInvariants();
  }
  return Look();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  torvex::frame::ConnectMachineToHost();  // the machine runs on the real host, as in a door
  if (size == 0) return 0;
  const std::uint8_t setup = data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  // Whole, or in pieces of 8 bytes.
  const Seen pieces = WriteInPieces(setup, text, (setup & 8) ? 8 : text.size() + 1);
  if (!(WriteInPieces(setup, text, 1) == pieces)) std::abort();
  return 0;
}
