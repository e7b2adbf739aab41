// SPDX-License-Identifier: MIT
#include "platform/dos/crt.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/bios/speaker.h"
#include "platform/bios/video.h"
#include "support/screen_golden.h"

namespace torvex::dos {
namespace {

using testing::CursorAt;
using testing::RowAttrs;
using testing::RowsText;
using testing::RowText;
using testing::WholeVideo;

// The screen and the CRT variables such as TextAttr, LastMode and DirectVideo are global to the
// process. Both are put back before and after each test, so a mode, window or attribute set by one
// test does not reach the next.
class CrtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bios::ResetVideo();
    ResetCrt();
  }
  void TearDown() override {
    bios::ResetVideo();
    ResetCrt();
  }
};

TEST_F(CrtTest, InitTakesModeAndAttributeUnderTheCursor) {
  // SetCursorPos takes a 0-based row and column, while CursorAt gives the 1-based column first:
  // (4, 9) reads back as "10,5".
  bios::Screen().SetCursorPos(4, 9);
  bios::Screen().Poke(4, 9, bios::Cell{'x', 0x1E});
  // The 8x8 font has to be loaded before CrtInit, which takes its 50-row window and LastMode from
  // the screen as it finds it.
  bios::Screen().LoadFont8x8();
  CrtInit();
  EXPECT_EQ(TextAttr, 0x1E);
  EXPECT_EQ(LastMode, kCO80 + kFont8x8);
  EXPECT_EQ(CurrentWindow(), (TextWindow{1, 1, 80, 50}));
  EXPECT_EQ(CursorAt(), "10,5");  // the cursor is left where the shell had it

  // An attribute different from the one found at start shows that TextMode goes back to the
  // remembered 1Eh and does not keep the current value.
  TextAttr = 0x4F;
  TextMode(kCO80);  // back to 25 lines and the attribute found at start
  EXPECT_EQ(TextAttr, 0x1E);
  EXPECT_EQ(LastMode, kCO80);
  EXPECT_EQ(CurrentWindow(), (TextWindow{1, 1, 80, 25}));
}

TEST_F(CrtTest, WindowIsIgnoredWhenImpossibleAndHomesTheCursor) {
  Window(1, 3, 80, 25);
  EXPECT_EQ(CursorAt(), "1,3");
  // Each window breaks one rule: left below 1, top under bottom, right past column 80, bottom past
  // row 25, left past right. The window set before must survive all five.
  for (TextWindow w : {TextWindow{0, 1, 80, 25}, TextWindow{1, 5, 80, 4}, TextWindow{1, 1, 81, 25},
                       TextWindow{1, 1, 80, 26}, TextWindow{10, 1, 9, 25}}) {
    Window(w.left, w.top, w.right, w.bottom);
    EXPECT_EQ(CurrentWindow(), (TextWindow{1, 3, 80, 25}));
  }
}

TEST_F(CrtTest, GotoXYIsWindowRelativeAndRefusesPositionsOutside) {
  Window(11, 5, 30, 8);
  // The window is 20 columns by 4 rows, so (20, 4) is its last cell: 11 + 20 - 1 = 30 and 5 + 4 -
  // 1 = 8 on the screen.
  EXPECT_TRUE(GotoXY(20, 4));
  EXPECT_EQ(CursorAt(), "30,8");
  EXPECT_EQ(WhereX(), 20);
  EXPECT_EQ(WhereY(), 4);
  // One column too far, one row too far and a zero are refused, and the cursor stays where the
  // last good call put it.
  EXPECT_FALSE(GotoXY(21, 1));
  EXPECT_FALSE(GotoXY(1, 5));
  EXPECT_FALSE(GotoXY(0, 1));
  EXPECT_EQ(CursorAt(), "30,8");
  bios::Screen().SetCursorPos(0, 0);  // above and left of the window
  // WhereX and WhereY are not clamped to the window: screen column 1 less window left 11 plus 1 is
  // -9, and 1 - 5 + 1 is -3.
  EXPECT_EQ(WhereX(), -9);
  EXPECT_EQ(WhereY(), -3);
}

