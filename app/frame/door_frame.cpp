// SPDX-License-Identifier: MIT
#include "app/frame/door_frame.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "app/frame/attach_node.h"
#include "app/frame/host_connection.h"
#include "app/frame/host_wiring.h"
#include "kit/session/text_drop_format.h"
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

void ChangeHeldSignals(int how) {
  sigset_t held;
  sigemptyset(&held);
  for (int sig : dos::kTerminationSignals) sigaddset(&held, sig);
  ::sigprocmask(how, &held, nullptr);
}

// A BBS that starts the door in the background may leave standard input, output or error
// closed; the door's own pipes, files and sockets would then take those numbers, and a line
// meant for standard error would land in one of them. Each closed one is /dev/null instead.
void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

// Runs before the program's constructors, so that a BBS that stops the door in its first
// instants finds the signal waiting for the frame's handlers rather than killing the door, and
// so that nothing is opened before the standard descriptors are there.
void HoldTerminationSignals(int, char**, char**) {
  OpenStandardDescriptors();
  ChangeHeldSignals(SIG_BLOCK);
}

__attribute__((section(".preinit_array"),
               used)) void (*const hold_termination_signals)(int, char**,
                                                             char**) = HoldTerminationSignals;

}  // namespace

int RunDoorFrame(int argc, const char* const* argv, void (*door)()) {
  door_body = door;
  program_name = argc > 0 ? argv[0] : nullptr;
  // A standard error or output whose reader has gone (a BBS's log pipe, a closed socket) fails
  // the write instead of killing the door before its drop file is written back. Programs the
  // door starts get the default again.
  ::signal(SIGPIPE, SIG_IGN);
  frame::ConnectMachineToHost();
  // First of all once the machine reaches the host: a BBS that stops the door at once must see
  // its exit code, not a death by the signal. One that comes before the program runs waits
  // for its first look below.
  dos::InstallTerminationSignals();
  ChangeHeldSignals(SIG_UNBLOCK);  // what came while held now reaches the handlers
  dos::SetCommandLine(argc, argv);
  frame::WireHostLines();  // each COM port's line opens when the door first uses the port
  fossil::LoadFossilFromEnvironment();  // TORVEX_FOSSIL: a FOSSIL serves INT 14h on those lines
  // A caller on the door's standard input and output (the sysop's line, or the DOOR32.SYS the
  // door will read) leaves the sysop's screen in memory: his terminal there is the caller's.
  host::StartHostTerminal(frame::HostLinesUseStdio() ||
                          DropFileHandsOverStdio());  // restores the terminal on every end
  dos::InstallTerminationSignals();  // renews the watch on the loop the terminal now shares
  int code = dos::RunProgram([] {
    dos::CheckTermination();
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
