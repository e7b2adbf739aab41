// SPDX-License-Identifier: MIT
#include "kit/output/local_screen.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "kit/console/screen_lines.h"
#include "kit/console/status_bar.h"
#include "kit/session/session.h"
#include "platform/bios/speaker.h"
#include "platform/bios/video.h"
#include "platform/dos/crt.h"
#include "support/screen_golden.h"

namespace torvex {
namespace {

namespace crt = torvex::dos;
using testing::AttrAt;
using testing::CursorAt;
using testing::RowAttrs;
using testing::RowsText;
using testing::RowText;
using testing::WholeVideo;

class LocalScreenTest : public testing::ScreenFixture {
 protected:
  // Rows 1..6 hold twenty a's, b's, ... f's; the cursor is at column 5, row 3.
  static void Prefill() {
    // Poke counts rows and columns from 0, GotoXY counts from 1 and takes the column first. With
    // the cursor at column 5, four letters of row 3 stand before it.
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 20; ++c)
        bios::Screen().Poke(r, c, bios::Cell{static_cast<std::uint8_t>('a' + r), 0x07});
    crt::GotoXY(5, 3);
  }
};

// Rows are listed with a line end each and without trailing blanks, so an erased row is a bare
// "\n". A form such as {1B} stands for one cell with that byte. The cursor is given as column,
// row, counted from 1.
struct InterpreterCase {
  const char* name;
  std::string input;
  std::string rows;  // rows 1..6 after the input
  std::string cursor;
  int attr = 0x07;
  int bells = 0;
};

const std::string kA = "aaaaaaaaaaaaaaaaaaaa\n";
const std::string kB = "bbbbbbbbbbbbbbbbbbbb\n";
const std::string kC = "cccccccccccccccccccc\n";
const std::string kRest = "dddddddddddddddddddd\neeeeeeeeeeeeeeeeeeee\nffffffffffffffffffff\n";
const std::string kUntouched = kA + kB + kC + kRest;
const std::string kEmpty = "\n\n\n\n\n\n";

// Keeps the escape byte in a literal of its own. A hex escape takes in every hex digit that
// follows, so "\x1b" written directly before a letter from a to f would become a different
// character.
std::string Esc(std::string s) {
  return "\x1b" + s;
}

// Six parameters are one too many: the ten bytes "[1;2;3;4;5" appear, the fifth separator is lost,
// and "6m" follows as text, twelve cells in all, so the cursor goes from 5 to 17. Moves differ at
// the edges: up and back stop at the edge, while down, forward and positioning past it are
// ignored. Large numbers must not wrap: 257 taken modulo 256 would be row 1. For colours, 1;31 on
// 07h gives red 4 plus intensity 8, 0Ch.
const InterpreterCase kCases[] = {
    {"PlainText", "XY", kA + kB + "ccccXYcccccccccccccc\n" + kRest, "7,3"},
    {"EscThenOtherByteShowsThatByte", Esc("x"), kA + kB + "ccccxccccccccccccccc\n" + kRest, "6,3"},
    {"EscEscShowsTheSecondEscAsGlyph", Esc("\x1b[A"), kA + kB + "cccc{1B}[Accccccccccccc\n" + kRest,
     "8,3"},
    {"CommandWithoutActionShowsItsBytes", Esc("[6n"), kA + kB + "cccc[6nccccccccccccc\n" + kRest,
     "8,3"},
    {"TwoSeparatorsShowTheBytes", Esc("[1;;2H"), kA + kB + "cccc[1;;2Hcccccccccc\n" + kRest,
     "11,3"},
    {"SixParametersShowTenBytesThenText", Esc("[1;2;3;4;5;6m"),
     kA + kB + "cccc[1;2;3;4;56mcccc\n" + kRest, "17,3"},
    {"FiveParametersAreAccepted", Esc("[1;2;3;4;5m"), kUntouched, "5,3", 0x8F},
    {"PrivateMarkersIgnored", Esc("[=5h") + Esc("[?7l"), kUntouched, "5,3"},
    {"FormFeedClearsTheWindow", "\f", kEmpty, "1,1"},
    {"BellSoundsAndShowsNothing", "\a", kUntouched, "5,3", 0x07, 1},
    {"UnknownCommandFormFeedStillClears", Esc("[5\f"), kEmpty, "1,1"},
    {"UnknownCommandBellStillSounds", Esc("[\a"), kA + kB + "cccc[ccccccccccccccc\n" + kRest, "6,3",
     0x07, 1},
    {"EscBellBeepsThroughTheWindow", Esc("\a"), kUntouched, "5,3", 0x07, 1},
    {"CarriageReturnAndBackspace", "\r\bZ\r", kA + kB + "Zccccccccccccccccccc\n" + kRest, "1,3"},

    {"EraseLineWithoutParameterErasesWholeRow", Esc("[K"), kA + kB + "\n" + kRest, "5,3"},
    {"EraseLineZeroToTheEnd", Esc("[0K"), kA + kB + "cccc\n" + kRest, "5,3"},
    {"EraseLineOneFromStartToCursor", Esc("[1K"), kA + kB + "     ccccccccccccccc\n" + kRest,
     "5,3"},
    {"EraseLineTwoWholeRow", Esc("[2K"), kA + kB + "\n" + kRest, "5,3"},
    {"EraseLineOtherValueNothing", Esc("[3K"), kUntouched, "5,3"},
    {"EraseLineUnusableNumberIsMissing", Esc("[99999K"), kA + kB + "\n" + kRest, "5,3"},
    {"EraseDisplayWithoutParameterClears", Esc("[J"), kEmpty, "1,1"},
    {"EraseDisplayTwoClears", Esc("[2J"), kEmpty, "1,1"},
    {"EraseDisplayZeroBelow", Esc("[0J"), kA + kB + "cccc\n\n\n\n", "5,3"},
    {"EraseDisplayOneAbove", Esc("[1J"), "\n\n     ccccccccccccccc\n" + kRest, "5,3"},
    {"EraseDisplayOneOnFirstRow", Esc("[H") + Esc("[3C") + Esc("[1J"),
     "    aaaaaaaaaaaaaaaa\n" + kB + kC + kRest, "4,1"},

    {"PositionRowThenColumn", Esc("[10;5H"), kUntouched, "5,10"},
    {"PositionWithF", Esc("[4;7f"), kUntouched, "7,4"},
    {"PositionDefaultsHome", Esc("[H"), kUntouched, "1,1"},
    {"PositionZeroCountsAsOne", Esc("[0;0H"), kUntouched, "1,1"},
    {"PositionMissingRow", Esc("[;5H"), kUntouched, "5,1"},
    {"PositionBelowWindowStays", Esc("[26;1H"), kUntouched, "5,3"},
    {"PositionPastRightEdgeStays", Esc("[1;81H"), kUntouched, "5,3"},
    {"PositionAbove255IsNotWrapped", Esc("[257;1H"), kUntouched, "5,3"},
    {"PositionUnusableNumberCountsAsOne", Esc("[99999;2H"), kUntouched, "2,1"},
    {"UpZeroIsOne", Esc("[0A"), kUntouched, "5,2"},
    {"UpWithoutParameter", Esc("[A"), kUntouched, "5,2"},
    {"UpClampsAtTop", Esc("[9A"), kUntouched, "5,1"},
    {"DownTwo", Esc("[2B"), kUntouched, "5,5"},
    {"DownPastBottomStays", Esc("[23B"), kUntouched, "5,3"},
    {"ForwardToLastColumn", Esc("[75C"), kUntouched, "80,3"},
    {"ForwardPastRightEdgeStays", Esc("[99C"), kUntouched, "5,3"},
    {"ForwardAbove255IsNotWrapped", Esc("[261C"), kUntouched, "5,3"},
    {"BackClampsAtLeft", Esc("[9D"), kUntouched, "1,3"},
    {"BackThree", Esc("[3D"), kUntouched, "2,3"},
    {"SixthDigitIsDropped", Esc("[0000002B"), kUntouched, "5,4"},
    {"SaveAndRestorePosition", Esc("[s") + Esc("[9;9H") + Esc("[u"), kUntouched, "5,3"},
    {"HAndLIgnored", Esc("[4h") + Esc("[4l"), kUntouched, "5,3"},

    {"IntensityAndRed", Esc("[1;31m"), kUntouched, "5,3", 0x0C},
    {"ResetAfterColour", Esc("[1;31m") + Esc("[0m"), kUntouched, "5,3", 0x07},
    {"EmptyMSetsIntensity", Esc("[m"), kUntouched, "5,3", 0x0F},
    {"EmptySecondParameterIsOne", Esc("[0;m"), kUntouched, "5,3", 0x0F},
    {"Hidden", Esc("[8m"), kUntouched, "5,3", 0x00},
    {"BlinkThenBackgroundKeepsBlink", Esc("[5;44m"), kUntouched, "5,3", 0x97},
    {"ReverseThenForegroundColoursTheBackground", Esc("[7m") + Esc("[31m"), kUntouched, "5,3",
     0x40},
    {"ReverseOff", Esc("[7m") + Esc("[31m") + Esc("[27m"), kUntouched, "5,3", 0x04},
    {"IntensityStaysThroughColourChanges", Esc("[1m") + Esc("[34m") + Esc("[32m"), kUntouched,
     "5,3", 0x0A},
    {"UnknownSgrValueNothing", Esc("[3;38;99m"), kUntouched, "5,3", 0x07},
};

// GoogleTest finds this overload by the argument's type and prints the case name in messages
// instead of the raw bytes of the struct.
void PrintTo(const InterpreterCase& c, std::ostream* os) {
  *os << c.name;
}

// Joins the screen fixture with the parameter interface, so TEST_P bodies can call both Prefill
// and GetParam.
class InterpreterCases : public LocalScreenTest,
                         public ::testing::WithParamInterface<InterpreterCase> {};

TEST_P(InterpreterCases, Screen) {
  const InterpreterCase& c = GetParam();
  Prefill();
  // BellCount is a running total, so the case is judged by the difference.
  int bells = bios::BellCount();
  LocalWrite(c.input);
  EXPECT_EQ(RowsText(1, 6), c.rows);
  EXPECT_EQ(CursorAt(), c.cursor);
  EXPECT_EQ(crt::TextAttr, c.attr);
  EXPECT_EQ(bios::BellCount() - bells, c.bells);
  // Whatever came before, the next byte is plain text again.
  bios::Screen().SetCursorPos(24, 0);
  LocalWrite("#");
  EXPECT_EQ(RowText(25), "#");
}

// The case names become test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, InterpreterCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A text in one write against the same bytes one write each, from the prefilled screen with the
// changed rows forgotten: the interpreter's state carries over between writes, so both must
// leave the same memory, changed rows, cursor, attribute and bells.
struct SplitCase {
  const char* name;
  std::string input;
  bool bar = false;
  bool direct = true;
};

// Each line starts with its own eight-digit number, so a lost or doubled row changes the picture.
// With the fixed text and 20 to 34 dots the lines are 74 to 88 characters long, so some fit in 80
// columns and others wrap.
std::string TextLines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += std::to_string(10000000 + i) + " The quick brown fox jumps over the lazy dog, " +
         std::string(static_cast<std::size_t>(20 + i % 15), '.') + "\r\n";
  return s;
}