TEST_F(CrtTest, WriterWrapsAndScrollsOnlyTheWindow) {
  // Ten rows of 40 dots surround the window, so a write or scroll that strays outside it shows as
  // missing or moved dots.
  for (int r = 1; r <= 10; ++r) {
    bios::Screen().SetCursorPos(r - 1, 0);
    for (int i = 0; i < 40; ++i) WriteChar('.');
  }
  Window(11, 5, 15, 6);  // five columns, two rows
  TextAttr = 0x1F;
  // "abcde" fills the first row and "fghij" the second. The wrap after that scrolls the window, so
  // "abcde" is lost and "klm" lands on the new bottom row.
  WriteText("abcdefghijklm");
  EXPECT_EQ(RowsText(4, 7),
            "........................................\n"
            "..........fghij.........................\n"
            "..........klm  .........................\n"
            "........................................\n");
  EXPECT_EQ(CursorAt(), "14,6");
  // Attributes are listed as runs of value and length: 10 columns left of the window, its 5
  // columns, then the other 65 of the row.
  EXPECT_EQ(RowAttrs(6), "07:10 1F:5 07:65");  // the new row is blank in the attribute
}

TEST_F(CrtTest, ControlCharacters) {
  Window(5, 1, 80, 25);
  GotoXY(3, 2);
  // GotoXY(3, 2) is screen column 7. The carriage return goes back to column 5, the window's left
  // edge, and not to column 1.
  WriteText("ab\r");
  EXPECT_EQ(CursorAt(), "5,2");
  WriteChar(8);  // never past the window's left edge
  EXPECT_EQ(CursorAt(), "5,2");
  WriteText("xy\b");
  EXPECT_EQ(CursorAt(), "6,2");
  // A line feed moves down and keeps the column; only a carriage return goes to the left edge.
  WriteChar(10);
  EXPECT_EQ(CursorAt(), "6,3");
  // Rings are compared as a difference, so those counted before this point do not matter.
  int bells = bios::BellCount();
  WriteChar(7);
  EXPECT_EQ(bios::BellCount(), bells + 1);
  EXPECT_EQ(CursorAt(), "6,3");
  WriteChar(0x01);  // any other byte is a glyph
  EXPECT_EQ(RowText(3), "     {01}");
}

TEST_F(CrtTest, WriterStartsFromTheBiosCursorEvenOutsideTheWindow) {
  Window(1, 3, 80, 25);
  bios::Screen().SetCursorPos(0, 77);
  // From 0-based column 77 three letters fit on the row; "d" goes to row 2, still above the
  // window's top row 3.
  WriteText("abcd");  // wraps to the window's left edge on the next row, not into the window
  EXPECT_EQ(
      RowsText(1, 3),
      "                                                                             abc\nd\n\n");
  EXPECT_EQ(CursorAt(), "2,2");
}

TEST_F(CrtTest, LineFeedAtTheBottomScrollsInTheCurrentAttribute) {
  Window(1, 3, 80, 25);
  // The window's 23rd row is screen row 25, so the line feed after "x" has to scroll and carries
  // it up to row 24.
  GotoXY(1, 23);
  TextAttr = 0x1F;
  WriteText("x\r\n");
  EXPECT_EQ(RowText(24), "x");
  EXPECT_EQ(RowAttrs(25), "1F:80");
  EXPECT_EQ(CursorAt(), "1,25");
}

TEST_F(CrtTest, ClearsUseTheAttribute) {
  WriteText("hello world");
  GotoXY(6, 1);
  TextAttr = 0x20;
  // Clearing starts at the cursor's own column: the 5 columns of "hello" keep 07h, the other 75
  // take 20h, and the cursor does not move.
  ClrEol();
  EXPECT_EQ(RowText(1), "hello");
  EXPECT_EQ(RowAttrs(1), "07:5 20:75");
  EXPECT_EQ(CursorAt(), "6,1");
  Window(1, 2, 80, 3);
  // Only rows 2 and 3 are in the window, so row 4 keeps 07h, and the cursor goes to the window's
  // corner, not the screen's.
  ClrScr();
  EXPECT_EQ(RowAttrs(2), "20:80");
  EXPECT_EQ(RowAttrs(4), "07:80");
  EXPECT_EQ(CursorAt(), "1,2");
}

