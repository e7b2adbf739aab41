// SPDX-License-Identifier: MIT
// Draws a PC text screen on the curses screen in use: CP437 glyphs as Unicode, the 16 PC colours
// (or 8 with bold, or none), blink, the MDA's attributes, the cursor and its shape; only the rows
// that differ from what it drew last. A terminal smaller than the
// picture gets a notice in its place. The door's own terminal and the attach viewer both draw
// through it, so a node looks the same in either. Started direct, it writes the changed cells of
// a frame to the terminal itself with the terminal description's strings, expanded once (curses'
// doupdate spends tens of thousands of instructions on the few cells of a key's echo, parsing a
// parameterised string again for each colour change and move); curses then draws only where a
// frame needs it.
#pragma once

#include <string>
#include <vector>

#include "platform/wire/screen_cells.h"
#include "platform/wire/text_screen.h"

namespace torvex::host {

// Before curses starts: ncursesw needs a UTF-8 character type to write the glyphs; only LC_CTYPE
// changes, so number formatting stays as the C library's default.
void ChooseUtf8Locale();
// A string of the terminal description curses has loaded, or nullptr when it has none.
const char* CapString(const char* name);

class CellPainter {
 public:
  // After curses has started on the screen: the colour pairs the terminal can show.
  void Start(bool direct = false);
  // Before curses writes to the terminal by itself (endwin): after direct frames it learns where
  // the cursor is, and its next refresh repaints the whole screen.
  void HandOver();
  // The next Paint draws everything (after a resize, a child program, a cleared screen).
  void Invalidate() { full_ = true, cursor_visibility_ = -1; }
  // Draws into stdscr's rows 0..rows-1 (or, direct, onto the terminal) and leaves the cursor
  // where the PC's is; the caller calls doupdate(). False when the terminal is too small and
  // the notice shows instead.
  bool Paint(const wire::TextScreen& screen);
  // The last Paint wrote to the terminal itself: there is nothing for doupdate(). Direct
  // frames take the screen's changed-row marks as the rows to look at, so the painter of a
  // screen started direct must be the one that clears them.
  bool DrewDirect() const { return drew_direct_; }

 private:
  enum class ColourMode { kSixteen, kEightBold, kNone };
  struct Look;
  Look LookOf(std::uint8_t attr, bool monochrome) const;
  short BlankPair() const;
  short ReadyPair(short pair) const;
  void PrepareDirect();
  const std::string& ColourString(short pair);
  const std::string& MoveString(int row, int col);
  bool PaintDirect(const wire::TextScreen& screen, int rows, bool monochrome, int visibility);
  void DrawRow(const wire::Cell* cells, bool monochrome, int row);
  void ShowNotice(int rows);

  ColourMode colours_ = ColourMode::kNone;
  bool full_ = true;
  bool notice_shown_ = false;
  int cursor_visibility_ = -1;
  wire::ScreenCells shown_;  // what the terminal shows (stdscr too, unless direct_drawn_)
  // Whether each colour pair has been given its colours: a pair is set up when a cell first
  // uses it, not all 128 at the start, where each costs curses thousands of instructions before
  // the door's first byte.
  mutable bool pair_ready_[256] = {};

  struct DirectStrings {
    bool usable = false;
    std::string normal;  // attributes off and the terminal's own colours: what curses leaves
    std::string attrs_off, bold, blink, underline, reverse, clear;
    std::string colours[256];  // by pair, filled on first use
    bool colour_known[256] = {};
    std::vector<std::string> moves;  // cursor addresses by cell, filled on first use
    const char* cup = nullptr;
    const char* setaf = nullptr;
    const char* setab = nullptr;
    bool wraps_at_corner = false;  // writing the last cell of the last line scrolls
  };
  DirectStrings direct_;
  // A direct frame leaves curses' idea of the cursor and of the screen behind.
  bool direct_drawn_ = false;
  bool drew_direct_ = false;
  int cursor_row_ = 0, cursor_col_ = 0;  // where the last direct frame left the cursor
};

}  // namespace torvex::host
