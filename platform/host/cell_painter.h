// SPDX-License-Identifier: MIT
// Draws a PC text screen on the curses screen in use: CP437 glyphs as Unicode, the 16 PC colours
// (or 8 with bold, or none), blink, the MDA's attributes, the cursor and its shape; only the rows
// that differ from what it drew last. A terminal smaller than the
// picture gets a notice in its place. The door's own terminal and the attach viewer both draw
// through it, so a node looks the same in either.
#pragma once

#include "platform/wire/screen_cells.h"
#include "platform/wire/text_screen.h"

namespace torvex::host {

class CellPainter {
 public:
  // After curses has started on the screen: the colour pairs the terminal can show.
  void Start();
  // The next Paint draws everything (after a resize, a child program, a cleared screen).
  void Invalidate() { full_ = true, cursor_visibility_ = -1; }
  // Draws into stdscr's rows 0..rows-1 and leaves the cursor where the PC's is; the caller
  // calls doupdate(). False when the terminal is too small and the notice shows instead.
  bool Paint(const wire::TextScreen& screen);

 private:
  enum class ColourMode { kSixteen, kEightBold, kNone };
  struct Look;
  Look LookOf(std::uint8_t attr, bool monochrome) const;
  short BlankPair() const;
  void DrawRow(const wire::Cell* cells, bool monochrome, int row);
  void ShowNotice(int rows);

  ColourMode colours_ = ColourMode::kNone;
  bool full_ = true;
  bool notice_shown_ = false;
  int cursor_visibility_ = -1;
  wire::ScreenCells shown_;  // what stdscr holds
};

}  // namespace torvex::host
