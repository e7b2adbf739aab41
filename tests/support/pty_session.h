// SPDX-License-Identifier: MIT
// A real program on a pseudo-terminal, read back through libvterm as a sysop's terminal would
// show it. The only place in the tests where real time passes: waits poll the pty up to a
// timeout and return as soon as what they wait for is there.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace torvex::test {

using namespace std::chrono_literals;

// How PtySession starts a program.
struct PtyOptions {
  std::string program;            // the program's path
  std::vector<std::string> args;  // its arguments
  // NAME=VALUE over a small clean environment (PATH, HOME, LANG=C.UTF-8, TERM, TORVEX_RUN_DIR
  // in a temporary directory of the session's own); a later entry for a name wins.
  std::vector<std::string> env;
  std::string cwd;                      // empty: the test's own
  int rows = 25;                        // the terminal's size
  int cols = 80;                        // the terminal's width
  std::string term = "xterm-256color";  // TERM
  // A libfaketime time setting such as "+0 x50": the program runs with libfaketime preloaded
  // (what `faketime -f` does, without a parent process in between, so signals reach it).
  std::string faketime;
};

// A cell's colours as PC colour numbers (1 blue, 4 red, 8-15 bright), so that they compare with
// text attributes; -1 for the terminal's default colour.
struct CellLook {
  int fg = -1;             // foreground
  int bg = -1;             // background
  bool bold = false;       // bold (bright)
  bool blink = false;      // blinking
  bool underline = false;  // underlined
  bool reverse = false;    // reverse video
};

// What the emulator reports through its callbacks.
struct EmulatorFlags {
  bool alt_screen = false;     // the program switched to the alternate screen
  bool cursor_visible = true;  // the cursor shows
  int bells = 0;               // bells rung so far
};

// A program on a pseudo-terminal, its output rendered by libvterm: the sysop's terminal of a door.
class PtySession {
 public:
  // Starts the program; started() tells whether it could be.
  explicit PtySession(const PtyOptions& options);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  bool started() const { return pid_ > 0; }  // the program was started
  pid_t pid() const { return pid_; }         // its process id

  // Bytes typed on the terminal, as they are.
  void SendKeys(std::string_view bytes);
  // A named key as xterm sends it: F1..F12, Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins,
  // Del, Backspace, Enter ("\r"), Esc, Tab; with "Shift-", "Ctrl-" or "Alt-" in front
  // (also combined, "Ctrl-Shift-Up"); "Alt-x" for Alt and a character.
  void SendKey(std::string_view name) { SendKeys(KeyBytes(name)); }
  // The bytes SendKey sends for a key's name.
  static std::string KeyBytes(std::string_view name);

  // Reads what the program wrote, waiting up to wait for the first bytes.
  void Pump(std::chrono::milliseconds wait = 0ms);
  // Reads the program's output until done() holds (true) or the timeout or the program's end
  // (false).
  bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s);
  // Reads until a row of the screen contains text.
  bool WaitForText(std::string_view text, std::chrono::milliseconds timeout = 5s);
  // A row of the screen contains text now.
  bool ScreenContains(std::string_view text) const;

  int rows() const { return rows_; }  // the terminal's size
  int cols() const { return cols_; }  // the terminal's width
  // A row as UTF-8, trailing blanks removed.
  std::string ScreenText(int row) const;
  // Every row, one a line.
  std::string ScreenDump() const;
  char32_t CellChar(int row, int col) const;                    // a cell's character
  CellLook CellColour(int row, int col) const;                  // a cell's colours and attributes
  std::pair<int, int> CursorPos() const;                        // row, column
  bool CursorVisible() const { return flags_.cursor_visible; }  // the cursor shows
  bool AltScreen() const { return flags_.alt_screen; }          // on the alternate screen
  int Bells() const { return flags_.bells; }                    // bells rung so far
  const std::string& Output() const { return output_; }         // every byte the program wrote

  // The exit code, or 128 + the signal that ended the program; nothing if it still runs.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout = 5s);
  bool Exited() const { return exit_status_.has_value(); }  // the program has ended
  void Signal(int sig);                                     // sends the program a signal
  // Changes the size of the pty (the program gets SIGWINCH) and of the emulator.
  void Resize(int rows, int cols);

  // The line discipline's modes as the program found them, and now.
  const termios& InitialMode() const { return initial_mode_; }
  termios Mode() const;  // the line discipline's modes now
  // Canonical mode, echo and every other flag and control character as they were at start.
  bool ModeRestored() const;

 private:
  void Feed(const char* bytes, std::size_t n);
  bool Reap(bool wait);

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  std::optional<int> exit_status_;
  termios initial_mode_{};
  int rows_;
  int cols_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermState* state_ = nullptr;
  EmulatorFlags flags_;
  std::string output_;
  std::string run_parent_;
};

}  // namespace torvex::test
