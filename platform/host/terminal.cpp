// SPDX-License-Identifier: MIT
#include "platform/host/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/host/cell_painter.h"
#include "platform/host/clock.h"
#include "platform/host/event_loop.h"
#include "platform/host/key_decoder.h"
#include "platform/host/signals.h"
#include "platform/host/stderr_echo.h"
#include "platform/wire/text_screen.h"

// curses' function-like macros (erase, clear, move, ...) would capture the standard library's
// member functions of the same names.
#define NCURSES_NOMACROS
#include <curses.h>

namespace torvex::host {

namespace {

struct Terminal {
  bool started = false;  // StartHostTerminal ran (possibly into headless)
  bool active = false;   // ncurses owns the terminal
  bool suspended = false;
  bool took_stop = false;  // SIGTSTP is ours
  SCREEN* screen = nullptr;
  termios shell_mode{};
  bool have_shell_mode = false;
  int stdin_watch = -1;
  int hook = -1;
  CellPainter painter;

  KeyDecoder decoder;
  bool decoder_ready = false;
  KeystrokeQueue keys;
  std::int64_t escape_deadline = 0;

  bool full_redraw = true;
  std::int64_t last_frame = std::numeric_limits<std::int64_t>::min() / 2;
  wire::TextScreen* screen_shown = nullptr;  // what ShowScreen gave
};

Terminal term;

bool ScreenDirty() {
  return term.screen_shown != nullptr && term.screen_shown->AnyDirty();
}

// What the crash handler writes: leave the alternate screen, show the cursor, plain colours,
// cursor keys back in normal mode. Built at start, so the handler only writes it.
char emergency_bytes[256];
std::size_t emergency_length = 0;
termios emergency_mode{};
volatile sig_atomic_t emergency_armed = 0;

void EmergencyRestoreTerminal() {
  if (!emergency_armed) return;
  emergency_armed = 0;
  if (emergency_length) (void)!::write(STDOUT_FILENO, emergency_bytes, emergency_length);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &emergency_mode);
}

void DrawFrame() {
  if (term.screen_shown == nullptr) return;
  wire::TextScreen& video = *term.screen_shown;
  if (video.LayoutChanged() || term.full_redraw) term.painter.Invalidate();
  term.painter.Paint(video);
  if (!term.painter.DrewDirect()) doupdate();
  video.ClearDirty();
  term.full_redraw = false;
}

void OnResize() {
  if (!term.active) return;
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    resizeterm(ws.ws_row, ws.ws_col);
  if (term.suspended) return;  // the resume redraws
  term.full_redraw = true;
  clearok(curscr, TRUE);
}

// After a stop (SIGSTOP, which cannot be caught, or the door's own below), a job-control shell
// has had the terminal: its modes and its lines are on it. The door's modes and a whole frame.
void OnContinue() {
  if (!term.active || term.suspended) return;
  reset_prog_mode();
  OnResize();
}

// SIGTSTP: the terminal handed back as around a child program, then the stop itself.
void OnStop() {
  const bool own = term.active && !term.suspended;
  if (own) SuspendHostTerminal();
  UnwatchSignal(SIGTSTP);
  ::raise(SIGTSTP);
  WatchSignal(SIGTSTP, OnStop);
  if (own) ResumeHostTerminal();
}

void UnwatchStopSignals() {
  UnwatchSignal(SIGWINCH);
  UnwatchSignal(SIGCONT);
  if (term.took_stop) UnwatchSignal(SIGTSTP);
  term.took_stop = false;
}

bool TakeKeys(std::vector<Keystroke>& decoded) {
  for (Keystroke k : decoded) term.keys.Push(k);
  return term.keys.Deliver(Loop().passes());
}

void OnInput(short revents) {
  char buf[256];
  ssize_t n = 0;
  if (revents & POLLIN) n = ::read(STDIN_FILENO, buf, sizeof buf);
  if (n <= 0) {
    if (n < 0 && errno == EINTR) return;
    // The terminal has gone (a hang-up ends the door through SIGHUP); stop polling it.
    if (n == 0 || (n < 0 && errno != EAGAIN) || (revents & (POLLHUP | POLLERR | POLLNVAL))) {
      Loop().Unwatch(term.stdin_watch);
      term.stdin_watch = -1;
    }
    return;
  }
  // The terminal's key sequences are looked up at its first input, not before the door's first
  // byte.
  if (!term.decoder_ready) {
    term.decoder = KeyDecoder(TerminfoKeySequences(CapString));
    term.decoder_ready = true;
  }
  std::vector<Keystroke> decoded;
  term.decoder.Feed(std::string_view(buf, static_cast<std::size_t>(n)), decoded);
  TakeKeys(decoded);
  if (term.decoder.Pending()) {
    term.escape_deadline = CurrentClock().MonotonicNs() + kEscapeDelayNs;
    Loop().WakeBy(term.escape_deadline);
  }
}

void BeforeSleep() {
  if (!term.active || term.suspended) return;
  const std::int64_t now = CurrentClock().MonotonicNs();

  bool stored = false;
  if (term.decoder.Pending()) {
    if (now >= term.escape_deadline) {
      std::vector<Keystroke> decoded;
      term.decoder.Flush(decoded);
      stored = TakeKeys(decoded);
    } else {
      Loop().WakeBy(term.escape_deadline);
    }
  }
  stored |= term.keys.Deliver(Loop().passes());
  // A key stored here must not wait for the sleep that follows: its reader runs after this pass;
  // nor one that waits for the next pass to go in.
  if (stored || term.keys.WantsAnotherPass()) Loop().WakeBy(now);

  if (!ScreenDirty() && !term.full_redraw) return;
  if (now - term.last_frame < kFrameIntervalNs) {
    Loop().WakeBy(term.last_frame + kFrameIntervalNs);
    return;
  }
  // A pass that will not sleep has work in hand, often a caller's key whose echo should not
  // wait behind a frame: the frame waits for a pass that sleeps, but at most one interval more,
  // so that a door sending without a pause still shows its screen.
  if (Loop().WakesAtOnce(now) && now - term.last_frame < 2 * kFrameIntervalNs) {
    Loop().WakeBy(term.last_frame + 2 * kFrameIntervalNs);
    return;
  }
  DrawFrame();
  term.last_frame = now;
}

// A screen on the terminal as the description of type (the environment's TERM for nullptr)
// tells it, or nullptr when there is no such description or it cannot place the cursor.
SCREEN* OpenScreen(const char* type) {
  // ncurses catches SIGINT and SIGTERM when nobody has, and would end the process from its
  // handler, past the exit chain: let it find them taken. Held back meanwhile, so that one
  // that comes while a signal stands ignored here is delivered afterwards, not lost.
  sigset_t held, old_mask;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &held, &old_mask);
  struct sigaction old_int {
  }, old_term{}, ignore{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGINT, nullptr, &old_int);
  ::sigaction(SIGTERM, nullptr, &old_term);
  if (old_int.sa_handler == SIG_DFL) ::sigaction(SIGINT, &ignore, nullptr);
  if (old_term.sa_handler == SIG_DFL) ::sigaction(SIGTERM, &ignore, nullptr);
  SCREEN* screen = newterm(type, stdout, stdin);
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGTERM, &old_term, nullptr);
  ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  if (screen == nullptr) return nullptr;
  if (CapString("cup") == nullptr || CapString("clear") == nullptr) {
    endwin();
    delscreen(screen);
    return nullptr;
  }
  return screen;
}

}  // namespace

