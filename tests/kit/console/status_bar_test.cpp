// SPDX-License-Identifier: MIT
#include "kit/console/status_bar.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/console/keys.h"
#include "kit/output/format.h"
#include "kit/output/local_screen.h"
#include "kit/session/session.h"
#include "platform/bios/video.h"
#include "platform/dos/crt.h"
#include "platform/host/clock.h"
#include "support/screen_golden.h"

namespace torvex {
namespace {

namespace crt = torvex::dos;
using testing::AttrAt;
using testing::CursorAt;
using testing::RowAttrs;
using testing::RowsText;
using testing::RowText;

class StatusBarTest : public testing::ScreenFixture {
 protected:
  // Returns a reference to the session's own record, so a value set here is what the next
  // ShowStatusPage reads.
  static DropFileRecord& Drop() { return Session.Caller(); }
};

TEST_F(StatusBarTest, Page1TheCaller) {
  // The first number is the field's place in the record and the last its length in characters. A
  // string takes one more place than its length: the 30 character name at 0 is followed by the
  // location at 31.
  Drop().SetString(0, "Joe Caller", 30);
  Drop().SetString(31, "Springfield, USA", 46);
  Drop().SetString(1205, "Pays in cookies", 45);
  Drop().SetVipFlag(true);
  ShowStatusPage(1);
  EXPECT_EQ(RowsText(1, 2),
            " User [Joe Caller                    ][Springfield, USA              ]  Vip [{04}]\n"
            " Comment [Pays in cookies                              ]  Help F5-F8   Chat [ ]\n");
  // The runs add up to 80 columns. FAh is the mark, a blinking light green on light grey, and
  // stands between two plain brackets.
  EXPECT_EQ(RowAttrs(1), "70:7 74:30 70:2 74:30 70:8 FA:1 70:2");
  EXPECT_EQ(RowAttrs(2), "70:10 74:45 70:25");
  EXPECT_EQ(BarPage, 1);
  EXPECT_TRUE(BarVisible);
}

TEST_F(StatusBarTest, Page1ChatMarkAndCutLocation) {
  Drop().SetString(0, "Ann", 30);
  // The record keeps up to 46 characters of the location but the bar shows 30, so the text ends in
  // "pas".
  Drop().SetString(31, "A place whose name runs on past thirty letters", 46);
  Drop().SetBool(1285, true);  // ChatFlag
  ShowStatusPage(1);
  EXPECT_EQ(RowText(1),
            " User [Ann                           ][A place whose name runs on pas]  Vip [ ]");
  EXPECT_EQ(RowText(2).substr(71), "Chat [{04}]");
  EXPECT_EQ(AttrAt(78, 2), 0xFC);  // blinking light red on light grey
  EXPECT_EQ(AttrAt(78, 1), 0x70);
}

TEST_F(StatusBarTest, CaretInAUserNameSwitchesTheColour) {
  // The caret is taken as a colour switch even inside data: it isn't printed, and what follows
  // changes colour. The name starts at column 8, so the e stands at column 10.
  Drop().SetString(0, "Jo^e", 30);
  ShowStatusPage(1);
  EXPECT_EQ(RowText(1).substr(0, 12), " User [Joe  ");
  EXPECT_EQ(AttrAt(8, 1), 0x74);
  EXPECT_EQ(AttrAt(10, 1), 0x70);  // "e" after the caret is plain
}

TEST_F(StatusBarTest, Page2Counters) {
  host::FakeClock clock({2026, 12, 22, 2, 10, 20, 0, 0});
  host::SetClock(&clock);
  // Started at 10:05 with 45 minutes and now 10:20: 15 are used, so 30 remain.
  Session.SessionStart = {10, 5, 0, 0};
  Session.TimeLimit = 45;  // 30 minutes left at 10:20
  Drop().SetSecurityLevel(10);
  Drop().SetWord(1149, 12);        // UploadCount
  Drop().SetLong(1173, 3500000);   // BytesUploaded
  Drop().SetWord(1139, 7);         // MessagesPosted
  // Too large for a signed 16-bit number, which would show it as negative.
  Drop().SetWord(1147, 40000);     // CallCount, unsigned
  Drop().SetWord(1151, 99);        // DownloadCount
  // The sign is kept and the fraction is cut towards zero, so this shows as -2 and the 3500000
  // above as 3.
  Drop().SetLong(1177, -2500000);  // BytesDownloaded, signed
  Drop().SetWord(1141, 65535);     // MessagesReceived
  Drop().SetKillUserFlag(true);
  ShowStatusPage(2);
  EXPECT_EQ(RowText(1), " LvL [ 10] UL(#/Mb) [   12/    3] Posted  [    7] Calls [40000]");
  EXPECT_EQ(RowText(2), " Min [ 30] DL(#/Mb) [   99/   -2] Recived [65535] Kill User [{04}]");
  EXPECT_EQ(AttrAt(62, 2), 0xFC);
  // Where the sysop keys refresh the level and the minutes.
  EXPECT_EQ(RowAttrs(1).substr(0, 10), "70:6 74:3 ");
  EXPECT_EQ(RowAttrs(2).substr(0, 10), "70:6 74:3 ");
  // The clock is a local of this test, so the pointer to it has to be withdrawn before the test
  // returns.
  host::SetClock(nullptr);
}

TEST_F(StatusBarTest, Page3TransferTotals) {
  Drop().SetLong(1251, 1234567);
  Drop().SetLong(1272, -5);
  Drop().SetLong(1264, 2147483647);
  Drop().SetLong(1255, 0);
  // Written as a subtraction because 2147483648 doesn't fit an int, so its negative can't be
  // written directly. The result fills the 11 columns of the field exactly.
  Drop().SetLong(1276, -2147483647 - 1);
  Drop().SetInteger(1268, -1);
  ShowStatusPage(3);
  EXPECT_EQ(RowsText(1, 3),
            " UL Week [    1234567]      UL Month [         -5]      Byte Cred [ 2147483647]\n"
            " DL Week [          0]      DL Month [-2147483648]      File Cred [         -1]\n"
            "\n");
}

TEST_F(StatusBarTest, Page4LineAndDates) {
  Drop().SetLong(1307, 28800);
  Drop().SetWord(1260, 1650);
  Drop().SetString(103, "01-05-97", 8);
  Drop().SetString(112, "12-24-95", 8);
  Drop().SetLong(1311, 115200);
  // Five digits in a four column field push the rest of the row one column to the right of the row
  // above it.
  Drop().SetWord(1262, 32000);  // wider than its four columns: not cut
  Drop().SetString(94, "09:05", 8);
  Drop().SetString(121, "07-04-70", 8);
  ShowStatusPage(4);
  EXPECT_EQ(RowsText(1, 2),
            " Baud rate  [28800] Top UL CPS [1650] Lastdate [01-05-97] First date [12-24-95]\n"
            " Lock rate [115200] Top DL CPS [32000] Lasttime [09:05] Birthdate  [07-04-70]\n");
}

TEST_F(StatusBarTest, HelpPages) {
  struct Page {
    int number;
    const char* row1;
    const char* row2;
    // Columns count from 1, and a glyph written as {18} takes one cell. On page 5 the bracket is
    // at 7, the highlighted C at 8 and the closing bracket at 9.
    int highlighted_column;  // row 1: the first highlighted column
    int plain_column;        // and the bracket that closes it
  } pages[] = {
      {5, " Alt: [C]hat    Send [G]arbage    [H]ang Up    [Q]uit Door    Clean [S]creen",
       "      [T]ype File    [Z]end File  [J]ump 2 Dos [L]ockout", 8, 9},
      {6, " Shift: [{18}] Inc Time 1 Min    [{1A}] Inc Time 5 Min    To Inc Acx 5 [Page Up]",
       "        [{19}] Dec Time 1 Min    [{1B}] Dec Time 5 Min    To Dec Acx 5 [Page Down]", 10,
       11},
      {7, " Shift: [Insert] Toggle Vip  User    [Home] Will Send Bell To Wpke User Up ;)",
       "        [Delete] Toggle Kill User    [End]  Toggle 25/43/50 Screen Lines Mode", 10, 16},
      {8, " [F1]..[F4] Information  [F5] Help: Alt Keys  [F6] Help: Arrow/PgUp/PgDn Keys",
       " [F7] Help: Ins/Home/Del/End Keys  [F9] About Door  [F10] Removes The Bar", 3, 5},
  };
  for (const Page& p : pages) {
    ShowStatusPage(static_cast<std::uint8_t>(p.number));
    EXPECT_EQ(RowText(1), p.row1) << p.number;
    EXPECT_EQ(RowText(2), p.row2) << p.number;
    EXPECT_EQ(AttrAt(p.highlighted_column, 1), 0x74) << p.number;
    EXPECT_EQ(AttrAt(p.plain_column, 1), 0x70) << p.number;
    EXPECT_EQ(AttrAt(80, 2), 0x70) << p.number;  // every line ends plain
    EXPECT_EQ(BarPage, p.number);
  }
}

TEST_F(StatusBarTest, Page9About) {
  // The two carets switch the highlight on and off and are not printed.
  AboutText = "  The Oneliner ^1.0^";
  ShowStatusPage(9);
  EXPECT_EQ(RowText(1), "  The Oneliner 1.0");
  std::string row2 = RowText(2);
  EXPECT_EQ(row2.substr(0, 37), " {C4}{C4}[ Using TORVeX Version 2.67 ");
  EXPECT_EQ(row2.substr(row2.size() - 10), " ]{C4}{C4}");
  // At counts from 0, so index 76 is column 77, the last one printed.
  EXPECT_EQ(bios::Screen().At(1, 76).ch, 0xC4);  // 77 printed characters
  EXPECT_EQ(bios::Screen().At(1, 77).ch, ' ');
  EXPECT_EQ(AttrAt(4, 2), 0x74);   // [
  EXPECT_EQ(AttrAt(5, 2), 0x70);   // " Using "
  EXPECT_EQ(AttrAt(12, 2), 0x74);  // TORVeX
  EXPECT_EQ(AttrAt(18, 2), 0x70);
  EXPECT_EQ(AttrAt(75, 2), 0x74);  // ]
  EXPECT_EQ(AttrAt(76, 2), 0x70);
  // Counts the highlighted cells of the row. The two brackets and the six letters of TORVeX make
  // 8, so more than that means something else in the row is highlighted as well.
  int highlighted = 0;
  for (int c = 1; c <= 80; ++c) highlighted += AttrAt(c, 2) == 0x74;
  EXPECT_GT(highlighted, 1 + 6 + 1);  // and a name in the credits
}

TEST_F(StatusBarTest, OtherPageNumbersDoNothing) {
  // Pages 1 to 9 show something and 10 hides the bar; these values lie outside that range and must
  // leave the screen and BarPage untouched.
  for (int page : {0, 11, 255}) {
    ShowStatusPage(static_cast<std::uint8_t>(page));
    EXPECT_FALSE(BarVisible);
    EXPECT_EQ(BarPage, 0);
    EXPECT_EQ(RowAttrs(1), "07:80");
  }
}

TEST_F(StatusBarTest, CursorStaysOnItsScreenRow) {
  crt::GotoXY(7, 10);
  crt::TextAttr = 0x1E;
  ShowStatusPage(1);
  EXPECT_EQ(CursorAt(), "7,10");
  // The window now starts at row 3, so the same screen row 10 is window row 10 - 2 = 8. Hiding the
  // bar turns it back into 10.
  EXPECT_EQ(crt::WhereY(), 8);
  EXPECT_EQ(crt::TextAttr, 0x1E);
  EXPECT_EQ(crt::CurrentWindow(), (crt::TextWindow{1, 3, 80, 25}));
  EXPECT_EQ(bios::Screen().CursorStart(), 6);
  EXPECT_EQ(bios::Screen().CursorEnd(), 7);
  ShowStatusPage(2);  // already shown: the window stays
  EXPECT_EQ(CursorAt(), "7,10");
  ShowStatusPage(10);
  EXPECT_EQ(CursorAt(), "7,10");
  EXPECT_EQ(crt::WhereY(), 10);
  EXPECT_EQ(crt::TextAttr, 0x1E);
  EXPECT_EQ(crt::CurrentWindow(), (crt::TextWindow{1, 1, 80, 25}));
}

// The bar takes over row 1, so the cursor can't stay on its screen row. It goes to the start of
// the window, which gives up its column too.
TEST_F(StatusBarTest, CursorOnABarRowGoesBelowTheBar) {
  crt::GotoXY(5, 1);
  ShowStatusPage(5);
  EXPECT_EQ(CursorAt(), "1,3");
}

TEST_F(StatusBarTest, HideThenShowAgainDoesNotRestoreCoveredText) {
  LocalWrite("door row one\r\ndoor row two\r\ndoor row three");
  ShowStatusPage(2);
  ShowStatusPage(10);
  EXPECT_FALSE(BarVisible);
  EXPECT_EQ(BarPage, 2);  // hiding leaves the page
  // The first two rows of door text were overwritten by the bar and come back blank, while the
  // third lay below it and is intact.
  EXPECT_EQ(RowsText(1, 3), "\n\ndoor row three\n");
  EXPECT_EQ(RowAttrs(1), "07:80");
  ShowStatusPage(1);
  EXPECT_EQ(RowText(1).substr(0, 7), " User [");
  ShowStatusPage(10);
  ShowStatusPage(10);  // hiding a hidden bar does nothing
  // The fourteen letters and blanks of "door row three" left the cursor at column 15, and showing
  // and hiding the bar twice hasn't moved it.
  EXPECT_EQ(CursorAt(), "15,3");
}

TEST_F(StatusBarTest, DoorOutputScrollsBelowTheBar) {
  ShowStatusPage(8);
  for (int i = 0; i < 30; ++i) LocalWrite("line " + std::to_string(i) + "\r\n");
  EXPECT_EQ(RowText(1).substr(0, 11), " [F1]..[F4]");
  EXPECT_EQ(RowText(3), "line 8");
  EXPECT_EQ(RowText(24), "line 29");
  EXPECT_EQ(RowText(25), "");
}

TEST_F(StatusBarTest, CaretStateCarriesAcrossLines) {
  // The caret in the first line switches the highlight on and it stays on for the c; the caret in
  // the second switches it off before the d.
  ShowBarLines("a^b", "c^d");
  EXPECT_EQ(RowsText(1, 2), "ab\ncd\n");
  EXPECT_EQ(AttrAt(1, 1), 0x70);
  EXPECT_EQ(AttrAt(2, 1), 0x74);
  EXPECT_EQ(AttrAt(3, 1), 0x74);  // the rest of row 1 is cleared in the highlight
  EXPECT_EQ(AttrAt(1, 2), 0x74);
  EXPECT_EQ(AttrAt(2, 2), 0x70);
}

TEST_F(StatusBarTest, LongBarLineWrapsAndTheNextRowCoversIt) {
  // 80 of the 85 characters fill row 1 and five run over into row 2, where the second line is then
  // drawn over them.
  ShowBarLines(std::string(85, 'x'), "second");
  EXPECT_EQ(RowsText(1, 3), std::string(80, 'x') + "\nsecond\n\n");
}

TEST_F(StatusBarTest, BarFieldWritesWithoutRedrawing) {
  ShowStatusPage(5);
  // Counts in the window, so the cursor is at screen row 6. ShowBarField has to put it back there
  // after writing on row 2, and restore the colour.
  crt::GotoXY(4, 4);
  ShowBarField(0x0E, 1, 10, 2, "^x");  // carets are printed
  EXPECT_EQ(RowText(2).substr(9, 2), "^x");
  EXPECT_EQ(AttrAt(10, 2), 0x1E);
  EXPECT_EQ(AttrAt(12, 2), 0x70);
  EXPECT_EQ(CursorAt(), "4,6");
  EXPECT_EQ(crt::TextAttr, 0x07);
  // Taken before the three calls below, which name row 3, column 0 and column 81. All lie outside
  // the bar's 2 rows and 80 columns, so nothing may change.
  std::string before = RowsText(1, 25) + RowAttrs(1) + RowAttrs(2) + RowAttrs(3);
  ShowBarField(0x0E, 1, 10, 3, "no");
  ShowBarField(0x0E, 1, 0, 1, "no");
  ShowBarField(0x0E, 1, 81, 1, "no");
  EXPECT_EQ(RowsText(1, 25) + RowAttrs(1) + RowAttrs(2) + RowAttrs(3), before);
}

TEST_F(StatusBarTest, BarFieldOnMonochrome) {
  MonoDisplay = true;
  struct Case {
    std::uint8_t fg, bg;
    int attr;
  } cases[] = {
      {0x04, 7, 0x70}, {0x8C, 7, 0xF0}, {0x80, 7, 0x70}, {0x8A, 15, 0x8F},
      {0x03, 1, 0x07}, {0x07, 1, 0x07}, {0x09, 2, 0x0F}, {0x0F, 3, 0x0F},
      {0x85, 3, 0x87}, {0x8E, 4, 0x8F}, {0x87, 5, 0x87}, {0x0E, 0, 0x0F},
  };
  for (const Case& c : cases) {
    ShowBarField(c.fg, c.bg, 1, 1, "*");
    EXPECT_EQ(AttrAt(1, 1), c.attr) << int(c.fg) << " on " << int(c.bg);
  }
  MonoDisplay = false;
  // The same colours on a colour display keep their foreground and blink, FAh where monochrome
  // gave 8Fh.
  ShowBarField(0x8A, 15, 1, 1, "*");
  EXPECT_EQ(AttrAt(1, 1), 0xFA);
}

TEST_F(StatusBarTest, MonochromeBarColours) {
  BarTextColour = 0;
  BarHighlightColour = 0;
  BarBackColour = 15;
  ShowStatusPage(5);
  // Text and highlight are both black, so the whole row is one run. Background 15 shows as 7,
  // without setting the blink bit.
  EXPECT_EQ(RowAttrs(1), "70:80");
}

TEST_F(StatusBarTest, BiosWritesGiveTheSameBar) {
  Drop().SetString(0, "Joe", 30);
  Drop().SetVipFlag(true);
  ShowStatusPage(1);
  std::string direct = RowsText(1, 3) + RowAttrs(1) + RowAttrs(2) + CursorAt();
  ResetAll();
  // The fields are filled in again because the reset comes between the two drawings; both need the
  // same caller for the rows to match.
  Drop().SetString(0, "Joe", 30);
  Drop().SetVipFlag(true);
  Session.DirectScreenWrites = false;
  ShowStatusPage(1);
  EXPECT_EQ(RowsText(1, 3) + RowAttrs(1) + RowAttrs(2) + CursorAt(), direct);
}

// The result has exactly the width asked for: shorter text is filled on the right, longer text
// loses its end, and width 0 gives an empty string.
TEST(PadStr, CutsOrPads) {
  EXPECT_EQ(PadStr("abc", 5, '.').str(), "abc..");
  EXPECT_EQ(PadStr("abcdef", 3, '.').str(), "abc");
  EXPECT_EQ(PadStr("", 2, '-').str(), "--");
  EXPECT_EQ(PadStr("abc", 0, '.').str(), "");
  EXPECT_EQ(PadStr(std::string(300, 'z'), 255, '.').size(), 255u);
}

// Half the difference, rounded down, goes to the left. For 53 in 80 that is 27 / 2 = 13, leaving
// 14 on the right. Text that is too long loses the same share at its start: 7 in 3 skips 2 and
// gives cde, 6 in 3 skips 1 and gives bcd.
TEST(CenterStr, CentresOrTakesTheMiddle) {
  std::string text53(53, 'T');
  EXPECT_EQ(CenterStr(text53, 80, '-').str(), std::string(13, '-') + text53 + std::string(14, '-'));
  EXPECT_EQ(CenterStr("ab", 5, '*').str(), "*ab**");
  EXPECT_EQ(CenterStr("ab", 4, '*').str(), "*ab*");
  EXPECT_EQ(CenterStr("abcd", 4, '*').str(), "abcd");
  EXPECT_EQ(CenterStr("abcdefg", 3, '*').str(), "cde");
  EXPECT_EQ(CenterStr("abcdef", 3, '*').str(), "bcd");
  EXPECT_EQ(CenterStr("", 3, '*').str(), "***");
  EXPECT_EQ(CenterStr("abc", 0, '*').str(), "");
}

}  // namespace
}  // namespace torvex
