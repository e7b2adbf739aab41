// SPDX-License-Identifier: MIT
#include "app/frame/door_frame.h"

#include "app/frame/attach_node.h"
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
const char* program_name = nullptr;

}  // namespace

int RunDoorFrame(int argc, const char* const* argv, void (*door)()) {
  door_body = door;
  program_name = argc > 0 ? argv[0] : nullptr;
  frame::ConnectMachineToHost();
  dos::SetCommandLine(argc, argv);
  frame::WireHostLines();  // each COM port's line opens when the door first uses the port
  fossil::LoadFossilFromEnvironment();  // TORVEX_FOSSIL: a FOSSIL serves INT 14h on those lines
  host::StartHostTerminal(frame::HostLinesUseStdio());  // restores the terminal on every end
  dos::InstallTerminationSignals();
  int code = dos::RunProgram([] {
    InitialiseModules();
    StartSession();
    StartAttachNode(program_name);  // the node is known now; the sysop may watch from here on
    door_body();
  });
  EndAttachNode(code);     // the viewers hear how it ended, the socket goes
  fossil::RemoveFossil();  // its send buffers reach the lines before they are given back
  frame::UnwireHostLines();
  host::StopHostTerminal();
  return code;
}

}  // namespace torvex
