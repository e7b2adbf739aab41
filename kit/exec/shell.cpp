// SPDX-License-Identifier: MIT
#include "kit/exec/shell.h"

#include "kit/comm/port_interface.h"
#include "kit/exec/environment.h"
#include "kit/exec/run_program.h"
#include "kit/session/session.h"
#include "platform/dos/exec.h"

namespace torvex {

// Runs the command interpreter with the remote caller's port released around it. ShellPortState
// carries the hardware state from ReleasePort to ReclaimPort, so the two must be called in that
// order.
UartState ShellPortState;

void ReleasePort() {
  if (Session.LocalMode || SessionComPort == nullptr) return;
  // Saved before the interrupts are disabled, so the state records the port as the session was
  // using it.
  PortDriver.SaveHardwareState(SessionComPort, ShellPortState);
  PortDriver.DisablePortInterrupts(SessionComPort, true);
}

void ReclaimPort() {
  if (Session.LocalMode || SessionComPort == nullptr) return;
  PortDriver.RestoreHardwareState(SessionComPort, ShellPortState);
  PortDriver.EnablePortInterrupts(SessionComPort, true);
}

std::uint16_t RunShell() {
  ReleasePort();
  // FFFFh makes RunProgram demand a swap medium, which kShell's media bits satisfy.
  std::uint16_t result = RunProgram("", "", swap_options::kShell, 0xFFFF, true);
  ReclaimPort();
  return result;
}

void SetChildEnv(std::string_view assignment) {
  SetEnvVar(assignment);
}

void ShowBeforeShell(std::string_view line) {
  dos::SetNoticeForNextProgram(std::string(line) + "\r\n");
}

}  // namespace torvex
