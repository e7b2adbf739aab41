// SPDX-License-Identifier: MIT
#include "platform/host/terminal.h"

#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/host/clock.h"
#include "platform/host/cp437.h"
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

enum class ColourMode { kSixteen, kEightBold, kNone };

struct Terminal {
  bool started = false;  // StartHostTerminal ran (possibly into headless)
  bool active = false;   // ncurses owns the terminal
  bool suspended = false;
  SCREEN* screen = nullptr;
  termios shell_mode{};
  bool have_shell_mode = false;
  int stdin_watch = -1;
  int hook = -1;
  ColourMode colours = ColourMode::kNone;

  KeyDecoder decoder;
  bool decoder_ready = false;
  KeystrokeQueue keys;
  std::int64_t escape_deadline = 0;

  bool full_redraw = true;
  bool notice_shown = false;
  std::int64_t last_frame = std::numeric_limits<std::int64_t>::min() / 2;
  int cursor_visibility = -1;
  wire::TextScreen* screen_shown = nullptr;  // what ShowScreen gave
  // The cells as last handed to curses, so that a changed row is drawn from its first changed
  // cell to its last: a key's echo then costs curses a few cells, not a row. Valid only while
  // drawn_valid; a full redraw fills it again.
  std::vector<wire::Cell> drawn;
  bool drawn_valid = false;
  bool drawn_mono = false;
  // A frame written past curses (DirectFrame) leaves curses' idea of the cursor and of the
  // physical screen behind: before curses writes again it is told where the cursor is and
  // repaints whole.
  bool direct_drawn = false;
  int cursor_row = 0, cursor_col = 0;  // where the last direct frame left the cursor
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

void PrepareEmergencyRestore() {
  std::string bytes;
  for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
    const char* s = tigetstr(cap);
    if (s != nullptr && s != reinterpret_cast<const char*>(-1)) bytes += s;
  }
  emergency_length = std::min(bytes.size(), sizeof emergency_bytes);
  std::memcpy(emergency_bytes, bytes.data(), emergency_length);
  emergency_mode = term.shell_mode;
  emergency_armed = term.have_shell_mode ? 1 : 0;
}

