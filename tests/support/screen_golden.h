// SPDX-License-Identifier: MIT
// The local screen in a small readable form for golden tests: each row as its text, and its
// attributes as runs, so a test of the screen reads like the screen.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace torvex::testing {

// Row (1-based) as text with trailing blanks cut; bytes outside 20h..7Eh are shown as {HH}.
std::string RowText(int row);
// Rows first..last (1-based), each as RowText, one per line.
std::string RowsText(int first, int last);
// The attributes of a row as runs of "AA:count", for example "70:7 74:30 70:43".
std::string RowAttrs(int row);
// The attribute of one cell (1-based column and row).
int AttrAt(int column, int row);
// "col,row" of the BIOS cursor, 1-based screen coordinates.
std::string CursorAt();
// All of the video memory, whatever the mode's rows, as RowText and RowAttrs per row, then the
// rows marked changed and the cursor: for tests that draw the same thing two ways.
std::string WholeVideo();

// Tests of what is drawn: every module at its start before and after each.
class ScreenFixture : public ::testing::Test {
 protected:
  void SetUp() override { ResetAll(); }
  void TearDown() override { ResetAll(); }
  static void ResetAll();
};

}  // namespace torvex::testing
