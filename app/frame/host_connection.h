// SPDX-License-Identifier: MIT
// The machine connected to the host it runs on: its clock, event loop, terminal, standard-error
// echo and signals are the host's; the BIOS text memory is what the host terminal draws and the
// speaker rings the terminal's bell. A door's frame connects it first; so does every test,
// benchmark and tool that runs the machine on the real host.
#pragma once

namespace torvex::frame {

// Calling it again does nothing.
void ConnectMachineToHost();

}  // namespace torvex::frame
