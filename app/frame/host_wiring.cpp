// SPDX-License-Identifier: MIT
#include "app/frame/host_wiring.h"

#include <array>
#include <memory>
#include <optional>

#include "platform/host/event_loop.h"
#include "platform/host/stderr_echo.h"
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
  if (line->kind().waits_for_caller) line->WaitForCaller();
  wired_lines[port] = std::move(line);
  return wired_lines[port].get();
}

}  // namespace

void WireHostLines() {
  if (wired) return;
  wired = true;
  // Installed before any line, so that each pass moves the UARTs' bytes into the lines first and
  // the lines then write them out in the same pass.
  pump_hook = pc::InstallMachinePump();
  // A line opens at the door's first touch of its port, after the sysop's terminal put its
  // drawing hook in: flushing here, ahead of it, keeps an echo from waiting for the screen.
  flush_hook = host::Loop().AddBeforeSleep([] {
    for (auto& line : wired_lines)
      if (line) line->Flush();
  });
  TheMachine().SetLineProvider(OpenComLine);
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
  if (pump_hook >= 0) pc::Host().RemoveBeforeSleep(pump_hook);
  if (flush_hook >= 0) host::Loop().RemoveBeforeSleep(flush_hook);
  pump_hook = flush_hook = -1;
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