// ncursesw needs a UTF-8 character type to write the glyphs; only LC_CTYPE changes, so number
// formatting stays as the C library's default.
void ChooseUtf8Locale() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || std::strcmp(codeset, "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

const char* CapString(const char* name) {
  const char* s = tigetstr(name);
  return s == reinterpret_cast<const char*>(-1) ? nullptr : s;
}

// PC colour numbers (blue is 1) as curses numbers them (red is 1).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Whether each colour pair has been given its colours: a pair is set up when a cell first uses
// it, not all 128 at the start, where each costs curses thousands of instructions before the
// door's first byte.
bool pair_ready[256] = {};

// With eight colours, bright ones are bold (the terminal brightens them); see SetUpColours.
constexpr short kMagenta = 5;
constexpr short kDarkGreyPair = kMagenta * 8 + kMagenta;

void SetUpColours() {
  term.colours = ColourMode::kNone;
  std::fill(std::begin(pair_ready), std::end(pair_ready), false);
  if (!has_colors() || start_color() == ERR) return;
  if (COLORS >= 16 && COLOR_PAIRS >= 129)
    term.colours = ColourMode::kSixteen;
  else if (COLORS >= 8 && COLOR_PAIRS >= 64)
    term.colours = ColourMode::kEightBold;
}

// Sixteen colours: pair 1 + fg * 8 + bg. Eight: pair fg * 8 + bg, where pair 0 is the
// terminal's default: black on black, which shows nothing, is drawn as a blank in pair 56
// (grey on black). Dark grey on black, which shows, is bold black on black and needs a pair of
// its own: it takes the slot of magenta on magenta.
short ReadyPair(short pair) {
  const auto i = static_cast<std::size_t>(pair);
  if (pair_ready[i] || term.colours == ColourMode::kNone) return pair;
  pair_ready[i] = true;
  if (term.colours == ColourMode::kSixteen && pair >= 1) {
    const int fg = (pair - 1) / 8, bg = (pair - 1) % 8;
    init_pair(pair, static_cast<short>(kCursesColour[fg & 7] + (fg & 8)), kCursesColour[bg]);
  } else if (term.colours == ColourMode::kEightBold && pair == kDarkGreyPair) {
    init_pair(pair, COLOR_BLACK, COLOR_BLACK);
  } else if (term.colours == ColourMode::kEightBold && pair >= 1) {
    init_pair(pair, kCursesColour[pair / 8], kCursesColour[pair % 8]);
  }
  return pair;
}

struct Look {
  attr_t attrs = A_NORMAL;
  short pair = 0;
  bool blank = false;  // draw a blank instead of the glyph
};

Look LookOf(std::uint8_t attr, bool monochrome) {
  Look look;
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  if (attr & 0x80) look.attrs |= A_BLINK;
  if (monochrome) {
    // The MDA knows normal, bright, underlined, reverse and invisible.
    int base = attr & 0x77;
    bool bright = attr & 0x08;
    if (base == 0x00) {
      fg = 0, bg = 0, look.blank = true;
    } else if (base == 0x70) {
      fg = 0, bg = 7;
    } else {
      if ((attr & 0x07) == 0x01) look.attrs |= A_UNDERLINE;
      fg = bright ? 15 : 7, bg = 0;
    }
  }
  switch (term.colours) {
    case ColourMode::kSixteen:
      look.pair = static_cast<short>(1 + fg * 8 + bg);
      break;
    case ColourMode::kEightBold:
      if (fg & 8) look.attrs |= A_BOLD;
      look.pair = static_cast<short>((fg & 7) * 8 + bg);
      if (fg == 8 && bg == 0) {
        look.pair = kDarkGreyPair;
      } else if (look.pair == 0) {
        look.pair = 56, look.blank = true;
      } else if (look.pair == kDarkGreyPair) {
        // Magenta on magenta: a blank on magenta, or its bright form as white on magenta.
        look.pair = (fg & 8) ? static_cast<short>(7 * 8 + kMagenta) : kMagenta;
        look.blank = !(fg & 8);
      }
      break;
    case ColourMode::kNone:
      if (fg & 8) look.attrs |= A_BOLD;
      if (bg != 0) look.attrs |= A_REVERSE;
      if (fg == 0 && bg == 0) look.blank = true;
      break;
  }
  ReadyPair(look.pair);
  return look;
}

short BlankPair() {
  switch (term.colours) {
    case ColourMode::kSixteen:
      return ReadyPair(1 + 7 * 8);
    case ColourMode::kEightBold:
      return ReadyPair(56);
    case ColourMode::kNone:
      return 0;
  }
  return 0;
}

void DrawRow(const wire::TextScreen& video, int row, bool full) {
  const bool mono = video.Monochrome();
  const wire::Cell* row_cells = video.RowCells(row);
  wire::Cell* drawn = &term.drawn[static_cast<std::size_t>(row) * wire::kScreenColumns];
  int first = 0, last = wire::kScreenColumns - 1;
  if (!full) {
    while (first <= last && row_cells[first] == drawn[first]) ++first;
    while (last >= first && row_cells[last] == drawn[last]) --last;
    if (first > last) return;
  }
  cchar_t cells[wire::kScreenColumns];
  for (int col = first; col <= last; ++col) {
    const wire::Cell& cell = row_cells[col];
    Look look = LookOf(cell.attr, mono);
    wchar_t glyph[2] = {look.blank ? L' ' : static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), 0};
    setcchar(&cells[col - first], glyph, look.attrs, look.pair, nullptr);
    drawn[col] = cell;
  }
  mvwadd_wchnstr(stdscr, row, first, cells, last - first + 1);
}

// Terminal strings a direct frame writes, expanded once from the terminal description: curses'
// doupdate spends tens of thousands of instructions on a frame of a few changed cells (each
// colour change and cursor move parses a parameterised string again), the key echo's usual frame.
struct DirectStrings {
  bool usable = false;
  std::string normal;  // attributes off and the terminal's own colours: what curses leaves
  std::string attrs_off;
  std::string bold, blink, underline, reverse;
  std::string clear;         // empty: full frames are curses'
  std::string colours[256];  // by pair, filled on first use
  bool colour_known[256] = {};
  std::vector<std::string> moves;  // cursor addresses by cell, filled on first use
  const char* cup = nullptr;
  const char* setaf = nullptr;
  const char* setab = nullptr;
  bool wraps_at_corner = false;  // writing the last cell of the last line scrolls
};