SCREEN* OpenSysopScreen(std::string& why) {
  why.clear();
  const char* type = std::getenv("TERM");
  if (type != nullptr && *type != 0) {
    if (SCREEN* screen = OpenScreen(nullptr)) return screen;
  }
  why = type == nullptr || *type == 0
            ? std::string("TERM is not set")
            : "the terminal type \"" + std::string(type) + "\" cannot be used";
  return OpenScreen(kFallbackTerminal);
}

namespace {

// The sysop is told either way, on standard error, rather than left with a blank screen that
// ignores the keys.
SCREEN* OpenUsableScreen(std::string& notice) {
  std::string why;
  SCREEN* screen = OpenSysopScreen(why);
  if (screen == nullptr) {
    EchoToStandardError("TORVeX: " + why + "; the door runs without its screen.\n");
  } else if (!why.empty()) {
    notice = "TORVeX: " + why + "; the screen is drawn for \"" + kFallbackTerminal + "\".\n";
  }
  return screen;
}

}  // namespace

void ArmEmergencyRestore(const termios& shell_mode) {
  std::string bytes;
  for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
    const char* s = tigetstr(cap);
    if (s != nullptr && s != reinterpret_cast<const char*>(-1)) bytes += s;
  }
  emergency_armed = 0;
  emergency_length = std::min(bytes.size(), sizeof emergency_bytes);
  std::memcpy(emergency_bytes, bytes.data(), emergency_length);
  emergency_mode = shell_mode;
  emergency_armed = 1;
  SetEmergencyRestore(EmergencyRestoreTerminal);
  InstallCrashSignals();
}

void DisarmEmergencyRestore() {
  SetEmergencyRestore(nullptr);
  emergency_armed = 0;
}

void ShowScreen(wire::TextScreen* screen) {
  term.screen_shown = screen;
  term.full_redraw = true;
}

