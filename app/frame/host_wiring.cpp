// SPDX-License-Identifier: MIT
#include "app/frame/host_wiring.h"

#include <array>
#include <memory>
#include <optional>

#include "kit/comm/port_interface.h"
#include "platform/bios/video.h"
#include "platform/host/event_loop.h"
#include "platform/host/stderr_echo.h"
#include "platform/host/terminal.h"
#include "platform/pc/host_services.h"
#include "platform/pc/machine.h"

namespace torvex::frame {

using pc::kComPortCount;
using pc::Machine;
using pc::TheMachine;

namespace {

std::array<std::unique_ptr<host::HostLine>, kComPortCount> wired_lines;
bool wired = false;
int pump_hook = -1;
int flush_hook = -1;
int wake_hook = -1;

// While a line waits for its caller the sysop is told what the node waits on: on the top row
// of his screen (put back as it was once the caller is there), or on the standard error
// without a screen.
void WaitForCallerInView(host::HostLine& line, const std::string& what) {
  const std::string text = what + ": waiting for the caller...";
  if (host::IsHeadless()) {
    host::EchoToStandardError(text + "\n");
    line.WaitForCaller();
    return;
  }
  bios::Video& screen = bios::Screen();
  std::array<bios::Cell, bios::kColumns> kept;
  for (int col = 0; col < bios::kColumns; ++col) {
    kept[col] = screen.At(0, col);
    const auto ch = col < static_cast<int>(text.size()) ? static_cast<std::uint8_t>(text[col])
                                                        : std::uint8_t{' '};
    screen.Poke(0, col, bios::Cell{ch, 0x0E});
  }
  line.WaitForCaller();
  for (int col = 0; col < bios::kColumns; ++col) screen.Poke(0, col, kept[col]);
}

wire::SerialLine* OpenComLine(int port) {
  const int com = port + 1;
  const std::string setting = host::HostLineSetting(com);
  std::string error;
  std::unique_ptr<host::HostLine> line = host::OpenHostLine(setting, &error);
  if (!line) {
    host::EchoToStandardError("COM" + std::to_string(com) + " (" + setting + "): " + error + "\n");
    return nullptr;
  }
  // Bytes, room or a carrier change the pump has not seen yet (room often appears in the pass's
  // own write before it sleeps): the pass must not sleep before the UART has had its turn.
  line->SetOnChange([] { host::Loop().WakeBy(0); });
  // The pass's own after-wake pump hands arrived bytes to the UART; a wait for a key then looks
  // at what its driver took, and sleeps on if that was nothing for it.
  line->SetOnArrival([] { host::Loop().NoteChange(); });
  if (line->kind().waits_for_caller)
    WaitForCallerInView(*line, "COM" + std::to_string(com) + " (" + setting + ")");
  wired_lines[port] = std::move(line);
  return wired_lines[port].get();
}

// The BBS configuration put the session's port elsewhere: the machine's card is jumpered to
// match. A port not yet wired that sits on the new address moves to the old one, as a sysop
// would swap the jumpers of two cards.
void MoveComPort(std::uint8_t index, std::uint16_t base, std::uint8_t irq) {
  Machine& m = TheMachine();
  const int port = index;
  if (port >= kComPortCount) return;
  const pc::ComResources old = m.resources(port);
  if (irq == 0) irq = old.irq;
  if (old.base == base && old.irq == irq) return;
  // Off its old range first (its probe cannot map onto the other's), so that the other can go
  // there.
  bool moved = m.SetComResources(port, base, irq);
  for (int other = 0; other < kComPortCount; ++other)
    if (other != port && m.resources(other).base == base && !m.present(other))
      m.SetComResources(other, old.base, m.resources(other).irq);
  if (moved) moved = m.SetComResources(port, base, irq);
  if (!moved)
    host::EchoToStandardError("COM" + std::to_string(port + 1) +
                              ": the BBS configuration's address is taken; the port stays\n");
}

}  // namespace

void FlushWiredLines() {
  for (auto& line : wired_lines)
    if (line) line->Flush();
}

void WireHostLines() {
  if (wired) return;
  wired = true;
  // Installed before any line, so that each pass moves the UARTs' bytes into the lines first and
  // the lines then write them out in the same pass.
  pump_hook = pc::InstallMachinePump();
  // A line opens at the door's first touch of its port, after the sysop's terminal put its
  // drawing hook in: flushing here, ahead of it, keeps an echo from waiting for the screen.
  flush_hook = host::Loop().AddBeforeSleep(FlushWiredLines);
  // A caller's byte read from its line reaches the UART and its interrupt in the same pass.
  wake_hook = host::Loop().AddAfterWake(pc::PumpForPass);
  TheMachine().SetLineProvider(OpenComLine);
  PortResourcesConfigured = MoveComPort;
}

void UnwireHostLines() {
  if (!wired) return;
  Machine& m = TheMachine();
  // What the transmitters still hold reaches the lines before they close.
  for (int i = 0; i < 64 && m.Pump(); ++i) {
  }
  for (int port = 0; port < kComPortCount; ++port) {
    if (!wired_lines[port]) continue;
    if (m.line(port) == wired_lines[port].get() || m.taken_line(port) == wired_lines[port].get())
      m.AttachLine(port, nullptr);
    wired_lines[port].reset();
  }
  m.SetLineProvider(nullptr);
  PortResourcesConfigured = nullptr;
  if (pump_hook >= 0) pc::Host().RemoveBeforeSleep(pump_hook);
  if (flush_hook >= 0) host::Loop().RemoveBeforeSleep(flush_hook);
  if (wake_hook >= 0) host::Loop().RemoveBeforeSleep(wake_hook);
  pump_hook = flush_hook = wake_hook = -1;
  wired = false;
}

bool HostLinesUseStdio() {
  for (int com = 1; com <= kComPortCount; ++com) {
    std::optional<host::LineSetting> parsed = host::ParseLineSetting(host::HostLineSetting(com));
    if (parsed && parsed->kind->takes_stdio) return true;
  }
  return false;
}

host::HostLine* WiredHostLine(int port) {
  if (port < 0 || port >= kComPortCount) return nullptr;
  return wired_lines[port].get();
}

}  // namespace torvex::frame