DirectStrings direct;

// A terminal description's padding ("$<5>", a delay for old terminals) is not for the terminal:
// at a pseudo-terminal's speed curses sends none of it either.
std::string WithoutPadding(const char* cap) {
  std::string out;
  if (cap == nullptr) return out;
  for (const char* c = cap; *c != '\0'; ++c) {
    if (c[0] == '$' && c[1] == '<') {
      const char* end = std::strchr(c, '>');
      if (end != nullptr) {
        c = end;
        continue;
      }
    }
    out += *c;
  }
  return out;
}

void PrepareDirectFrames() {
  direct = DirectStrings{};
  const char* sgr0 = CapString("sgr0");
  direct.cup = CapString("cup");
  direct.setaf = CapString("setaf");
  direct.setab = CapString("setab");
  if (sgr0 == nullptr || direct.cup == nullptr) return;
  if (term.colours != ColourMode::kNone && (direct.setaf == nullptr || direct.setab == nullptr))
    return;
  direct.attrs_off = WithoutPadding(sgr0);
  direct.normal = direct.attrs_off;
  if (term.colours != ColourMode::kNone) direct.normal += WithoutPadding(CapString("op"));
  auto cap = [](const char* name) { return WithoutPadding(CapString(name)); };
  direct.bold = cap("bold");
  direct.blink = cap("blink");
  direct.underline = cap("smul");
  direct.reverse = cap("rev");
  direct.clear = cap("clear");
  direct.wraps_at_corner = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
  direct.usable = true;
}

const std::string& ColourString(short pair) {
  const auto i = static_cast<std::size_t>(pair);
  if (!direct.colour_known[i]) {
    direct.colour_known[i] = true;
    short fg = 0, bg = 0;
    if (pair_content(pair, &fg, &bg) == OK) {
      direct.colours[i] = WithoutPadding(tiparm(direct.setaf, fg));
      direct.colours[i] += WithoutPadding(tiparm(direct.setab, bg));
    }
  }
  return direct.colours[i];
}

const std::string& MoveString(int row, int col) {
  const auto i =
      static_cast<std::size_t>(row) * wire::kScreenColumns + static_cast<std::size_t>(col);
  if (direct.moves.size() <= i) direct.moves.resize(i + 1);
  std::string& move = direct.moves[i];
  if (move.empty()) move = WithoutPadding(tiparm(direct.cup, row, col));
  return move;
}

void WriteAll(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd out{STDOUT_FILENO, POLLOUT, 0};
      ::poll(&out, 1, -1);
    } else if (!(n < 0 && errno == EINTR)) {
      return;  // the terminal has gone
    }
  }
}

// Before curses writes to the terminal after a direct frame: it learns where the cursor is,
// and its next refresh repaints the whole screen.
void SyncCurses() {
  if (!term.direct_drawn) return;
  term.direct_drawn = false;
  mvcur(-1, -1, term.cursor_row, term.cursor_col);
  clearok(curscr, TRUE);
}

