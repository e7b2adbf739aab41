// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the local screen's ANSI interpreter. The first byte picks the
// screen the bytes meet (bar shown or not, 25 or 50 lines, BIOS or direct writes); the rest is
// split into several writes so that sequences cross write boundaries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  torvex::frame::ConnectMachineToHost();  // the machine runs on the real host, as in a door
  using namespace torvex;
  ResetAllModules();
  if (size == 0) return 0;
  std::uint8_t setup = data[0];
  ++data;
  --size;
  Session.DirectScreenWrites = (setup & 1) == 0;
  if (setup & 2) ToggleScreenLines();
  if (setup & 4) ShowStatusPage(static_cast<std::uint8_t>(1 + (setup >> 4) % 9));
  std::size_t chunk = 1 + ((setup >> 3) & 1) * 7;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  while (!text.empty()) {
    std::size_t n = std::min(chunk, text.size());
    LocalWrite(text.substr(0, n));
    text.remove_prefix(n);
    CheckInvariants();
  }
  return 0;
}