// No expected picture is stored, since each input is compared with itself. That leaves room for
// awkward forms: leading zeros, six digits, an empty first parameter, a command cut off by a line
// end, and a sequence still open when the input ends.
const SplitCase kSplitCases[] = {
    {"TextLinesScroll", TextLines(30)},
    {"TextLinesScrollBelowTheBar", TextLines(30), true},
    {"TextLinesThroughTheBios", TextLines(30), false, false},
    {"LongLinesWrap", std::string(200, 'w') + "\r\n" + std::string(160, 'x') + "\n"},
    {"ColouredText", Esc("[1;33;44m") + "yellow" + Esc("[0m") + " plain " + Esc("[7m") +
                         "reverse\r\n" + Esc("[5;10H") + "here" + Esc("[2D") + Esc("[1K") + "\bX"},
    {"TextAroundMalformedSequences", "a" + Esc("x") + "b" + Esc("[1;;2H") + "c" + Esc("[6n") + "d" +
                                         Esc("\x1b[A") + "e" + Esc("[1;2;3;4;5;6m") + "f"},
    {"ControlsBetweenText", "one\atwo\fthree\r\nfour\b\b\x01five" + Esc("[5\f") + "six"},
    // Sequences the interpreter takes whole: every parameter form, and the ones it leaves to
    // be taken byte by byte right beside them.
    {"ColourArt", Esc("[1;33m") + "\xdb\xb1" + Esc("[0;36;45m") + "ab" + Esc("[;31m") + "c" +
                      Esc("[1;;2m") + "d" + Esc("[?7h") + Esc("[=1;0031m") + "e" + Esc("[2;3;4;5;") +
                      "f" + Esc("[123456;7H") + "g" + Esc("[m") + Esc("[40;37;1;5;7m") + "h" +
                      Esc("[1;32z") + "i" + Esc("[3") + "\r\n" + Esc("[1;34")},
    {"EraseThenText", "abc" + Esc("[K") + "def" + Esc("[0J") + "ghi" + Esc("[s") + Esc("[1;1H") +
                          "jkl" + Esc("[u") + "mno"},
};