// The changed cells of the changed rows, written straight to the terminal (stdscr is left as it
// was: curses' next frame is a whole one). False when this frame needs curses: the corner cell
// that would scroll the terminal.
bool DirectFrame(wire::TextScreen& video, int rows, bool full) {
  if (!direct.usable || (full && direct.clear.empty())) return false;
  const bool mono = video.Monochrome();
  struct Span {
    int row, first, last;
  };
  Span spans[64];
  int count = 0;
  for (int r = 0; r < rows; ++r) {
    if (!full && !video.RowDirty(r)) continue;
    const wire::Cell* cells = video.RowCells(r);
    const wire::Cell* drawn = &term.drawn[static_cast<std::size_t>(r) * wire::kScreenColumns];
    int first = 0, last = wire::kScreenColumns - 1;
    while (!full && first <= last && cells[first] == drawn[first]) ++first;
    while (!full && last >= first && cells[last] == drawn[last]) --last;
    if (first > last) continue;
    if (direct.wraps_at_corner && r == LINES - 1 && last == COLS - 1) return false;
    if (count == 64) return false;
    spans[count++] = {r, first, last};
  }

  static std::string out;
  out.clear();
  int at_row = -1, at_col = -1;  // unknown
  attr_t cur_attrs = 0;
  short cur_pair = -1;  // unknown: the first cell sets everything
  if (full) {
    // The whole terminal blank in the screen's blank colours (where it keeps the colour it
    // clears with), then every cell.
    out += direct.normal;
    if (term.colours != ColourMode::kNone) out += ColourString(BlankPair());
    out += direct.clear;
  }
  for (int s = 0; s < count; ++s) {
    const auto [row, first, last] = spans[s];
    if (row != at_row || first != at_col) out += MoveString(row, first);
    const wire::Cell* cells = video.RowCells(row);
    wire::Cell* drawn = &term.drawn[static_cast<std::size_t>(row) * wire::kScreenColumns];
    for (int col = first; col <= last; ++col) {
      const wire::Cell& cell = cells[col];
      Look look = LookOf(cell.attr, mono);
      if (cur_pair < 0 || look.attrs != cur_attrs) {
        out += direct.attrs_off;
        if (look.attrs & A_BOLD) out += direct.bold;
        if (look.attrs & A_BLINK) out += direct.blink;
        if (look.attrs & A_UNDERLINE) out += direct.underline;
        if (look.attrs & A_REVERSE) out += direct.reverse;
        if (term.colours != ColourMode::kNone) out += ColourString(look.pair);
      } else if (look.pair != cur_pair && term.colours != ColourMode::kNone) {
        out += ColourString(look.pair);
      }
      cur_attrs = look.attrs;
      cur_pair = look.pair;
      const char32_t glyph = look.blank ? U' ' : Cp437ToUnicode(cell.ch);
      AppendUtf8(out, glyph);
      drawn[col] = cell;
    }
    at_row = row;
    // Past the last column the cursor's place depends on the terminal.
    at_col = last + 1 < COLS ? last + 1 : -1;
  }
  const int row = std::min(video.CursorRow(), rows - 1), col = video.CursorCol();
  if (count > 0 || full) out += direct.normal;
  if (row != at_row || col != at_col || count == 0) out += MoveString(row, col);
  WriteAll(out);
  term.direct_drawn = true;
  term.cursor_row = row;
  term.cursor_col = col;
  return true;
}

void ShowNotice(int rows) {
  wbkgdset(stdscr, COLOR_PAIR(BlankPair()) | ' ');
  werase(stdscr);
  std::string lines[2];
  lines[0] = "TORVeX needs a terminal of 80x" + std::to_string(rows) + ".";
  lines[1] =
      "This one is " + std::to_string(COLS) + "x" + std::to_string(LINES) + ": please enlarge it.";
  int top = LINES / 2 - 1;
  for (int i = 0; i < 2; ++i) {
    int len = static_cast<int>(lines[i].size());
    int left = len >= COLS ? 0 : (COLS - len) / 2;
    mvwaddnstr(stdscr, std::max(0, top + i), left, lines[i].c_str(), COLS);
  }
  if (term.cursor_visibility != 0) curs_set(0), term.cursor_visibility = 0;
  wnoutrefresh(stdscr);
  doupdate();
}

