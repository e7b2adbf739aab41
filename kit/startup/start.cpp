// SPDX-License-Identifier: MIT
#include "kit/startup/start.h"

#include "kit/comm/caller_side.h"
#include "kit/comm/port.h"
#include "kit/comm/port_interface.h"
#include "kit/comm/uart.h"
#include "kit/console/charset_probe.h"
#include "kit/console/key_support.h"
#include "kit/console/keys.h"
#include "kit/console/screen_lines.h"
#include "kit/console/status_bar.h"
#include "kit/console/sysop_keys.h"
#include "kit/exec/run_program.h"
#include "kit/output/caller_charset.h"
#include "kit/output/local_screen.h"
#include "kit/output/macros.h"
#include "kit/output/output.h"
#include "kit/session/caller_options.h"
#include "kit/session/command_line.h"
#include "kit/session/data_file.h"
#include "kit/session/drop_format.h"
#include "kit/session/session.h"
#include "kit/session/shared_files.h"
#include "kit/startup/exit_handler.h"
#include "platform/bios/keyboard.h"
#include "platform/bios/ticks.h"
#include "platform/bios/video.h"
#include "platform/dos/crt.h"
#include "platform/dos/termination.h"
#include "platform/pc/machine.h"

namespace torvex {

dos::ExitProcedure SavedExitHandler = nullptr;
std::uint8_t StartupTextAttr = 0;
std::uint8_t StartupVideoMode = 0;

void InitialiseModules() {
  // 1. The run-time frame: no exit procedure, nothing pending.
  dos::ResetRuntime();
  // 2. The screen and keyboard module: the attribute under the cursor.
  dos::CrtInit();
  // 3.-8. The port table, the FOSSIL and then the UART driver (the default), the timers and the
  // port interface. Memory keeps no state of its own yet.
  InitialiseCommModules();
  PortFatalReport = [](std::uint8_t code, std::string_view message) { FatalError(code, message); };
  // 9. Program execution: no environment copy, no interpreter known.
  InitialiseExecution();
  // 10. The utility module: the local screen's interpreter.
  ResetInterpreter();
  // 11. The kit's main module: the session at its load-time defaults, the time-warned flag.
  ResetSession();
  ResetCallerOptions();
  OpenMode = kDefaultOpenMode;
  SavedExitHandler = nullptr;
  ResetKeyInput();
  ResetSysopKeys();
  SetCallerCharset(Charset::kCp437);
}

void ResetAllModules() {
  // The machine under the kit.
  dos::RemoveTerminationSignals();
  dos::ResetRuntime();
  pc::ResetMachine();
  bios::ResetTicks();
  bios::ResetKeyboard();
  bios::ResetVideo();
  dos::ResetCrt();
  // The kit, up its order: session, comm, exec, output, console, start-up.
  ResetSession();
  ResetCallerOptions();
  OpenMode = kDefaultOpenMode;
  SetLockWaitWatch(nullptr);
  ResetUartDriver();
  InitialiseCommModules();
  SetPortHeapLimit(-1);
  PortFatalReport = DefaultPortFatalReport;
  SetCallerSide(nullptr);
  InitialiseExecution();
  ResetLocalScreen();
  SetLocalWriter(nullptr);
  SetCallerCharset(Charset::kCp437);
  PipeCodesOn = MacrosOn = ColourCodesOn = true;
  ResetMacros();
  ResetScreenLines();
  ResetStatusBar();
  ResetKeyInput();
  IdleTimeout = kDefaultIdleTimeout;
  IdleWarning = kDefaultIdleWarning;
  LastKeyRemote = false;
  SetConsoleTap(nullptr);
  ResetSysopKeys();
  SavedExitHandler = nullptr;
}

void FillDefaultColours(BbsConfigRecord& c) {
  c.SetPromptColours(1, "\x1b[0;37m");
  c.SetPromptColours(2, "\x1b[0;1;34m");
  c.SetPromptColours(3, "\x1b[0;1;37m");
  c.SetPromptColours(4, "\x1b[0;34m");
  c.SetSysopChatColour("\x1b[0;1;33m");
  c.SetUserChatColour("\x1b[0;1;36m");
}

void ChooseCallerCharset() {
  if (Options.charset) return SetCallerCharset(*Options.charset);
  if (Session.Format != nullptr)
    if (std::optional<bool> utf8 = Session.Format->CallerUtf8())
      return SetCallerCharset(*utf8 ? Charset::kUtf8 : Charset::kCp437);
  SetCallerCharset(ProbeCallerCharset());
}

void StartSession() {
  SavedExitHandler = dos::ExitProc;
  dos::ExitProc = ExitHandler;
  // From here a signal from the BBS ends the door through the exit handler too.
  dos::InstallTerminationSignals();

  StartupTextAttr = dos::TextAttr & 0x7F;
  StartupVideoMode = bios::Screen().Mode();
  if (StartupVideoMode == 7) MonoDisplay = true;

  ReadCommandLine();

  if (MonoDisplay) {
    BarTextColour = 0;
    BarHighlightColour = 0;
    BarBackColour = 15;
  }

  // The format's files decide whether there is a remote caller to talk to at all.
  if (Session.Format == nullptr || !Session.Format->AllowsRemote()) {
    Session.LocalMode = true;
    Session.CarrierCheck = false;
    // No message on the screens, as ever; one line for the BBS's log says why.
    if (!Options.local_reason.empty())
      dos::EchoStandardOutput("TORVeX: local session: " + Options.local_reason + "\r\n");
  }
  if (Session.LocalMode) {
    Session.CarrierCheck = false;
  } else {
    OpenSessionPort();
    ChooseCallerCharset();
  }

  if (!Session.ConfigLoaded) FillDefaultColours();
  // A wait for another program's lock on a shared file ends with the caller, as any wait does.
  SetLockWaitWatch([] {
    if (CarrierLost()) NoCarrierExit();
  });
}

}  // namespace torvex
