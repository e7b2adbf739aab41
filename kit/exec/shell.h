// SPDX-License-Identifier: MIT
// The sysop's DOS shell: the command interpreter run interactively with the caller's port
// handed over and taken back, the caller still on line.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/comm/port_table.h"

namespace torvex {

// The port's hardware state while a child runs.
extern UartState ShellPortState;

// In a remote session: the port's registers saved, its interrupt disabled and the vector from
// before the door's open put back; and the reverse. Nothing in a local session.
void ReleasePort();
void ReclaimPort();
// The interpreter with empty parameters, SwapOptions 0207h, minimum FFFFh and the environment
// copy, between ReleasePort and ReclaimPort. The sysop keys ignore the result.
std::uint16_t RunShell();
// NAME=value into the environment child programs receive.
void SetChildEnv(std::string_view assignment);
// A line the sysop's terminal shows once it is handed to the next shell, before the shell
// itself writes anything.
void ShowBeforeShell(std::string_view line);

}  // namespace torvex
