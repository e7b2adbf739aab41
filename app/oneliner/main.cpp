// SPDX-License-Identifier: MIT
// Wires the host under the kit: the COM ports' host lines, the sysop's terminal, the command
// line and the signals, then runs the door inside the run-time frame and hands its exit code to
// the BBS.
#include "app/oneliner/oneliner.h"
#include "kit/session/start.h"
#include "platform/dos/process.h"
#include "platform/dos/program_args.h"
#include "platform/dos/termination.h"
#include "platform/host/terminal.h"
#include "platform/pc/host_wiring.h"

int main(int argc, char** argv) {
  using namespace torvex;
  dos::SetCommandLine(argc, argv);
  pc::WireHostLines();  // each COM port's line opens when the door first uses the port
  host::StartHostTerminal(pc::HostLinesUseStdio());  // restores the terminal on every end
  dos::InstallTerminationSignals();
  int code = dos::RunProgram([] {
    InitialiseModules();
    StartSession();
    oneliner::RunOneliner();
  });
  pc::UnwireHostLines();
  host::StopHostTerminal();
  return code;
}
