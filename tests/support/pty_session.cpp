// SPDX-License-Identifier: MIT
#include "support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/host/cp437.h"
#include "support/vterm_cells.h"

namespace torvex::test {

namespace {

// Runs a program on a pseudo-terminal and mirrors what it writes in a libvterm emulator. The
// constructor opens the pty, prepares the emulator and forks; after that nothing advances unless
// the test calls in. Pump reads the master side and Feed hands the bytes to output_ and to the
// emulator, whose callbacks update flags_ or write answers back to the program. WaitUntil
// alternates Pump, the caller's condition and Reap, and the other waits are built on it. Reap
// alone sets exit_status_, and signals are sent only while that is empty, so a process id already
// collected is not signalled.
int OnTermProp(VTermProp prop, VTermValue* val, void* user) {
  auto* flags = static_cast<EmulatorFlags*>(user);
  if (prop == VTERM_PROP_ALTSCREEN) flags->alt_screen = val->boolean;
  if (prop == VTERM_PROP_CURSORVISIBLE) flags->cursor_visible = val->boolean;
  return 1;
}

int OnBell(void* user) {
  ++static_cast<EmulatorFlags*>(user)->bells;
  return 1;
}

// The master is non-blocking, so a write may take only part of the bytes or none. A full buffer is
// waited out in steps of up to 100 ms; any other error drops the rest without a report.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void OnVtermOutput(const char* s, size_t len, void* user) {
  // Answers to the program's queries (device attributes, cursor reports) go back to it.
  WriteAll(*static_cast<int*>(user), std::string_view(s, len));
}

// The map keeps one value per name and the last put wins, which is why the caller's entries go in
// at the end. Only the first '=' splits an entry, so values may contain more of them; an entry
// without one is skipped.
std::vector<std::string> BuildEnvironment(const PtyOptions& o, const std::string& run_dir) {
  std::map<std::string, std::string> env;
  auto put = [&](const std::string& entry) {
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  };
  for (const char* name : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* v = std::getenv(name)) put(std::string(name) + "=" + v);
  put("LANG=C.UTF-8");
  put("TERM=" + o.term);
  // Tests run side by side, often as the same node: each program has a run directory of its
  // own, in a parent anyone may write to (some tests run the door as another user).
  if (!run_dir.empty()) put("TORVEX_RUN_DIR=" + run_dir);
  if (!o.faketime.empty()) {
    put("LD_PRELOAD=/usr/$LIB/faketime/libfaketime.so.1");
    put("FAKETIME=" + o.faketime);
    // A sanitizer build refuses to start behind a preloaded library unless told it may.
    std::string asan = env.count("ASAN_OPTIONS") ? env["ASAN_OPTIONS"] + ":" : "";
    // Options already set are kept in front, separated by a colon: "a=1" becomes
    // "a=1:verify_asan_link_order=0".
    put("ASAN_OPTIONS=" + asan + "verify_asan_link_order=0");
  }
  for (const auto& e : o.env) put(e);
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

}  // namespace

PtySession::PtySession(const PtyOptions& o) : rows_(o.rows), cols_(o.cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(o.rows);
  ws.ws_col = static_cast<unsigned short>(o.cols);
  // On failure pid_ stays -1 and vt_ null; started() is then false and the destructor has nothing
  // to kill or free.
  if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) return;
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  ::tcgetattr(slave_, &initial_mode_);

  vt_ = vterm_new(o.rows, o.cols);
  vterm_set_utf8(vt_, 1);
  // The callback gets the address of the member master_, and flags_ is passed the same way below,
  // so the session must stay where it was built; the deleted copy operations see to that.
  vterm_output_set_callback(vt_, OnVtermOutput, &master_);
  state_ = vterm_obtain_state(vt_);
  // Bold text in one of the eight dark colours takes the bright one, as on a PC: bold ANSI red 1
  // is stored as 9, which CellColour reports as 12.
  vterm_state_set_bold_highbright(state_, 1);
  screen_ = vterm_obtain_screen(vt_);
  static const VTermScreenCallbacks callbacks = {
      nullptr, nullptr, nullptr, OnTermProp, OnBell, nullptr, nullptr, nullptr,
  };
  vterm_screen_set_callbacks(screen_, &callbacks, &flags_);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);

  // Everything the child needs is built before fork: it only calls async-signal-safe functions.
  char parent[] = "/tmp/torvex-pty-XXXXXX";
  // mkdtemp makes the directory accessible to its owner only, hence the chmod. If either call
  // fails, run_parent_ stays empty and no TORVEX_RUN_DIR is added here.
  if (::mkdtemp(parent) != nullptr && ::chmod(parent, 01777) == 0) run_parent_ = parent;
  std::vector<std::string> env_strings =
      BuildEnvironment(o, run_parent_.empty() ? "" : run_parent_ + "/run");
  // envp and argv point into the strings of env_strings and arg_strings, so those vectors must not
  // change before execve.
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_strings = {o.program};
  arg_strings.insert(arg_strings.end(), o.args.begin(), o.args.end());
  std::vector<char*> argv;
  for (auto& a : arg_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  const char* cwd = o.cwd.empty() ? nullptr : o.cwd.c_str();

  pid_ = ::fork();
  // In the child, setsid comes first because only a session leader without a controlling terminal
  // can take the pty as its own. The slave then becomes standard input, output and error.
  if (pid_ == 0) {
    ::setsid();
    ::ioctl(slave_, TIOCSCTTY, 0);
    ::dup2(slave_, 0);
    ::dup2(slave_, 1);
    ::dup2(slave_, 2);
    // A failure after the fork shows up as an exit code, 126 here and 127 if execve fails;
    // started() is true all the same.
    if (cwd != nullptr && ::chdir(cwd) != 0) ::_exit(126);
    rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);  // the crash tests must not leave core files
    // Blocked and ignored signals are inherited through execve, so both are reset here, or the
    // program could miss signals that a test sends.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
}