void RingTerminalBell() {
  if (term.active && !term.suspended) beep();
}

// Keys decoded and not yet handed over, a sequence begun, and what the terminal has sent that
// is not read yet.
void DiscardHeldKeys() {
  term.keys.Clear();
  std::vector<Keystroke> dropped;
  term.decoder.Flush(dropped);
  if (!term.suspended) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

void ConnectKeystrokeSink(wire::KeystrokeSink* sink) {
  term.keys.Connect(sink);
}

void StartHostTerminal(bool headless) {
  if (term.started) return;
  term.started = true;
  static bool exit_hook = false;
  if (!exit_hook) {
    Loop();  // built before the exit hook is registered, so it is still there when that runs
    std::atexit(StopHostTerminal);
    exit_hook = true;
  }
  if (headless || !::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) return;

  term.have_shell_mode = ::tcgetattr(STDIN_FILENO, &term.shell_mode) == 0;
  ChooseUtf8Locale();
  // Taken before ncurses starts, so that it leaves SIGWINCH to us and the loop sees it; so is
  // SIGTSTP, unless the door was started with it ignored (curses' own handler redraws from its
  // idea of the screen, which the direct frames have left behind).
  WatchSignal(SIGWINCH, OnResize);
  term.took_stop = SignalAtDefault(SIGTSTP);
  if (term.took_stop) WatchSignal(SIGTSTP, OnStop);
  WatchSignal(SIGCONT, OnContinue);

  std::string notice;
  term.screen = OpenUsableScreen(notice);
  if (term.screen == nullptr) {
    UnwatchStopSignals();
    return;
  }
  term.active = true;
  raw();  // Ctrl-C, Ctrl-Z and Ctrl-S are keys of the door
  noecho();
  nonl();  // Enter reads as CR (13)
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);  // the cursor keys send what the terminal description names
  typeahead(-1);         // ncurses must never read stdin: the decoder does
  term.painter.Start(/*direct=*/true);

  term.decoder = KeyDecoder();
  term.decoder_ready = false;
  term.keys.Clear();
  term.full_redraw = true;
  term.last_frame = std::numeric_limits<std::int64_t>::min() / 2;

  if (term.have_shell_mode) ArmEmergencyRestore(term.shell_mode);

  term.stdin_watch = Loop().Watch(STDIN_FILENO, POLLIN, OnInput);
  term.hook = Loop().AddBeforeSleep(BeforeSleep);
  HoldStandardErrorEcho(true);
  // Shown once the terminal is handed back, where a description without an alternate screen
  // would not have drawn over it.
  if (!notice.empty()) EchoToStandardError(notice);
  if (term.screen_shown != nullptr) term.screen_shown->MarkAllDirty();
}

void StopHostTerminal() {
  if (!term.started) return;
  term.started = false;
  if (!term.active) return;
  term.active = false;

  if (term.hook >= 0) Loop().RemoveBeforeSleep(term.hook);
  if (term.stdin_watch >= 0) Loop().Unwatch(term.stdin_watch);
  term.hook = term.stdin_watch = -1;
  UnwatchStopSignals();
  DisarmEmergencyRestore();

  // The door's last words (a farewell, the inactivity line, an error report) are drawn before
  // the terminal is handed back, so they reach the sysop's terminal and any recording of it.
  if (!term.suspended) {
    if (ScreenDirty() || term.full_redraw) DrawFrame();
    term.painter.HandOver();
    endwin();
  }
  term.suspended = false;
  delscreen(term.screen);
  term.screen = nullptr;
  if (term.have_shell_mode) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &term.shell_mode);

  HoldStandardErrorEcho(false);
  FlushStandardErrorEcho();
}

bool IsHeadless() {
  return !term.active;
}

void SuspendHostTerminal() {
  if (!term.active || term.suspended) return;
  def_prog_mode();
  term.painter.HandOver();
  endwin();
  term.suspended = true;
  if (term.stdin_watch >= 0) Loop().SetEvents(term.stdin_watch, 0);  // the child reads it now
}

void ResumeHostTerminal() {
  if (!term.active || !term.suspended) return;
  term.suspended = false;
  reset_prog_mode();
  werase(stdscr);  // what it holds may be behind the screen; the frame below draws it whole
  wrefresh(stdscr);
  OnResize();  // the child may have seen the terminal change size
  term.full_redraw = true;
  clearok(curscr, TRUE);
  if (term.stdin_watch >= 0) Loop().SetEvents(term.stdin_watch, POLLIN);
  DrawFrame();
  term.last_frame = CurrentClock().MonotonicNs();
}

}  // namespace torvex::host
