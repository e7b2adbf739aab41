// SPDX-License-Identifier: MIT
#include "app/frame/door_frame.h"

#include "kit/session/start.h"
#include "platform/dos/process.h"
#include "platform/dos/program_args.h"
#include "platform/dos/termination.h"
#include "platform/fossil/fossil.h"
#include "platform/host/terminal.h"
#include "platform/pc/host_wiring.h"

namespace torvex {

namespace {

void (*door_body)() = nullptr;

}  // namespace

int RunDoorFrame(int argc, const char* const* argv, void (*door)()) {
  // First of all: a BBS that stops the door at once must see its exit code, not a death by
  // the signal. One that comes before the program runs waits for its first look below.
  dos::InstallTerminationSignals();
  door_body = door;
  dos::SetCommandLine(argc, argv);
  pc::WireHostLines();  // each COM port's line opens when the door first uses the port
  fossil::LoadFossilFromEnvironment();  // TORVEX_FOSSIL: a FOSSIL serves INT 14h on those lines
  host::StartHostTerminal(pc::HostLinesUseStdio());  // restores the terminal on every end
  dos::InstallTerminationSignals();  // renews the watch on the loop the terminal now shares
  int code = dos::RunProgram([] {
    dos::CheckTermination();
    InitialiseModules();
    StartSession();
    door_body();
  });
  fossil::RemoveFossil();  // its send buffers reach the lines before they are given back
  pc::UnwireHostLines();
  host::StopHostTerminal();
  return code;
}

}  // namespace torvex