PtySession::~PtySession() {
  // SIGKILL cannot be caught or ignored, so the blocking Reap that follows ends and leaves no
  // zombie.
  if (pid_ > 0 && !exit_status_) {
    ::kill(pid_, SIGKILL);
    Reap(true);
  }
  // This also frees state_ and screen_, which belong to vt_.
  if (vt_) vterm_free(vt_);
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
  std::error_code ignored;
  if (!run_parent_.empty()) std::filesystem::remove_all(run_parent_, ignored);
}

// The emulator runs its callbacks inside this call, so a program that queries its terminal gets
// the answer only while the test is pumping.
void PtySession::Feed(const char* bytes, std::size_t n) {
  output_.append(bytes, n);
  vterm_input_write(vt_, bytes, n);
}

// The wait applies to the first bytes only; after that the loop takes whatever is there and stops
// at EAGAIN. The session keeps slave_ open itself, so output left by a program that has ended can
// still be read.
void PtySession::Pump(std::chrono::milliseconds wait) {
  if (master_ < 0) return;
  pollfd p{master_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      Feed(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

bool PtySession::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    Pump();
    // The condition is tested before the deadline, so even a zero timeout gets one read and one
    // check.
    if (done()) return true;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    if (Exited()) {
      // Nothing more will come once the program has gone and its output is read.
      Pump(10ms);
      return done();
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    // Sleeps of at most 20 ms let conditions that do not depend on the pty, such as the caller's
    // socket or the program's end, be checked again soon. With 7 ms left it waits 7.
    Pump(std::min<std::chrono::milliseconds>(left, 20ms));
    Reap(false);
  }
}

bool PtySession::WaitForText(std::string_view text, std::chrono::milliseconds timeout) {
  return WaitUntil([&] { return ScreenContains(text); }, timeout);
}

bool PtySession::ScreenContains(std::string_view text) const {
  for (int r = 0; r < rows_; ++r)
    if (ScreenText(r).find(text) != std::string::npos) return true;
  return false;
}

std::string PtySession::ScreenText(int row) const {
  return testing::VTermRowText(screen_, row, cols_);
}

std::string PtySession::ScreenDump() const {
  std::string out;
  for (int r = 0; r < rows_; ++r) out += ScreenText(r) + "\n";
  return out;
}

char32_t PtySession::CellChar(int row, int col) const {
  return testing::VTermCellChar(screen_, row, col);
}

CellLook PtySession::CellColour(int row, int col) const {
  CellLook look;
  VTermScreenCell cell;
  if (!vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell)) return look;
  // Default colours and direct RGB colours have no PC number and both give -1.
  auto index = [](const VTermColor& c, bool is_default) {
    if (is_default || !VTERM_COLOR_IS_INDEXED(&c)) return -1;
    int ansi = c.indexed.idx;
    if (ansi >= 16) return ansi;  // beyond the PC's colours: left as the palette has it
    // ANSI numbers red 1 and blue 4, the PC the other way round; the table is its own inverse.
    static constexpr int kSwap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    // The low three bits are swapped and the bright bit is kept: ANSI 12, bright blue, has low
    // bits 4, which map to 1, and with 8 added gives PC colour 9.
    return kSwap[ansi & 7] | (ansi & 8);
  };
  look.fg = index(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
  look.bg = index(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
  look.bold = cell.attrs.bold;
  look.blink = cell.attrs.blink;
  look.underline = cell.attrs.underline != 0;
  look.reverse = cell.attrs.reverse;
  return look;
}

std::pair<int, int> PtySession::CursorPos() const {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  return {pos.row, pos.col};
}

bool PtySession::Reap(bool wait) {
  // A child can be collected only once, so later calls answer from the stored status.
  if (pid_ <= 0 || exit_status_) return exit_status_.has_value();
  int status;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, wait ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  // With WNOHANG waitpid returns 0 while the program still runs.
  if (r != pid_) return false;
  // A program ended by SIGKILL, signal 9, gives 137.
  exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

std::optional<int> PtySession::WaitForExit(std::chrono::milliseconds timeout) {
  WaitUntil([&] { return Reap(false); }, timeout);
  if (exit_status_) {
    // What the program wrote last (its terminal restore) is read before anyone looks.
    for (int i = 0; i < 5; ++i) Pump(5ms);
  }
  return exit_status_;
}

void PtySession::SendKeys(std::string_view bytes) {
  if (master_ >= 0) WriteAll(master_, bytes);
}

void PtySession::Signal(int sig) {
  if (pid_ > 0 && !exit_status_) ::kill(pid_, sig);
}

void PtySession::Resize(int rows, int cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  ::ioctl(master_, TIOCSWINSZ, &ws);
  vterm_set_size(vt_, rows, cols);
  // ScreenText and ScreenContains take their bounds from these, so they must match the emulator's
  // size.
  rows_ = rows;
  cols_ = cols;
}

termios PtySession::Mode() const {
  termios t{};
  ::tcgetattr(slave_, &t);
  return t;
}

// Compares field by field; line speeds are left out.
bool PtySession::ModeRestored() const {
  termios now = Mode();
  return now.c_iflag == initial_mode_.c_iflag && now.c_oflag == initial_mode_.c_oflag &&
         now.c_cflag == initial_mode_.c_cflag && now.c_lflag == initial_mode_.c_lflag &&
         std::memcmp(now.c_cc, initial_mode_.c_cc, sizeof now.c_cc) == 0;
}

std::string PtySession::KeyBytes(std::string_view name) {
  int m = 0;  // xterm's modifier bits: 1 Shift, 2 Alt, 4 Ctrl
  for (;;) {
    if (name.starts_with("Shift-")) {
      m |= 1, name.remove_prefix(6);
    } else if (name.starts_with("Alt-")) {
      m |= 2, name.remove_prefix(4);
    } else if (name.starts_with("Ctrl-")) {
      m |= 4, name.remove_prefix(5);
    } else {
      break;
    }
  }
  // xterm sends the modifier bits plus one: Ctrl-Shift is 4 + 1 = 5, sent as ";6", so
  // "Ctrl-Shift-Up" becomes ESC [1;6A and "Shift-F5" ESC [15;2~.
  const std::string mod = m ? ";" + std::to_string(m + 1) : "";
  struct Csi {
    const char* name;
    const char* number;  // before ~, or "1" for a letter form
    char final;
  };
  static const Csi kKeys[] = {
      {"Up", "1", 'A'},   {"Down", "1", 'B'}, {"Right", "1", 'C'}, {"Left", "1", 'D'},
      {"Home", "1", 'H'}, {"End", "1", 'F'},  {"Ins", "2", '~'},   {"Del", "3", '~'},
      {"PgUp", "5", '~'}, {"PgDn", "6", '~'}, {"F1", "1", 'P'},    {"F2", "1", 'Q'},
      {"F3", "1", 'R'},   {"F4", "1", 'S'},   {"F5", "15", '~'},   {"F6", "17", '~'},
      {"F7", "18", '~'},  {"F8", "19", '~'},  {"F9", "20", '~'},   {"F10", "21", '~'},
      {"F11", "23", '~'}, {"F12", "24", '~'},
  };
  for (const auto& k : kKeys) {
    if (name != k.name) continue;
    if (k.final == '~') return std::string("\x1b[") + k.number + mod + "~";
    if (m) return std::string("\x1b[1") + mod + k.final;
    // Unmodified, xterm sends SS3 forms for F1-F4 and the cursor keys in keypad mode.
    return std::string("\x1bO") + k.final;
  }
  // A name that matches nothing here is sent as its own characters, which is how "Alt-x" leaves
  // "x" as the base.
  std::string base;
  if (name == "Enter")
    base = "\r";
  else if (name == "Esc")
    base = "\x1b";
  else if (name == "Backspace")
    base = "\x7f";
  else if (name == "Tab")
    base = (m & 1) ? "\x1b[Z" : "\t";
  else
    base = std::string(name);
  if ((m & 4) && base.size() == 1 && std::isalpha(static_cast<unsigned char>(base[0])))
    base = std::string(1, static_cast<char>(base[0] & 0x1F));
  // Alt goes last because the Ctrl step needs a single character: "Ctrl-Alt-c" turns c, 0x63, into
  // 0x03 and then puts ESC in front.
  if (m & 2) base = "\x1b" + base;
  return base;
}

}  // namespace torvex::test
