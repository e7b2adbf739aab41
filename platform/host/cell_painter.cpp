// SPDX-License-Identifier: MIT
#include "platform/host/cell_painter.h"

#include <algorithm>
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

}  // namespace

struct CellPainter::Look {
  attr_t attrs = A_NORMAL;
  short pair = 0;
  bool blank = false;  // draw a blank instead of the glyph
};

void CellPainter::Start() {
  colours_ = ColourMode::kNone;
  full_ = true;
  notice_shown_ = false;
  cursor_visibility_ = -1;
  if (!has_colors() || start_color() == ERR) return;
  if (COLORS >= 16 && COLOR_PAIRS >= 129) {
    colours_ = ColourMode::kSixteen;
    for (int fg = 0; fg < 16; ++fg)
      for (int bg = 0; bg < 8; ++bg)
        init_pair(static_cast<short>(1 + fg * 8 + bg),
                  static_cast<short>(kCursesColour[fg & 7] + (fg & 8)), kCursesColour[bg]);
  } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
    // Pair 0 is the terminal's default: black on black, which shows nothing, is drawn as a
    // blank in pair 56 (grey on black). Dark grey on black, which shows, is bold black on
    // black and needs a pair of its own: it takes the slot of magenta on magenta.
    colours_ = ColourMode::kEightBold;
    for (int fg = 0; fg < 8; ++fg)
      for (int bg = 0; bg < 8; ++bg)
        if (fg * 8 + bg != 0)
          init_pair(static_cast<short>(fg * 8 + bg), kCursesColour[fg], kCursesColour[bg]);
    init_pair(kDarkGreyPair, COLOR_BLACK, COLOR_BLACK);
  }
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
  return look;
}

short CellPainter::BlankPair() const {
  switch (colours_) {
    case ColourMode::kSixteen:
      return 1 + 7 * 8;
    case ColourMode::kEightBold:
      return 56;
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

  if (COLS < kColumns || LINES < rows) {
    if (!notice_shown_ || full_) ShowNotice(rows);
    notice_shown_ = true;
    full_ = false;
    shown_.rows = rows;
    shown_.monochrome = mono;
    return false;
  }
  if (notice_shown_) full_ = true, notice_shown_ = false;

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

  // A PC cursor of a few scan lines is an underline; one that fills most of the cell a block.
  int visibility = screen.CursorHidden()                           ? 0
                   : screen.CursorStart() + 2 < screen.CursorEnd() ? 2
                                                                   : 1;
  if (visibility != cursor_visibility_) {
    curs_set(visibility);
    cursor_visibility_ = visibility;
  }
  wmove(stdscr, std::min(screen.CursorRow(), rows - 1), screen.CursorCol());
  wnoutrefresh(stdscr);
  full_ = false;
  return true;
}

}  // namespace torvex::host