void DrawFrame() {
  if (term.screen_shown == nullptr) return;
  wire::TextScreen& video = *term.screen_shown;
  const int rows = video.Rows();
  if (video.LayoutChanged()) term.full_redraw = true;

  if (COLS < wire::kScreenColumns || LINES < rows) {
    SyncCurses();
    if (!term.notice_shown || term.full_redraw) ShowNotice(rows);
    term.notice_shown = true;
    term.full_redraw = false;
    video.ClearDirty();
    return;
  }
  if (term.notice_shown) term.full_redraw = true, term.notice_shown = false;

  const std::size_t cells = static_cast<std::size_t>(rows) * wire::kScreenColumns;
  if (term.drawn.size() != cells || term.drawn_mono != video.Monochrome()) term.drawn_valid = false;
  bool full = term.full_redraw || !term.drawn_valid;
  // A PC cursor of a few scan lines is an underline; one that fills most of the cell a block.
  int visibility = video.CursorHidden() ? 0 : video.CursorStart() + 2 < video.CursorEnd() ? 2 : 1;
  if (full) {
    term.drawn.assign(cells, wire::Cell{});
    term.drawn_mono = video.Monochrome();
    term.drawn_valid = true;
  }
  if (DirectFrame(video, rows, full)) {
    if (visibility != term.cursor_visibility) {
      curs_set(visibility);
      term.cursor_visibility = visibility;
    }
    video.ClearDirty();
    term.full_redraw = false;
    return;
  }
  // After direct frames stdscr is behind: curses draws the whole screen.
  if (term.direct_drawn) full = true;
  SyncCurses();
  if (full) {
    wbkgdset(stdscr, COLOR_PAIR(BlankPair()) | ' ');
    werase(stdscr);
  }
  for (int r = 0; r < rows; ++r)
    if (full || video.RowDirty(r)) DrawRow(video, r, full);

  if (visibility != term.cursor_visibility) {
    curs_set(visibility);
    term.cursor_visibility = visibility;
  }
  wmove(stdscr, std::min(video.CursorRow(), rows - 1), video.CursorCol());
  wnoutrefresh(stdscr);
  doupdate();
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
    term.decoder = KeyDecoder();
    term.decoder_ready = false;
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

// The sysop's terminal as TERM describes it; with TERM missing, unknown or of no use for a
// full screen (dumb), as a plain ANSI colour terminal of the kind today's emulators are (xterm's
// base description: "ansi" itself wraps at the last column as they do not); and if even that
// cannot be had, none: the door runs headless. The sysop is told either way, on standard
// error, rather than left with a blank screen that ignores the keys.
constexpr const char* kFallbackTerminal = "xterm";

SCREEN* OpenUsableScreen(std::string& notice) {
  const char* type = std::getenv("TERM");
  if (type != nullptr && *type != 0) {
    if (SCREEN* screen = OpenScreen(nullptr)) return screen;
  }
  std::string why = type == nullptr || *type == 0
                        ? std::string("TERM is not set")
                        : "the terminal type \"" + std::string(type) + "\" cannot be used";
  if (SCREEN* screen = OpenScreen(kFallbackTerminal)) {
    notice = "TORVeX: " + why + "; the screen is drawn for \"" + kFallbackTerminal + "\".\n";
    return screen;
  }
  EchoToStandardError("TORVeX: " + why + "; the door runs without its screen.\n");
  return nullptr;
}

}  // namespace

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
  // Taken before ncurses starts, so that it leaves SIGWINCH to us and the loop sees it.
  WatchSignal(SIGWINCH, OnResize);

  std::string notice;
  term.screen = OpenUsableScreen(notice);
  if (term.screen == nullptr) {
    UnwatchSignal(SIGWINCH);
    return;
  }
  term.active = true;
  raw();  // Ctrl-C, Ctrl-Z and Ctrl-S are keys of the door
  noecho();
  nonl();  // Enter reads as CR (13)
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);  // the cursor keys send what the terminal description names
  typeahead(-1);         // ncurses must never read stdin: the decoder does
  SetUpColours();
  PrepareDirectFrames();
  term.direct_drawn = false;

  term.decoder = KeyDecoder();
  term.decoder_ready = false;
  term.keys.Clear();
  term.full_redraw = true;
  term.notice_shown = false;
  term.cursor_visibility = -1;
  term.last_frame = std::numeric_limits<std::int64_t>::min() / 2;

  PrepareEmergencyRestore();
  SetEmergencyRestore(EmergencyRestoreTerminal);
  InstallCrashSignals();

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
  UnwatchSignal(SIGWINCH);
  SetEmergencyRestore(nullptr);
  emergency_armed = 0;

  // The door's last words (a farewell, the inactivity line, an error report) are drawn before
  // the terminal is handed back, so they reach the sysop's terminal and any recording of it.
  if (!term.suspended) {
    if (ScreenDirty() || term.full_redraw) DrawFrame();
    SyncCurses();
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
  SyncCurses();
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
  term.cursor_visibility = -1;
  clearok(curscr, TRUE);
  if (term.stdin_watch >= 0) Loop().SetEvents(term.stdin_watch, POLLIN);
  DrawFrame();
  term.last_frame = CurrentClock().MonotonicNs();
}

}  // namespace torvex::host