TEST_F(CrtTest, ColoursFollowThePcAttribute) {
  TextAttr = 0x00;
  TextColor(0x8A);     // above 15: the low four bits, blinking
  TextBackground(15);  // only the low three bits count
  // The colour gives 0Ah plus the blink bit 80h, the background 15 & 7 = 7 gives 70h: together
  // FAh. A colour below 16 then clears the blink bit, giving 74h.
  EXPECT_EQ(TextAttr, 0xFA);
  TextColor(0x04);
  EXPECT_EQ(TextAttr, 0x74);
  TextBackground(1);
  EXPECT_EQ(TextAttr, 0x14);
}

TEST_F(CrtTest, BiosWritesGiveTheSameScreen) {
  // The text is longer than the 10-column, 3-row window, so wrapping, scrolling and a backspace
  // all take part in the comparison.
  auto draw = [] {
    Window(3, 2, 12, 4);
    TextAttr = 0x2E;
    WriteText("The quick brown fox jumps over the lazy dog\r\n\bok");
  };
  draw();
  std::string direct = RowsText(1, 5) + RowAttrs(2) + CursorAt();
  bios::ResetVideo();
  ResetCrt();
  // This has to follow ResetCrt, so that the second drawing really goes by way of the BIOS with
  // nothing resetting the choice.
  DirectVideo = false;
  draw();
  EXPECT_EQ(RowsText(1, 5) + RowAttrs(2) + CursorAt(), direct);
}

// WriteText against the same bytes one WriteChar at a time, from a screen whose rows each hold
// one letter in 07h (so that writing the same letters again changes nothing), with the changed
// rows forgotten: every cell of the memory, the changed rows and the cursor must agree.
struct TextCase {
  const char* name;
  TextWindow window;
  // The position may lie outside the window or even below the mode's visible rows; Prepare sets it
  // without going through GotoXY.
  int row, col;  // 0-based screen position of the cursor before the write
  std::string text;
  // False sends the writes through the BIOS. The defaults give a direct write in the backdrop's
  // own attribute on 25 rows.
  bool direct = true;
  std::uint8_t attr = 0x07;
  bool font8x8 = false;
};

// The string holds a zero byte and every control character, so it is built byte by byte; the
// counter is an int because it must reach 256 to stop.
std::string AllBytes() {
  std::string s;
  for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

// Each line is one letter repeated, then CR LF. A width of 79 stays short of the wrap on 80
// columns, while 85 there, or 30 in a 21-column window, wraps inside each line.
std::string Lines(int n, int width) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += std::string(static_cast<std::size_t>(width), 'A' + i % 26) + "\r\n";
  return s;
}

