// SPDX-License-Identifier: MIT
#include "app/frame/door_frame.h"

#include "app/frame/host_connection.h"
#include "app/frame/host_wiring.h"
#include "kit/startup/start.h"
#include "platform/dos/process.h"
#include "platform/dos/program_args.h"
#include "platform/dos/termination.h"
#include "platform/fossil/fossil.h"
#include "platform/host/terminal.h"

namespace torvex {

namespace {

void (*door_body)() = nullptr;

}  // namespace

int RunDoorFrame(int argc, const char* const* argv, void (*door)()) {
  door_body = door;
  frame::ConnectMachineToHost();
  // First of all once the machine reaches the host: a BBS that stops the door at once must see
  // its exit code, not a death by the signal. One that comes before the program runs waits
  // for its first look below.
  dos::InstallTerminationSignals();
  dos::SetCommandLine(argc, argv);
  frame::WireHostLines();  // each COM port's line opens when the door first uses the port
  fossil::LoadFossilFromEnvironment();  // TORVEX_FOSSIL: a FOSSIL serves INT 14h on those lines
  host::StartHostTerminal(frame::HostLinesUseStdio());  // restores the terminal on every end
  dos::InstallTerminationSignals();  // renews the watch on the loop the terminal now shares
  int code = dos::RunProgram([] {
    dos::CheckTermination();
    InitialiseModules();
    StartSession();
    door_body();
  });
  fossil::RemoveFossil();  // its send buffers reach the lines before they are given back
  frame::UnwireHostLines();
  host::StopHostTerminal();
  return code;
}

}  // namespace torvex