void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << c.name;
}

class SplitCases : public LocalScreenTest, public ::testing::WithParamInterface<SplitCase> {
 protected:
  // What one drawing leaves behind; the bells are those of that drawing alone.
  struct Drawn {
    std::string video;
    int attr;
    int bells;
  };
  template <typename Write>
  static Drawn Draw(const SplitCase& c, Write write) {
    // The reset must come first, so that the second drawing doesn't start from what the first
    // left, such as an unfinished sequence. The write mode is set after it.
    ResetAll();
    Session.DirectScreenWrites = c.direct;
    // With the bar shown, the window starts at screen row 3. Prefill pokes screen rows and so
    // overwrites the bar's two rows, while its GotoXY counts in the window and lands on screen row
    // 5. Both drawings do the same, so the comparison holds.
    if (c.bar) ShowBarLines(" bar one", " bar two");
    Prefill();
    // Forgets the rows Prefill touched, so the changed rows compared later come from the write
    // under test.
    bios::Screen().ClearDirty();
    int bells = bios::BellCount();
    write(c.input);
    return {WholeVideo(), crt::TextAttr, bios::BellCount() - bells};
  }
};

TEST_P(SplitCases, OneWriteDrawsWhatByteWritesDraw) {
  const SplitCase& c = GetParam();
  Drawn whole = Draw(c, [](const std::string& s) { LocalWrite(s); });
  Drawn bytes = Draw(c, [](const std::string& s) {
    // Each view covers the loop's own character, which lives until LocalWrite returns.
    for (char ch : s) LocalWrite(std::string_view(&ch, 1));
  });
  EXPECT_EQ(whole.video, bytes.video);
  EXPECT_EQ(whole.attr, bytes.attr);
  EXPECT_EQ(whole.bells, bytes.bells);
}