// The cases sit on either side of an edge: from column 75 five cells are left, so four, five and
// eight letters stop before it, on it and past it.
const TextCase kTextCases[] = {
    {"WithinTheRow", {1, 1, 80, 25}, 2, 5, "Hello"},
    {"EndsOneBeforeTheRightEdge", {1, 1, 80, 25}, 0, 75, "abcd"},
    {"EndsAtTheRightEdge", {1, 1, 80, 25}, 0, 75, "abcde"},
    {"PastTheRightEdge", {1, 1, 80, 25}, 0, 75, "abcdefgh"},
    {"FillsTheBottomRowAndScrolls", {1, 1, 80, 25}, 24, 0, std::string(80, '#')},
    {"NarrowWindowWrapsAndScrolls", {11, 5, 15, 6}, 4, 10, "abcdefghijklmnopq"},
    {"NarrowWindowExactlyFilled", {11, 5, 15, 6}, 4, 10, "abcde"},
    {"CursorRightOfTheWindow", {1, 1, 40, 25}, 3, 60, "xyz"},
    {"CursorLeftOfTheWindow", {20, 1, 40, 25}, 3, 5, "left of the window and on into it"},
    {"CursorBelowTheWindow", {1, 1, 80, 10}, 15, 70, "below the window, then a wrap"},
    {"CursorBelowTheModesRows", {1, 1, 80, 25}, 30, 0, "hidden memory"},
    {"CursorBelowTheModesRowsThroughTheBios", {1, 1, 80, 25}, 30, 0, "hidden memory", false},
    {"ControlsInsideARun", {5, 1, 60, 25}, 6, 10, "ab\rcd\bx\ny\a z\r\n\b\b."},
    {"SameLettersChangeNothing", {1, 1, 80, 25}, 0, 0, "aaaaaaaaaa"},
    {"SameLettersInAnotherAttribute", {1, 1, 80, 25}, 0, 0, "aaaaaaaaaa", true, 0x1F},
    {"EveryByte", {3, 2, 70, 20}, 10, 40, AllBytes() + AllBytes()},
    {"EveryByteThroughTheBios", {3, 2, 70, 20}, 10, 40, AllBytes(), false, 0x4E},
    {"LinesScrollTheWindow", {1, 3, 80, 25}, 20, 0, Lines(12, 79), true, 0x1E},
    {"LinesScrollTheWindowThroughTheBios", {1, 3, 80, 25}, 20, 0, Lines(12, 79), false},
    {"LinesWrapInANarrowWindow", {30, 10, 50, 14}, 9, 29, Lines(9, 30), true, 0x2F},
    {"FiftyRows", {1, 1, 80, 50}, 48, 70, Lines(4, 85), true, 0x70, true},
};

void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name;
}

class TextCases : public CrtTest, public ::testing::WithParamInterface<TextCase> {
 protected:
  // The order matters. CrtInit takes its attribute from the screen and Window homes the cursor, so
  // the cursor, the cleared marks and TextAttr are set after them.
  static void Prepare(const TextCase& c) {
    bios::ResetVideo();
    ResetCrt();
    if (c.font8x8) {
      // Without the font and a new CrtInit the screen has 25 rows, and a window down to row 50
      // would be ignored.
      bios::Screen().LoadFont8x8();
      CrtInit();
    }
    // Rows below the visible ones are filled too, since some cases write there. Neighbouring rows
    // differ by a letter, so a row scrolled wrongly shows.
    for (int r = 0; r < bios::kMaxRows; ++r)
      for (int col = 0; col < bios::kColumns; ++col)
        bios::Screen().Poke(r, col, bios::Cell{static_cast<std::uint8_t>('a' + r % 26), 0x07});
    Window(c.window.left, c.window.top, c.window.right, c.window.bottom);
    bios::Screen().SetCursorPos(c.row, c.col);
    bios::Screen().ClearDirty();
    DirectVideo = c.direct;
    TextAttr = c.attr;
  }
};

TEST_P(TextCases, WriteTextDrawsWhatWriteCharDraws) {
  const TextCase& c = GetParam();
  Prepare(c);
  int bells = bios::BellCount();
  // The cast keeps bytes from 80h up positive where char is signed.
  for (char ch : c.text) WriteChar(static_cast<std::uint8_t>(ch));
  std::string one_by_one = WholeVideo();
  int one_by_one_bells = bios::BellCount() - bells;

  // The second pass must start from exactly the same screen, window, cursor and attribute, or the
  // two pictures could not be compared.
  Prepare(c);
  bells = bios::BellCount();
  WriteText(c.text);
  EXPECT_EQ(WholeVideo(), one_by_one);
  EXPECT_EQ(bios::BellCount() - bells, one_by_one_bells);
}

INSTANTIATE_TEST_SUITE_P(Table, TextCases, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CrtTest, StandardOutputReachesScreenAndStandardError) {
  ::testing::internal::CaptureStderr();
  // Standard error gets the line end without its carriage return, while on the screen the CR LF
  // pair brings the cursor to the start of row 2.
  WriteStandardOutput("No carrier...\r\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "No carrier...\n");
  EXPECT_EQ(RowText(1), "No carrier...");
  EXPECT_EQ(CursorAt(), "1,2");
}

}  // namespace
}  // namespace torvex::dos
