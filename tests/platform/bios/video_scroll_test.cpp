// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "platform/bios/video.h"

namespace torvex::bios {
namespace {

// Every cell distinct: the character says the column, the attribute the row.
void Fill(Video& v) {
  // The screen is walked by its own row count rather than a fixed 25, so each visible row has
  // known contents before a scroll.
  for (int r = 0; r < v.Rows(); ++r)
    for (int c = 0; c < kColumns; ++c)
      v.Poke(r, c, Cell{static_cast<std::uint8_t>('0' + c % 64), static_cast<std::uint8_t>(r)});
  // The marks left by the fill are dropped, so the rows reported afterwards come from the scroll
  // alone.
  v.ClearDirty();
}

// Each marked row adds its 0-based number and a space: rows 3 and 4 give "3 4 ", no row gives "".
// Expected strings therefore need the trailing space.
std::string DirtyRows(const Video& v) {
  std::string rows;
  for (int r = 0; r < v.Rows(); ++r)
    if (v.RowDirty(r)) rows += std::to_string(r) + " ";
  return rows;
}

// The corners are 0-based and inclusive, and may lie beyond the screen. The dirty string is in the
// form DirtyRows builds.
struct ScrollCase {
  bool up;
  int lines, top, left, bottom, right;
  std::string dirty;
};

// A readable name for a case, where the test's name and listings would show its bytes.
std::string CaseName(const ScrollCase& k) {
  return std::string(k.up ? "Up" : "Down") + std::to_string(k.lines) + "Rows" +
         std::to_string(k.top) + "To" + std::to_string(k.bottom) + "Cols" + std::to_string(k.left) +
         "To" + std::to_string(k.right);
}
void PrintTo(const ScrollCase& k, std::ostream* os) {
  *os << CaseName(k);
}

class VideoScrollTest : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(VideoScrollTest, MovesTheRectangleOnlyAndMarksTheRowsItChanged) {
  const ScrollCase& k = GetParam();
  Video v;
  Fill(v);
  // The expected cells are read from this copy, because the scroll overwrites its own source rows
  // in v.
  Video before = v;
  if (k.up)
    v.ScrollUp(k.lines, 0x1F, k.top, k.left, k.bottom, k.right);
  else
    v.ScrollDown(k.lines, 0x1F, k.top, k.left, k.bottom, k.right);

  // A rectangle reaching off the screen is cut to it: on 25 rows, bottom 40 becomes 24 and right
  // 200 becomes 79.
  int bottom = std::min(k.bottom, v.Rows() - 1), right = std::min(k.right, kColumns - 1);
  int height = bottom - k.top + 1;
  // With 0 or 9 lines on rows 3 to 4, n becomes 2, so no source row falls inside the rectangle and
  // all of it is blanked.
  int n = (k.lines <= 0 || k.lines > height) ? height : k.lines;
  for (int r = 0; r < v.Rows(); ++r) {
    for (int c = 0; c < kColumns; ++c) {
      Cell want = before.At(r, c);
      if (r >= k.top && r <= bottom && c >= k.left && c <= right) {
        // Going up 1 in rows 2 to 5, row 4 takes row 5, while row 5 looks to row 6, outside the
        // rectangle, and becomes a blank in 1Fh.
        int from = k.up ? r + n : r - n;
        want = (from >= k.top && from <= bottom) ? before.At(from, c) : Cell{' ', 0x1F};
      }
      ASSERT_EQ(v.At(r, c), want) << "row " << r << " column " << c;
    }
  }
  EXPECT_EQ(DirtyRows(v), k.dirty);
}

INSTANTIATE_TEST_SUITE_P(
    Rectangles, VideoScrollTest,
    ::testing::Values(ScrollCase{true, 1, 2, 10, 5, 20, "2 3 4 5 "},
                      ScrollCase{true, 2, 0, 0, 24, 79,
                                 "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 "
                                 "17 18 19 20 21 22 23 24 "},
                      ScrollCase{true, 0, 3, 0, 4, 79, "3 4 "},  // 0 lines clears
                      ScrollCase{true, 9, 3, 5, 4, 6, "3 4 "},   // more lines than rows
                      ScrollCase{true, 1, 20, 70, 40, 200, "20 21 22 23 24 "},  // clamped
                      ScrollCase{false, 1, 2, 10, 5, 20, "2 3 4 5 "},
                      ScrollCase{false, 3, 22, 0, 24, 79, "22 23 24 "},
                      ScrollCase{true, 1, 5, 3, 4, 9, ""}),  // empty rectangle
    [](const ::testing::TestParamInfo<ScrollCase>& info) { return CaseName(info.param); });

TEST(VideoScroll, AScrollThatChangesNothingMarksNoRow) {
  Video v;
  v.ClearDirty();  // a fresh screen is blank in attribute 07h
  // Blank rows move onto blank rows and the new one comes in blank in the same attribute, so a row
  // counts as changed by its contents, not by being scrolled over.
  v.ScrollUp(1, 0x07, 0, 0, 24, 79);
  v.ScrollDown(1, 0x07, 0, 0, 24, 79);
  EXPECT_EQ(DirtyRows(v), "");
}

}  // namespace
}  // namespace torvex::bios