INSTANTIATE_TEST_SUITE_P(Table, SplitCases, ::testing::ValuesIn(kSplitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Reverse swaps the two halves of the attribute, 1Fh to F1h, so the intensity bit of the
// foreground ends up in the position of the blink bit.
TEST_F(LocalScreenTest, ReverseFromWhiteOnBlue) {
  crt::TextAttr = 0x1F;
  LocalWrite(Esc("[7m"));
  EXPECT_EQ(crt::TextAttr, 0xF1);
}

// The cuts fall after the escape byte and in the middle of the number 31, so both the state and
// the half-read digits have to survive between calls.
TEST_F(LocalScreenTest, SequenceSplitOverWrites) {
  LocalWrite("\x1b");
  LocalWrite("[1;3");
  LocalWrite("1mA");
  EXPECT_EQ(AttrAt(1, 1), 0x0C);
  EXPECT_EQ(RowText(1), "A");
}

TEST_F(LocalScreenTest, LineFeedScrollsInABlackRow) {
  LocalWrite(Esc("[44;37m"));  // white on blue
  crt::GotoXY(1, 25);
  LocalWrite("last\r\n");
  EXPECT_EQ(RowText(24), "last");
  // Attributes are listed as value:count runs. The four letters keep 17h, while the remaining 76
  // cells are 07h from the row scrolled in by an earlier line feed or from the start.
  EXPECT_EQ(RowAttrs(24), "17:4 07:76");
  EXPECT_EQ(RowAttrs(25), "07:80");
  EXPECT_EQ(crt::TextAttr, 0x17);
  // A wrap is not a line feed: that scroll keeps the blue background.
  crt::GotoXY(1, 25);
  // The 80th character fills row 25 and the wrap scrolls, so the row now at the bottom is new and
  // has the current attribute 17h.
  LocalWrite(std::string(80, '='));
  EXPECT_EQ(RowAttrs(25), "17:80");
}

TEST_F(LocalScreenTest, BlinkIsNotBackgroundOnLineFeed) {
  // CEh is blink 80h, background 4 and foreground Eh. The new row loses the background bits and
  // keeps the other two: 80h + 0Eh = 8Eh.
  crt::TextAttr = 0xCE;
  crt::GotoXY(1, 25);
  LocalWrite("\n");
  EXPECT_EQ(RowAttrs(25), "8E:80");
}

TEST_F(LocalScreenTest, WithTheBarShownClearsLeaveTheBarRows) {
  ShowBarLines(" bar one", " bar two");
  LocalWrite(Esc("[2J") + "door");
  EXPECT_EQ(RowsText(1, 3), " bar one\n bar two\ndoor\n");
  // Positions count inside the window, which starts at row 3 under the bar, so row 10 becomes
  // screen row 10 + 2 = 12.
  LocalWrite(Esc("[10;5H"));
  EXPECT_EQ(CursorAt(), "5,12");
  LocalWrite(Esc("[1J"));  // the window's top-left corner is row 3
  EXPECT_EQ(RowsText(1, 3), " bar one\n bar two\n\n");
  EXPECT_EQ(CursorAt(), "5,12");
}

TEST_F(LocalScreenTest, EraseBelowStopsAtTheWindowAndAtRow25) {
  // All 50 rows get an x, though 25 are shown at first, so that an erase running past the bottom
  // would leave a trace.
  for (int r = 0; r < 50; ++r) bios::Screen().Poke(r, 0, bios::Cell{'x', 0x07});
  ShowStatusPage(8);
  crt::GotoXY(1, 20);  // screen row 22
  LocalWrite(Esc("[0J"));
  EXPECT_EQ(RowText(21), "x");
  EXPECT_EQ(RowText(22), "");
  EXPECT_EQ(RowText(25), "");
  EXPECT_EQ(CursorAt(), "1,22");

  ToggleScreenLines();  // 50 lines on the VGA; the bar is drawn again
  // The mode change cleared the screen, so the x's are set again. The loop starts at index 2,
  // screen row 3, to leave the bar's rows alone.
  for (int r = 2; r < 50; ++r) bios::Screen().Poke(r, 0, bios::Cell{'x', 0x07});
  crt::GotoXY(1, 10);     // screen row 12
  LocalWrite(Esc("[J"));  // no parameter: the whole window
  EXPECT_EQ(RowText(50), "");
  for (int r = 2; r < 50; ++r) bios::Screen().Poke(r, 0, bios::Cell{'x', 0x07});
  crt::GotoXY(1, 10);
  LocalWrite(Esc("[0J"));  // window rows 10..25 only: screen rows 12..27
  EXPECT_EQ(RowText(11), "x");
  EXPECT_EQ(RowText(12), "");
  EXPECT_EQ(RowText(27), "");
  EXPECT_EQ(RowText(28), "x");
  EXPECT_EQ(RowText(50), "x");
  EXPECT_EQ(RowText(1).substr(0, 11), " [F1]..[F4]");

  // Below window row 25 nothing is below the cursor within reach: only its own row goes, and
  // row 25 above it stays.
  for (int r = 2; r < 50; ++r) bios::Screen().Poke(r, 0, bios::Cell{'x', 0x07});
  // Index 3 is column 4, right of the cursor set next at column 3. The erase has to take this y
  // and leave the x in column 1, so row 30 still reads x.
  bios::Screen().Poke(29, 3, bios::Cell{'y', 0x07});
  crt::GotoXY(3, 28);  // screen row 30
  LocalWrite(Esc("[0J"));
  EXPECT_EQ(RowText(27), "x");
  EXPECT_EQ(RowText(29), "x");
  EXPECT_EQ(RowText(30), "x");
  EXPECT_EQ(RowText(31), "x");
  EXPECT_EQ(CursorAt(), "3,30");
}

TEST_F(LocalScreenTest, WriterGoesWhereSetCursorPosPutTheCursor) {
  ShowBarLines("", "");
  // Counts screen columns and rows from 1 and ignores the window, so the cursor lands on a bar
  // row. LocalWrite must follow it there and not pull it back below the bar.
  SetCursorPos(10, 1);
  EXPECT_EQ(CursorAt(), "10,1");
  LocalWrite("Z");
  EXPECT_EQ(RowText(1), "         Z");
}

TEST_F(LocalScreenTest, BiosWritesGiveTheSameScreen) {
  auto draw = [] {
    LocalWrite(Esc("[2J") + Esc("[1;33;44mYellow") + Esc("[0m\r\n") + Esc("[5;10Hhere") +
               Esc("[2D") + Esc("[1K"));
  };
  draw();
  // Text, attributes of the coloured and the partly erased row, and the cursor are joined into one
  // string, so a single comparison covers them.
  std::string direct = RowsText(1, 6) + RowAttrs(1) + RowAttrs(5) + CursorAt();
  ResetAll();
  Session.DirectScreenWrites = false;
  draw();
  // Shows that the second drawing did take the other path; otherwise equal screens would prove
  // nothing.
  EXPECT_FALSE(crt::DirectVideo);
  EXPECT_EQ(RowsText(1, 6) + RowAttrs(1) + RowAttrs(5) + CursorAt(), direct);
}

TEST_F(LocalScreenTest, CursorShapes) {
  HideCursor();
  EXPECT_TRUE(bios::Screen().CursorHidden());
  EXPECT_EQ(bios::Screen().CursorStart(), 0x20);
  EXPECT_EQ(bios::Screen().CursorEnd(), 0);
  RestoreCursorShape();
  EXPECT_EQ(bios::Screen().CursorStart(), 6);
  EXPECT_EQ(bios::Screen().CursorEnd(), 7);
}

TEST_F(LocalScreenTest, EgaOrBetterByAdapter) {
  for (auto [adapter, expected] :
       {std::pair{bios::Adapter::kVga, true}, std::pair{bios::Adapter::kEga, true},
        std::pair{bios::Adapter::kCga, false}, std::pair{bios::Adapter::kMda, false}}) {
    bios::Screen().SetAdapter(adapter);
    EXPECT_EQ(HasEgaOrBetter(), expected);
  }
}

// The mode change clears the text and sets a new window, but the current colour has to survive it
// in both directions. The 8 line font on 400 scan lines gives 400 / 8 = 50 rows.
TEST_F(LocalScreenTest, ToggleOnVgaGoesTo50AndBack) {
  crt::TextAttr = 0x1E;
  LocalWrite("text");
  ToggleScreenLines();
  EXPECT_EQ(bios::Screen().Rows(), 50);
  EXPECT_EQ(crt::LastMode, crt::kCO80 + crt::kFont8x8);
  EXPECT_EQ(crt::CurrentWindow(), (crt::TextWindow{1, 1, 80, 50}));
  EXPECT_EQ(crt::TextAttr, 0x1E);
  EXPECT_EQ(RowText(1), "");
  ToggleScreenLines();
  EXPECT_EQ(bios::Screen().Rows(), 25);
  EXPECT_EQ(crt::LastMode, crt::kCO80);
  EXPECT_EQ(crt::CurrentWindow(), (crt::TextWindow{1, 1, 80, 25}));
  EXPECT_EQ(crt::TextAttr, 0x1E);
}

// An EGA has 350 scan lines, so the 8 line font gives 43 whole rows.
TEST_F(LocalScreenTest, ToggleOnEgaGives43Lines) {
  bios::Screen().SetAdapter(bios::Adapter::kEga);
  ToggleScreenLines();
  EXPECT_EQ(bios::Screen().Rows(), 43);
  EXPECT_EQ(crt::CurrentWindow().bottom, 43);
}

// This adapter has no second row count, so the clearing is the visible sign that the mode was set
// again.
TEST_F(LocalScreenTest, ToggleOnCgaStaysAt25ButClears) {
  bios::Screen().SetAdapter(bios::Adapter::kCga);
  LocalWrite("text");
  ToggleScreenLines();
  EXPECT_EQ(bios::Screen().Rows(), 25);
  EXPECT_EQ(RowText(1), "");
  ToggleScreenLines();
  EXPECT_EQ(bios::Screen().Rows(), 25);
  EXPECT_EQ(bios::Screen().Mode(), 3);
}

TEST_F(LocalScreenTest, ToggleOnMonochromeReturnsToMode7) {
  bios::Screen().SetAdapter(bios::Adapter::kMda);
  // The adapter and this flag are set separately; both have to say monochrome for the case to hold
  // together.
  MonoDisplay = true;
  ToggleScreenLines();
  EXPECT_EQ(bios::Screen().Mode(), 7);
  EXPECT_EQ(crt::LastMode, crt::kMono);
}

TEST_F(LocalScreenTest, ToggleWithTheBarRedrawsItOverTheNewWindow) {
  ShowStatusPage(5);
  ToggleScreenLines();
  EXPECT_TRUE(BarVisible);
  // The window keeps its top at row 3 for the bar and grows down to the new last row, 50.
  EXPECT_EQ(crt::CurrentWindow(), (crt::TextWindow{1, 3, 80, 50}));
  EXPECT_EQ(RowText(1),
            " Alt: [C]hat    Send [G]arbage    [H]ang Up    [Q]uit Door    Clean [S]creen");
  EXPECT_EQ(CursorAt(), "1,3");  // the door goes on at the top of its window, below the bar
  LocalWrite("door");
  EXPECT_EQ(RowText(3), "door");
}

}  // namespace
}  // namespace torvex
