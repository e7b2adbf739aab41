// SPDX-License-Identifier: MIT
#include "platform/host/cell_painter.h"

#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

#include "platform/host/cp437.h"

// curses' function-like macros (erase, clear, move, ...) would capture the standard library's
// member functions of the same names.
#define NCURSES_NOMACROS
#include <curses.h>

namespace torvex::host {

namespace {

constexpr int kColumns = wire::kScreenColumns;

// PC colour numbers (blue is 1) as curses numbers them (red is 1).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// With eight colours, bright ones are bold (the terminal brightens them); see Start.
constexpr short kMagenta = 5;
constexpr short kDarkGreyPair = kMagenta * 8 + kMagenta;

// A terminal description's padding ("$<5>", a delay for old terminals) is not for the terminal:
// at a pseudo-terminal's speed curses sends none of it either.
std::string WithoutPadding(const char* cap) {
  std::string out;
  if (cap == nullptr || cap == reinterpret_cast<const char*>(-1)) return out;
  for (const char* p = cap; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      if (const char* end = std::strchr(p, '>'); end != nullptr) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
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

}  // namespace

void ChooseUtf8Locale() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || std::strcmp(codeset, "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

const char* CapString(const char* name) {
  const char* s = tigetstr(name);
  return s == reinterpret_cast<const char*>(-1) ? nullptr : s;
}

struct CellPainter::Look {
  attr_t attrs = A_NORMAL;
  short pair = 0;
  bool blank = false;  // draw a blank instead of the glyph
};

void CellPainter::Start(bool direct) {
  colours_ = ColourMode::kNone;
  full_ = true;
  notice_shown_ = false;
  cursor_visibility_ = -1;
  direct_drawn_ = false;
  std::fill(std::begin(pair_ready_), std::end(pair_ready_), false);
  direct_ = DirectStrings{};
  if (has_colors() && start_color() != ERR) {
    if (COLORS >= 16 && COLOR_PAIRS >= 129)
      colours_ = ColourMode::kSixteen;
    else if (COLORS >= 8 && COLOR_PAIRS >= 64)
      colours_ = ColourMode::kEightBold;
  }
  if (direct) PrepareDirect();
}

// Sixteen colours: pair 1 + fg * 8 + bg. Eight: pair fg * 8 + bg, where pair 0 is the
// terminal's default: black on black, which shows nothing, is drawn as a blank in pair 56 (grey
// on black). Dark grey on black, which shows, is bold black on black and needs a pair of its
// own: it takes the slot of magenta on magenta.
short CellPainter::ReadyPair(short pair) const {
  const auto i = static_cast<std::size_t>(pair);
  if (pair_ready_[i] || colours_ == ColourMode::kNone) return pair;
  pair_ready_[i] = true;
  if (colours_ == ColourMode::kSixteen && pair >= 1) {
    const int fg = (pair - 1) / 8, bg = (pair - 1) % 8;
    init_pair(pair, static_cast<short>(kCursesColour[fg & 7] + (fg & 8)), kCursesColour[bg]);
  } else if (colours_ == ColourMode::kEightBold && pair == kDarkGreyPair) {
    init_pair(pair, COLOR_BLACK, COLOR_BLACK);
  } else if (colours_ == ColourMode::kEightBold && pair >= 1) {
    init_pair(pair, kCursesColour[pair / 8], kCursesColour[pair % 8]);
  }
  return pair;
}

CellPainter::Look CellPainter::LookOf(std::uint8_t attr, bool monochrome) const {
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
  switch (colours_) {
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

short CellPainter::BlankPair() const {
  switch (colours_) {
    case ColourMode::kSixteen:
      return ReadyPair(1 + 7 * 8);
    case ColourMode::kEightBold:
      return ReadyPair(56);
    case ColourMode::kNone:
      return 0;
  }
  return 0;
}

void CellPainter::DrawRow(const wire::Cell* row_cells, bool monochrome, int row) {
  cchar_t cells[kColumns];
  for (int col = 0; col < kColumns; ++col) {
    const wire::Cell& cell = row_cells[col];
    Look look = LookOf(cell.attr, monochrome);
    wchar_t glyph[2] = {look.blank ? L' ' : static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), 0};
    setcchar(&cells[col], glyph, look.attrs, look.pair, nullptr);
  }
  mvwadd_wchnstr(stdscr, row, 0, cells, kColumns);
}

void CellPainter::ShowNotice(int rows) {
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
  if (cursor_visibility_ != 0) curs_set(0), cursor_visibility_ = 0;
  wnoutrefresh(stdscr);
}

bool CellPainter::Paint(const wire::TextScreen& screen) {
  const int rows = screen.Rows();
  const bool mono = screen.Monochrome();
  if (rows != shown_.rows || mono != shown_.monochrome) full_ = true;

  drew_direct_ = false;
  if (COLS < kColumns || LINES < rows) {
    HandOver();
    if (!notice_shown_ || full_) ShowNotice(rows);
    notice_shown_ = true;
    full_ = false;
    shown_.rows = rows;
    shown_.monochrome = mono;
    return false;
  }
  if (notice_shown_) full_ = true, notice_shown_ = false;

  // A PC cursor of a few scan lines is an underline; one that fills most of the cell a block.
  const int visibility = screen.CursorHidden()                           ? 0
                         : screen.CursorStart() + 2 < screen.CursorEnd() ? 2
                                                                         : 1;
  drew_direct_ = PaintDirect(screen, rows, mono, visibility);
  if (drew_direct_) {
    full_ = false;
    return true;
  }
  // After direct frames stdscr is behind: curses draws the whole screen.
  if (direct_drawn_) full_ = true;
  HandOver();

  if (full_) {
    wbkgdset(stdscr, COLOR_PAIR(BlankPair()) | ' ');
    werase(stdscr);
  }
  shown_.rows = rows;
  shown_.monochrome = mono;
  for (int r = 0; r < rows && r < wire::kScreenMaxRows; ++r) {
    const wire::Cell* cells = screen.RowCells(r);
    wire::Cell* held = &shown_.At(r, 0);
    if (!full_ && std::equal(cells, cells + kColumns, held)) continue;
    DrawRow(cells, mono, r);
    std::copy(cells, cells + kColumns, held);
  }

  if (visibility != cursor_visibility_) {
    curs_set(visibility);
    cursor_visibility_ = visibility;
  }
  wmove(stdscr, std::min(screen.CursorRow(), rows - 1), screen.CursorCol());
  wnoutrefresh(stdscr);
  full_ = false;
  return true;
}

void CellPainter::HandOver() {
  if (!direct_drawn_) return;
  direct_drawn_ = false;
  mvcur(-1, -1, cursor_row_, cursor_col_);
  clearok(curscr, TRUE);
}

void CellPainter::PrepareDirect() {
  const char* sgr0 = CapString("sgr0");
  direct_.cup = CapString("cup");
  direct_.setaf = CapString("setaf");
  direct_.setab = CapString("setab");
  if (sgr0 == nullptr || direct_.cup == nullptr) return;
  if (colours_ != ColourMode::kNone && (direct_.setaf == nullptr || direct_.setab == nullptr))
    return;
  direct_.attrs_off = WithoutPadding(sgr0);
  direct_.normal = direct_.attrs_off;
  if (colours_ != ColourMode::kNone) direct_.normal += WithoutPadding(CapString("op"));
  direct_.bold = WithoutPadding(CapString("bold"));
  direct_.blink = WithoutPadding(CapString("blink"));
  direct_.underline = WithoutPadding(CapString("smul"));
  direct_.reverse = WithoutPadding(CapString("rev"));
  direct_.clear = WithoutPadding(CapString("clear"));
  direct_.wraps_at_corner = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
  direct_.usable = true;
}

const std::string& CellPainter::ColourString(short pair) {
  const auto i = static_cast<std::size_t>(pair);
  if (!direct_.colour_known[i]) {
    direct_.colour_known[i] = true;
    short fg = 0, bg = 0;
    if (pair_content(pair, &fg, &bg) == OK) {
      direct_.colours[i] = WithoutPadding(tiparm(direct_.setaf, fg));
      direct_.colours[i] += WithoutPadding(tiparm(direct_.setab, bg));
    }
  }
  return direct_.colours[i];
}

const std::string& CellPainter::MoveString(int row, int col) {
  const auto i = static_cast<std::size_t>(row) * kColumns + static_cast<std::size_t>(col);
  if (direct_.moves.size() <= i) direct_.moves.resize(i + 1);
  std::string& move = direct_.moves[i];
  if (move.empty()) move = WithoutPadding(tiparm(direct_.cup, row, col));
  return move;
}

// Each changed row from its first changed cell to its last (every cell of a full frame, after
// a clear in the screen's blank colours), then the cursor. False when the frame needs curses:
// no direct strings, or the corner cell that would scroll the terminal.
bool CellPainter::PaintDirect(const wire::TextScreen& screen, int rows, bool monochrome,
                              int visibility) {
  if (!direct_.usable || (full_ && direct_.clear.empty())) return false;
  struct Span {
    int row, first, last;
  };
  Span spans[wire::kScreenMaxRows];
  int count = 0;
  for (int r = 0; r < rows && r < wire::kScreenMaxRows; ++r) {
    // The door's terminal is the one painter of its screen and the one to clear its marks.
    if (!full_ && !screen.RowDirty(r)) continue;
    const wire::Cell* cells = screen.RowCells(r);
    const wire::Cell* held = &shown_.At(r, 0);
    int first = 0, last = kColumns - 1;
    while (!full_ && first <= last && cells[first] == held[first]) ++first;
    while (!full_ && last >= first && cells[last] == held[last]) --last;
    if (first > last) continue;
    if (direct_.wraps_at_corner && r == LINES - 1 && last == COLS - 1) return false;
    spans[count++] = {r, first, last};
  }

  static std::string out;
  out.clear();
  if (full_) {
    out += direct_.normal;
    if (colours_ != ColourMode::kNone) out += ColourString(BlankPair());
    out += direct_.clear;
  }
  int at_row = -1, at_col = -1;  // unknown
  attr_t cur_attrs = 0;
  short cur_pair = -1;  // unknown: the first cell sets everything
  for (int s = 0; s < count; ++s) {
    const auto [row, first, last] = spans[s];
    if (row != at_row || first != at_col) out += MoveString(row, first);
    const wire::Cell* cells = screen.RowCells(row);
    for (int col = first; col <= last; ++col) {
      const wire::Cell& cell = cells[col];
      const Look look = LookOf(cell.attr, monochrome);
      if (cur_pair < 0 || look.attrs != cur_attrs) {
        out += direct_.attrs_off;
        if (look.attrs & A_BOLD) out += direct_.bold;
        if (look.attrs & A_BLINK) out += direct_.blink;
        if (look.attrs & A_UNDERLINE) out += direct_.underline;
        if (look.attrs & A_REVERSE) out += direct_.reverse;
        if (colours_ != ColourMode::kNone) out += ColourString(look.pair);
      } else if (look.pair != cur_pair && colours_ != ColourMode::kNone) {
        out += ColourString(look.pair);
      }
      cur_attrs = look.attrs;
      cur_pair = look.pair;
      AppendUtf8(out, look.blank ? U' ' : Cp437ToUnicode(cell.ch));
      shown_.At(row, col) = cell;
    }
    at_row = row;
    // Past the last column the cursor's place depends on the terminal.
    at_col = last + 1 < COLS ? last + 1 : -1;
  }
  const int row = std::min(screen.CursorRow(), rows - 1), col = screen.CursorCol();
  if (count > 0 || full_) out += direct_.normal;
  if (row != at_row || col != at_col || count == 0) out += MoveString(row, col);
  // What curses still holds (the alternate screen and modes at the start, a child program's
  // return) goes out before the first direct frame after it.
  if (!direct_drawn_) doupdate();
  WriteAll(out);
  if (visibility != cursor_visibility_) {
    curs_set(visibility);
    cursor_visibility_ = visibility;
  }
  shown_.rows = rows;
  shown_.monochrome = monochrome;
  direct_drawn_ = true;
  cursor_row_ = row;
  cursor_col_ = col;
  return true;
}

}  // namespace torvex::host
