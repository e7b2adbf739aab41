// SPDX-License-Identifier: MIT
// The oneliner in a local session as the sysop meets it: the real binary on a pseudo-terminal
// read back through libvterm, a temporary BBS home directory that is also its working directory,
// drop files written by mkdrop. The kit empties the keyboard buffer after every key it returns,
// as the BIOS-era door did, so keys go one at a time, each after the echo of the one before.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vterm.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "platform/host/cp437.h"
#include "support/door_home.h"
#include "support/file_fixtures.h"
#include "support/pty_session.h"

namespace torvex::test {
namespace {

using testing::Slurp;

const std::string kOneliner = std::string(TORVEX_DOOR_ONELINER);
const std::string kMkdrop = std::string(TORVEX_TOOL_DIR) + "/mkdrop";

// The screen's rows: the status bar on 0 and 1, the door's window below it.
constexpr int kInputRow = 24;
constexpr int kFieldColumn = 4;

const std::string kBanner = "TORVeX Oneliner 1.0  -  the wall of 14 lines callers leave each other";
const std::string kAboutLine =
    " \u2500\u2500[ Using TORVeX Version 2.67 1996-2026 Torvald Vex * doors that stay up ]"
    "\u2500\u2500";
const std::string kPrompt =
    "`--------------------- Add a new line to oneliner? (y/n) ---------------------\u2229";
const std::string kInputHeader =
    ".------------------- Enter text below, up to 70 characters -------------------.";
const std::string kFarewell = "Thanks for reading the wall. See you on the next call!";
const std::string kDefaultStored =
    "|08(|07empty|08) |03Be the first to leave your mark: answer |13y|03!";
const std::string kDefaultShown = "    (empty) Be the first to leave your mark: answer y!";
const std::string kLogoRow1 =
    "  +       ____    _   _   _____   _       ___   _   _   _____   ____       +";

// The first bytes that leave the alternate screen: what the door drew comes before them.
constexpr std::string_view kLeaveAltScreen = "\x1b[?1049l";

std::string Crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

std::vector<std::string> Repeat(const std::string& line, int n) {
  return std::vector<std::string>(static_cast<std::size_t>(n), line);
}

// Records compared byte by byte, naming the first offsets that differ rather than printing
// kilobytes.
void ExpectSameBytes(const std::string& got, const std::string& want,
                     const std::string& what = "") {
  EXPECT_EQ(got.size(), want.size()) << what;
  int shown = 0;
  for (std::size_t i = 0; i < std::min(got.size(), want.size()) && shown < 8; ++i) {
    if (got[i] == want[i]) continue;
    ADD_FAILURE() << what << ": offset " << i << " is " << (got[i] & 0xFF) << ", wanted "
                  << (want[i] & 0xFF);
    ++shown;
  }
}

// What the door drew on the sysop's terminal before it handed the terminal back.
std::string DrawnByDoor(const PtySession& s) {
  const std::string& out = s.Output();
  auto end = out.rfind(kLeaveAltScreen);
  return end == std::string::npos ? out : out.substr(0, end);
}

// The door's screen as it last drew it: its output played again on a terminal without an
// alternate screen, up to where it handed the terminal back. Only the bottom row is lost, to the
// blanking the terminal library does as it leaves.
std::vector<std::string> LastDoorScreen(const PtySession& s) {
  VTerm* vt = vterm_new(s.rows(), s.cols());
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  std::string drawn = DrawnByDoor(s);
  vterm_input_write(vt, drawn.data(), drawn.size());
  std::vector<std::string> rows;
  for (int r = 0; r < s.rows(); ++r) {
    std::string row;
    for (int c = 0; c < s.cols(); ++c) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
      if (cell.chars[0] == 0) row.push_back(' ');
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
        host::AppendUtf8(row, cell.chars[i]);
    }
    rows.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
  }
  vterm_free(vt);
  return rows;
}

// The same program with its standard error going to a file, the way a BBS logs a door. The
// texts arrive there as host text: UTF-8, lines ended by LF.
PtyOptions StderrTo(PtyOptions o, const std::string& path) {
  std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" 2>'" + path + "'", o.program};
  args.insert(args.end(), o.args.begin(), o.args.end());
  o.program = "/bin/sh";
  o.args = std::move(args);
  return o;
}

class OnelinerE2e : public ::testing::Test {
 protected:
  PtyOptions Door(std::vector<std::string> args = {}) const {
    PtyOptions o;
    o.program = kOneliner;
    o.args = std::move(args);
    o.cwd = dir_.path();
    o.env = {"PCEXPRESS=" + dir_.path()};
    return o;
  }
  std::string Path(const std::string& name) const { return dir_ / name; }
  std::string StorePath() const { return Path("KRU!TEXT.DAT"); }
  std::string Store() const { return Slurp(StorePath()); }
  void WriteStore(const std::string& bytes) const {
    testing::WriteBytes(StorePath(), {bytes.begin(), bytes.end()});
  }
  void Mkdrop(const std::string& options) const {
    std::string cmd = kMkdrop + " --dir " + dir_.path() + " " + options;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

  // One key, then its echo before anything else is sent.
  static void Press(PtySession& s, std::string_view key, const std::function<bool()>& echoed,
                    const std::string& what) {
    s.SendKey(key);
    ASSERT_TRUE(s.WaitUntil(echoed)) << "after " << what << "\n" << s.ScreenDump();
  }
  static void PressAndSee(PtySession& s, std::string_view key, const std::string& text) {
    Press(
        s, key, [&] { return s.ScreenContains(text); }, std::string(key));
  }

  testing::TempDir dir_;
};

// ---- The first run: no store, the sysop declines -------------------------------------------

TEST_F(OnelinerE2e, FirstRunCreatesTheStoreShowsTheWallAndSaysGoodbyeOnN) {
  PtySession s(Door());
  ASSERT_TRUE(s.WaitForText(kPrompt)) << s.ScreenDump();
  EXPECT_TRUE(s.AltScreen());

  // The status bar: the door's banner with its highlighted words, the kit's about line.
  EXPECT_EQ(s.ScreenText(0), kBanner);
  EXPECT_EQ(s.ScreenText(1), kAboutLine);
  struct Cell {
    int row, col, fg, bg;
  };
  const Cell bar[] = {
      {0, 0, 4, 7},   // "TORVeX Oneliner" between carets: red
      {0, 14, 4, 7},  //
      {0, 16, 0, 7},  // "1.0": plain black
      {0, 36, 4, 7},  // "14"
      {0, 39, 0, 7},  // "lines"
      {1, 3, 4, 7},   // "[" of the about line
      {1, 5, 0, 7},   // "Using"
      {1, 11, 4, 7},  // "TORVeX"
  };
  for (const Cell& c : bar) {
    CellLook look = s.CellColour(c.row, c.col);
    EXPECT_EQ(look.fg, c.fg) << c.row << "," << c.col;
    EXPECT_EQ(look.bg, c.bg) << c.row << "," << c.col;
  }

  // The logo: five rows of 78 columns, then the 81-character sixth row that wraps, so the first
  // stored line starts one column late.
  EXPECT_EQ(s.ScreenText(2), kLogoRow1);
  EXPECT_EQ(s.ScreenText(7),
            "+--------/________\\------morvelia------/+   /________\\---------------kru\\____||");
  const Cell logo[] = {
      {2, 2, 3, 0},   // rows 1 and 2 cyan
      {3, 9, 3, 0},   //
      {4, 2, 5, 0},   // rows 3 and 4 magenta
      {5, 2, 5, 0},   //
      {6, 2, 1, 0},   // row 5 blue
      {7, 0, 5, 0},   // the sixth row's pieces: "+--------" magenta,
      {7, 9, 1, 0},   // "/________\" blue,
      {7, 25, 5, 0},  // "morvelia" magenta,
      {7, 39, 1, 0},  // "/" blue
      {7, 78, 1, 0},  // "|  " blue
  };
  for (const Cell& c : logo) {
    CellLook look = s.CellColour(c.row, c.col);
    EXPECT_EQ(look.fg, c.fg) << c.row << "," << c.col;
    EXPECT_EQ(look.bg, c.bg) << c.row << "," << c.col;
  }

  // Fourteen default lines with their colour codes at work, then the prompt.
  EXPECT_EQ(s.ScreenText(8), " " + kDefaultShown);
  for (int row = 9; row <= 21; ++row) EXPECT_EQ(s.ScreenText(row), kDefaultShown) << row;
  EXPECT_EQ(s.CellColour(9, 4).fg, 8);   // "(" dark grey
  EXPECT_EQ(s.CellColour(9, 5).fg, 7);   // "empty" light grey
  EXPECT_EQ(s.CellColour(9, 12).fg, 3);  // "Be" cyan
  EXPECT_EQ(s.CellColour(9, static_cast<int>(kDefaultShown.size()) - 2).fg, 13);  // "y"
  EXPECT_EQ(s.ScreenText(22), kPrompt);
  EXPECT_EQ(s.CellColour(22, 0).fg, 1);   // "`" blue
  EXPECT_EQ(s.CellColour(22, 23).fg, 3);  // "Add" cyan
  EXPECT_EQ(s.CellColour(22, 52).fg, 5);  // "y" magenta
  EXPECT_EQ(s.CursorPos(), (std::pair{23, 0}));

  EXPECT_EQ(Store(), Crlf(Repeat(kDefaultStored, 14)));

  s.SendKeys("N");
  EXPECT_EQ(s.WaitForExit(), 0);
  std::vector<std::string> last = LastDoorScreen(s);
  EXPECT_EQ(last[22], kPrompt);
  EXPECT_EQ(last[23], kFarewell);
  EXPECT_EQ(s.CellColour(23, 0).fg, -1);  // the shell's screen is back
  EXPECT_TRUE(s.ModeRestored());
  EXPECT_FALSE(s.AltScreen());
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(Store(), Crlf(Repeat(kDefaultStored, 14)));
}

TEST_F(OnelinerE2e, AnyOtherKeyEndsAtOnceWithoutAFarewell) {
  // Ctrl-C too: it is a key of the door, not a signal.
  for (const char* key : {"Enter", "Esc", "x", "F12", "Ctrl-c"}) {
    PtySession s(Door());
    ASSERT_TRUE(s.WaitForText(kPrompt)) << key;
    s.SendKey(key);
    EXPECT_EQ(s.WaitForExit(), 0) << key;
    std::string drawn = DrawnByDoor(s);
    EXPECT_EQ(drawn.find(kFarewell), std::string::npos) << key;
    EXPECT_EQ(drawn.find("Enter text below"), std::string::npos) << key;
    EXPECT_TRUE(s.ModeRestored()) << key;
    EXPECT_EQ(Store(), Crlf(Repeat(kDefaultStored, 14))) << key;
  }
}

// ---- Adding a line ---------------------------------------------------------------------------

TEST_F(OnelinerE2e, TypedLineWithEveryEditingKeyBecomesLineFourteen) {
  std::vector<std::string> old;
  for (int i = 1; i <= 14; ++i) old.push_back("line " + std::to_string(i));
  WriteStore(Crlf(old));

  PtySession s(Door());
  ASSERT_TRUE(s.WaitForText(kPrompt)) << s.ScreenDump();
  PressAndSee(s, "y", kInputHeader);
  ASSERT_TRUE(s.WaitUntil([&] { return s.CursorPos() == std::pair{kInputRow, kFieldColumn}; }));

  // Each step: the key, then the text in the field and the characters left of the cursor.
  struct Step {
    std::string key;
    std::string text;
    int p;
  };
  std::vector<Step> steps;
  std::string typed;
  for (char c : std::string("xHello wurld!!")) {
    typed.push_back(c);
    steps.push_back({std::string(1, c), typed, static_cast<int>(typed.size())});
  }
  const Step editing[] = {
      {"Backspace", "xHello wurld!", 13},  // at the end: the last character goes
      {"Left", "xHello wurld!", 12},
      {"Left", "xHello wurld!", 11},
      {"Left", "xHello wurld!", 10},
      {"Left", "xHello wurld!", 9},
      {"Left", "xHello wurld!", 8},
      {"o", "xHello world!", 9},  // inside the text typing overwrites
      {"Home", "xHello world!", 0},
      {"Del", "Hello world!", 0},  // at the start: the first character goes
      {"End", "Hello world!", 12},
      {" ", "Hello world! ", 13},
      {":", "Hello world! :", 14},
      {"-", "Hello world! :-", 15},
      {")", "Hello world! :-)", 16},
      {"Left", "Hello world! :-)", 15},
      {"Left", "Hello world! :-)", 14},
      {"Del", "Hello world! :)", 14},  // inside: the character under the cursor goes
      {"Left", "Hello world! :)", 13},
      {"Left", "Hello world! :)", 12},
      {"Backspace", "Hello world :)", 11},  // inside: the character before the cursor goes
      {"Right", "Hello world :)", 12},
  };
  steps.insert(steps.end(), std::begin(editing), std::end(editing));
  int n = 0;
  for (const Step& st : steps) {
    const std::string field = std::string(kFieldColumn, ' ') + st.text;
    std::string trimmed = field.substr(0, field.find_last_not_of(' ') + 1);
    Press(
        s, st.key,
        [&] {
          return s.ScreenText(kInputRow) == trimmed &&
                 s.CursorPos() == std::pair{kInputRow, kFieldColumn + st.p};
        },
        "step " + std::to_string(++n) + " (" + st.key + "), want \"" + st.text + "\" at " +
            std::to_string(st.p));
  }
  EXPECT_EQ(s.CellColour(kInputRow, kFieldColumn).fg, 5);  // typed text is magenta

  s.SendKey("Enter");
  EXPECT_EQ(s.WaitForExit(), 0);
  std::vector<std::string> last = LastDoorScreen(s);
  EXPECT_EQ(last[22], "    Hello world :)");
  EXPECT_EQ(last[23], "`" + std::string(77, '-') + "\u2229");
  EXPECT_TRUE(s.ModeRestored());
  EXPECT_FALSE(s.AltScreen());

  std::vector<std::string> expected(old.begin() + 1, old.end());
  expected.push_back("Hello world :)");
  EXPECT_EQ(Store(), Crlf(expected));
}

// The store's edge cases: whatever it held, an add leaves exactly 14 lines.
TEST_F(OnelinerE2e, StoresOfOtherShapesAreShownAndRewrittenAsFourteenLines) {
  std::vector<std::string> twenty;
  for (int i = 1; i <= 20; ++i) twenty.push_back("line " + std::to_string(i));
  const std::string hundred = "L" + std::string(98, '=') + "R";
  struct Case {
    const char* name;
    std::string store;
    std::vector<std::string> shown;  // rows 8..21 as the sysop sees them
    std::vector<std::string> after;  // the store after "y" and Enter
  };
  std::vector<std::string> shown3 = {"     a", "    b", "    c"};
  shown3.resize(14);
  std::vector<std::string> after3 = {"b", "c"};
  after3.resize(14);
  std::vector<std::string> shown20, after20(twenty.begin() + 1, twenty.begin() + 14);
  for (int i = 0; i < 14; ++i) shown20.push_back((i == 0 ? "     " : "    ") + twenty[i]);
  after20.push_back("");
  std::vector<std::string> shown100 = {"     " + hundred.substr(0, 70) + "    "};
  for (int i = 2; i <= 14; ++i) shown100.push_back("    line " + std::to_string(i));
  std::vector<std::string> after100;
  for (int i = 2; i <= 14; ++i) after100.push_back("line " + std::to_string(i));
  after100.push_back("");
  std::vector<std::string> store100 = {hundred};
  for (int i = 2; i <= 14; ++i) store100.push_back("line " + std::to_string(i));

  const Case cases[] = {
      {"3 lines", Crlf({"a", "b", "c"}), shown3, after3},
      {"20 lines", Crlf(twenty), shown20, after20},
      {"a 100-character line", Crlf(store100), shown100, after100},
  };
  for (const Case& c : cases) {
    WriteStore(c.store);
    PtySession s(Door());
    ASSERT_TRUE(s.WaitForText(kPrompt)) << c.name << "\n" << s.ScreenDump();
    for (int i = 0; i < 14; ++i) {
      std::string want = c.shown[i];
      want = want.substr(0, want.find_last_not_of(' ') + 1);
      EXPECT_EQ(s.ScreenText(8 + i), want) << c.name << ", line " << i + 1;
    }
    EXPECT_FALSE(s.ScreenContains("line 15")) << c.name;
    PressAndSee(s, "y", kInputHeader);
    s.SendKey("Enter");
    EXPECT_EQ(s.WaitForExit(), 0) << c.name;
    EXPECT_EQ(Store(), Crlf(c.after)) << c.name;
  }
}

TEST_F(OnelinerE2e, EscInTheEditorStoresTheEmptyLine) {
  WriteStore(Crlf(Repeat("old", 14)));
  PtySession s(Door());
  ASSERT_TRUE(s.WaitForText(kPrompt));
  PressAndSee(s, "y", kInputHeader);
  PressAndSee(s, "a", "    a");
  PressAndSee(s, "b", "    ab");
  s.SendKey("Esc");
  EXPECT_EQ(s.WaitForExit(), 0);
  std::vector<std::string> after = Repeat("old", 13);
  after.push_back("");
  EXPECT_EQ(Store(), Crlf(after));
}

// ---- Codes and macros in stored lines -------------------------------------------------------

TEST_F(OnelinerE2e, StoredCodesColourTheLineAndMacrosNameTheCaller) {
  Mkdrop("--local --name 'Ola Caller' --location 'Oslo, Norway'");
  WriteStore(Crlf({"@X0Clight red |04red", "hi from @USERNAME@ on @BAUD@", "@x0Ecase", "@X0G|99"}));
  PtySession s(Door());
  ASSERT_TRUE(s.WaitForText(kPrompt)) << s.ScreenDump();
  EXPECT_EQ(s.ScreenText(8), "     light red red");
  EXPECT_EQ(s.CellColour(8, 5).fg, 12);  // after @X0C: light red
  EXPECT_EQ(s.CellColour(8, 15).fg, 4);  // after |04: red
  EXPECT_EQ(s.CellColour(8, 15).bg, 0);
  EXPECT_EQ(s.ScreenText(9), "    hi from Ola Caller on Local");
  EXPECT_EQ(s.ScreenText(10), "    case");
  EXPECT_EQ(s.CellColour(10, 4).fg, 14);       // lower-case x works too
  EXPECT_EQ(s.ScreenText(11), "    @X0G|99");  // no such codes: kept as text
  s.SendKeys("n");
  EXPECT_EQ(s.WaitForExit(), 0);
  // The codes stay in the store as they were typed.
  EXPECT_EQ(Store().substr(0, 21), "@X0Clight red |04red\r");
}

// ---- The status bar ------------------------------------------------------------------------

TEST_F(OnelinerE2e, FunctionKeysSwitchTheBarPagesAndF10RemovesIt) {
  Mkdrop(
      "--local --name 'Ola Caller' --location 'Oslo, Norway' --security 77 --calls 1201"
      " --comment 'pays in cookies'");
  PtySession s(Door());
  ASSERT_TRUE(s.WaitForText(kPrompt)) << s.ScreenDump();
  auto pad = [](std::string t, std::size_t n) {
    t.resize(n, ' ');
    return t;
  };
  struct Page {
    const char* key;
    std::string row0;
    std::string row1;  // empty: not compared (it holds the clock)
    int highlighted_col;
    int plain_col;
  };
  const Page pages[] = {
      {"F1", " User [" + pad("Ola Caller", 30) + "][" + pad("Oslo, Norway", 30) + "]  Vip [ ]",
       " Comment [" + pad("pays in cookies", 45) + "]  Help F5-F8   Chat [ ]", 7, 1},
      {"F2", " LvL [ 77] UL(#/Mb) [    0/    0] Posted  [    0] Calls [ 1201]", "", 8, 1},
      {"F5", " Alt: [C]hat    Send [G]arbage    [H]ang Up    [Q]uit Door    Clean [S]creen",
       "      [T]ype File    [Z]end File  [J]ump 2 Dos [L]ockout", 7, 8},
      {"F7", " Shift: [Insert] Toggle Vip  User    [Home] Will Send Bell To Wpke User Up ;)",
       "        [Delete] Toggle Kill User    [End]  Toggle 25/43/50 Screen Lines Mode", 9, 1},
      {"F8", " [F1]..[F4] Information  [F5] Help: Alt Keys  [F6] Help: Arrow/PgUp/PgDn Keys",
       " [F7] Help: Ins/Home/Del/End Keys  [F9] About Door  [F10] Removes The Bar", 2, 1},
      {"F9", kBanner, kAboutLine, 0, 16},
  };
  for (const Page& p : pages) {
    // The whole frame is in once the cursor is back in the door's window.
    Press(
        s, p.key,
        [&] {
          return s.ScreenText(0) == p.row0 && (p.row1.empty() || s.ScreenText(1) == p.row1) &&
                 s.CursorPos() == std::pair{23, 0};
        },
        p.key);
    EXPECT_EQ(s.CellColour(0, p.highlighted_col).fg, 4) << p.key;
    EXPECT_EQ(s.CellColour(0, p.plain_col).fg, 0) << p.key;
    EXPECT_EQ(s.CellColour(0, p.plain_col).bg, 7) << p.key;
    EXPECT_EQ(s.ScreenText(22), kPrompt) << p.key;  // the door's window is untouched
  }
  // Page 6 shows the arrows in CP437.
  Press(
      s, "F6",
      [&] {
        return s.ScreenText(0).starts_with(" Shift: [\u2191] Inc Time 1 Min    [\u2192]") &&
               s.ScreenText(1).starts_with("        [\u2193] Dec Time 1 Min    [\u2190]");
      },
      "F6");

  Press(
      s, "F10",
      [&] {
        return s.ScreenText(0).empty() && s.ScreenText(1).empty() &&
               s.CursorPos() == std::pair{23, 0};
      },
      "F10");
  EXPECT_EQ(s.ScreenText(22), kPrompt);
  // The door's window reaches the top again: the two lines that the editor's end and the
  // closing line scroll move the logo into rows 0 and 1.
  PressAndSee(s, "y", kInputHeader);
  s.SendKey("Esc");
  EXPECT_EQ(s.WaitForExit(), 0);
  std::vector<std::string> last = LastDoorScreen(s);
  EXPECT_EQ(last[0], kLogoRow1);
  EXPECT_EQ(last[20], kPrompt);
  EXPECT_EQ(last[21], kInputHeader);
  EXPECT_EQ(last[23], "`" + std::string(77, '-') + "\u2229");
}

// ---- Time: inactivity ----------------------------------------------------------------------

TEST_F(OnelinerE2e, IdleWarningAtTwoMinutesAndTimeOutAtThreeUnderFaketime) {
  std::filesystem::create_directory(Path("text"));
  const std::string ansi_art = "\x1b[1;33mYou dozed off.\x1b[0m\r\n";
  testing::WriteBytes(Path("text/TIMEOUT.ANS"), {ansi_art.begin(), ansi_art.end()});
  struct Case {
    const char* name;
    bool with_timeout_screen;
  };
  for (Case c : {Case{"no BBS files", false}, Case{"TIMEOUT.ANS", true}}) {
    if (c.with_timeout_screen) Mkdrop("--local --time-left 60 --text-dir " + Path("text") + "/");
    PtyOptions o = Door();
    o.faketime = "@2026-12-22 10:00:00 x60";
    PtySession s(o);
    ASSERT_TRUE(s.WaitForText(kPrompt)) << c.name << "\n" << s.ScreenDump();
    const int bells = s.Bells();

    const std::string warning = "Warning: Inactivity timeout in 60 sec.";
    ASSERT_TRUE(s.WaitForText(warning, 10s)) << c.name << "\n" << s.ScreenDump();
    // On the line above the cursor, over the prompt's start; the cursor goes back.
    EXPECT_EQ(s.ScreenText(22), warning + kPrompt.substr(warning.size())) << c.name;
    EXPECT_TRUE(s.WaitUntil([&] { return s.CursorPos() == std::pair{23, 0}; })) << c.name;
    EXPECT_TRUE(s.WaitUntil([&] { return s.Bells() >= bells + 2; })) << c.name;
    EXPECT_FALSE(s.Exited()) << c.name;

    EXPECT_EQ(s.WaitForExit(10s), 0) << c.name;
    EXPECT_TRUE(s.ModeRestored()) << c.name;
    EXPECT_FALSE(s.AltScreen()) << c.name;
    std::string drawn = DrawnByDoor(s);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        drawn, m,
        std::regex(
            "TORVeX: Inactivity occured at 10:0(2:59|3:0\\d) on Tuesday December 22, 2026\\.")))
        << c.name;
    auto art = drawn.find("You dozed off.");
    if (c.with_timeout_screen) {
      ASSERT_NE(art, std::string::npos) << c.name;
      EXPECT_LT(art, static_cast<std::size_t>(m.position(0))) << c.name;
    } else {
      EXPECT_EQ(art, std::string::npos) << c.name;
    }
  }
}

TEST_F(OnelinerE2e, QuietModeKeepsTheIdleWarningSilent) {
  PtyOptions o = Door({"-Q"});
  o.faketime = "+0 x60";
  PtySession s(o);
  ASSERT_TRUE(s.WaitForText(kPrompt));
  ASSERT_TRUE(s.WaitForText("Warning: Inactivity timeout in 60 sec.", 10s)) << s.ScreenDump();
  ASSERT_TRUE(s.WaitUntil([&] { return s.CursorPos() == std::pair{23, 0}; }));
  s.Pump(50ms);
  EXPECT_EQ(s.Bells(), 0);
  s.Signal(SIGTERM);
  EXPECT_EQ(s.WaitForExit(), 0);
}

TEST_F(OnelinerE2e, TwoMinutesLeftWarnsAndTheEndOfTheTimeLimitEndsTheDoor) {
  Mkdrop("--local --time-left 2");
  PtyOptions o = Door();
  o.faketime = "@2026-12-22 10:20:30 x60";
  PtySession s(o);
  // Over the prompt, as the first wait begins (it checks the time before it first sleeps). The
  // bound is real time for a loaded machine's start-up; the door's clock then runs 60 times
  // faster, so the end follows about two seconds after the door started.
  const std::string warning = "Warning: Less then 2 minutes remaining for this call.";
  ASSERT_TRUE(s.WaitForText(warning, 5s)) << s.ScreenDump();
  EXPECT_EQ(s.ScreenText(22), warning + kPrompt.substr(warning.size()));
  // At 10:22 no minute is left.
  EXPECT_EQ(s.WaitForExit(10s), 0);
  EXPECT_NE(DrawnByDoor(s).find("Your time limit has expired, please call back tomorrow."),
            std::string::npos);
  EXPECT_EQ(DrawnByDoor(s).find("Inactivity"), std::string::npos);
  EXPECT_TRUE(s.ModeRestored());
  std::string drop = Slurp(Path("PCEDOOR.DA0"));
  ASSERT_EQ(drop.size(), 1704u);
  EXPECT_EQ(drop[1317], 0);  // TimeLeft: nothing left
  EXPECT_EQ(drop[1318], 0);
}

// ---- Signals and the drop file --------------------------------------------------------------

TEST_F(OnelinerE2e, SignalAtThePromptWritesTheDropFileBackAndRestoresTheTerminal) {
  Mkdrop("--local --time-left 45 --fill 0xA5 --name 'Ola Caller'");
  const std::string drop_before = Slurp(Path("PCEDOOR.DA0"));
  const std::string config_before = Slurp(Path("EXPRESS.CF0"));
  ASSERT_EQ(drop_before.size(), 1704u);
  struct Case {
    int sig;
    int code;
  };
  for (Case c : {Case{SIGTERM, 0}, Case{SIGHUP, 99}, Case{SIGINT, 0}}) {
    testing::WriteBytes(Path("PCEDOOR.DA0"), {drop_before.begin(), drop_before.end()});
    PtyOptions o = Door();
    o.faketime = "@2026-12-22 10:20:00";
    PtySession s(o);
    ASSERT_TRUE(s.WaitForText(kPrompt)) << c.sig;
    s.Signal(c.sig);
    EXPECT_EQ(s.WaitForExit(), c.code) << c.sig;
    EXPECT_TRUE(s.ModeRestored()) << c.sig;
    EXPECT_FALSE(s.AltScreen()) << c.sig;
    EXPECT_TRUE(s.CursorVisible()) << c.sig;
    // Within the first minute: 45 minutes left, written back over the same 45.
    ExpectSameBytes(Slurp(Path("PCEDOOR.DA0")), drop_before, std::to_string(c.sig));
    ExpectSameBytes(Slurp(Path("EXPRESS.CF0")), config_before, std::to_string(c.sig));
    EXPECT_EQ(Store(), Crlf(Repeat(kDefaultStored, 14))) << c.sig;
  }
}

TEST_F(OnelinerE2e, SignalWhileALineIsTypedLeavesTheStoreAlone) {
  PtySession s(Door());
  ASSERT_TRUE(s.WaitForText(kPrompt));
  PressAndSee(s, "y", kInputHeader);
  PressAndSee(s, "a", "    a");
  PressAndSee(s, "b", "    ab");
  s.Signal(SIGTERM);
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_TRUE(s.ModeRestored());
  EXPECT_EQ(Store(), Crlf(Repeat(kDefaultStored, 14)));
}

TEST_F(OnelinerE2e, MinutesThatPassedAreTakenFromTheDropFilesTimeLeft) {
  Mkdrop("--local --time-left 45 --fill 0xA5");
  std::string expected = Slurp(Path("PCEDOOR.DA0"));
  PtyOptions o = Door();
  o.faketime = "@2026-12-22 10:20:30 x30";
  PtySession s(o);
  ASSERT_TRUE(s.WaitForText(kPrompt));
  // The idle warning is the clock: two minutes after the prompt it is about 10:22:30.
  ASSERT_TRUE(s.WaitForText("Warning: Inactivity timeout", 10s));
  s.Signal(SIGTERM);
  EXPECT_EQ(s.WaitForExit(), 0);
  expected[1317] = 43;  // TimeLeft, a little-endian word
  expected[1318] = 0;
  ExpectSameBytes(Slurp(Path("PCEDOOR.DA0")), expected);
}

// ---- A store that cannot be had -------------------------------------------------------------

TEST_F(OnelinerE2e, StoreThatCanNeitherBeOpenedNorCreatedIsAFatalDiskError) {
  struct Case {
    const char* name;
    std::function<PtyOptions()> setup;
    std::size_t entries_after;  // what the directory holds afterwards
  };
  const Case cases[] = {
      {"a directory of the store's name",
       [&] {
         std::filesystem::create_directory(StorePath());
         return Door();
       },
       1},
      {"a directory the door may not write",
       [&] {
         ::chmod(dir_.path().c_str(), 0555);
         return AsNobody(Door());
       },
       0},
      // Replacing a store the door cannot read would lose every line in it.
      {"a store the door may not read, in a directory it may write",
       [&] {
         WriteStore("keep me\r\n");
         ::chmod(StorePath().c_str(), 0600);
         ::chmod(dir_.path().c_str(), 0777);
         return AsNobody(Door());
       },
       1},
  };
  for (const Case& c : cases) {
    PtySession s(c.setup());
    EXPECT_EQ(s.WaitForExit(), 99) << c.name << "\n" << s.ScreenDump();
    EXPECT_NE(DrawnByDoor(s).find("Fatal disk I/O error!"), std::string::npos) << c.name;
    EXPECT_EQ(DrawnByDoor(s).find("Add a new line"), std::string::npos) << c.name;
    // Also on the restored screen, from standard error, for the sysop and the BBS's log.
    EXPECT_TRUE(s.WaitForText("Fatal disk I/O error!")) << c.name << "\n" << s.ScreenDump();
    EXPECT_FALSE(s.AltScreen()) << c.name;
    EXPECT_TRUE(s.ModeRestored()) << c.name;
    // Nothing was left behind: no temporary store beside the name.
    std::vector<std::string> entries;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      entries.push_back(e.path().filename().string());
    EXPECT_EQ(entries.size(), c.entries_after) << c.name;
    if (std::filesystem::is_regular_file(StorePath())) {
      EXPECT_EQ(Store(), "keep me\r\n") << c.name;
    }
    ::chmod(dir_.path().c_str(), 0700);
    std::filesystem::remove_all(StorePath());
  }
}

TEST_F(OnelinerE2e, FatalDiskErrorGoesToStandardErrorAsPlainText) {
  std::filesystem::create_directory(StorePath());
  testing::TempDir logs;
  PtySession s(StderrTo(Door(), logs / "stderr.txt"));
  EXPECT_EQ(s.WaitForExit(), 99);
  EXPECT_NE(DrawnByDoor(s).find("Fatal disk I/O error!"), std::string::npos);
  // After the one line that says why the session is local: no drop file here.
  EXPECT_EQ(Slurp(logs / "stderr.txt"), "TORVeX: local session: " + dir_ / "PCEDOOR.DA0" +
                                            " is missing\nFatal disk I/O error!\n");
}

TEST_F(OnelinerE2e, StoreThatCannotBeRewrittenGivesTheRunTimeErrorReportAndKeepsTheOldLines) {
  const std::string old = Crlf(Repeat("keep me", 14));
  WriteStore(old);
  ::chmod(dir_.path().c_str(), 0555);
  PtySession s(AsNobody(Door()));
  ASSERT_TRUE(s.WaitForText(kPrompt)) << s.ScreenDump();
  PressAndSee(s, "y", kInputHeader);
  PressAndSee(s, "h", "    h");
  PressAndSee(s, "i", "    hi");
  s.SendKey("Enter");
  EXPECT_EQ(s.WaitForExit(), 0);
  std::string drawn = DrawnByDoor(s);
  EXPECT_NE(drawn.find("* TORVeX has trapped a runtime error."), std::string::npos);
  EXPECT_TRUE(std::regex_search(
      drawn, std::regex("DOS ERROR: File access denied at [0-9A-F]{4}:[0-9A-F]{4}")));
  EXPECT_TRUE(s.ModeRestored());
  ::chmod(dir_.path().c_str(), 0700);
  EXPECT_EQ(Store(), old);
}

// ---- Switches ------------------------------------------------------------------------------

TEST_F(OnelinerE2e, HelpSwitchShowsTheHelpScreenOnBothScreensAndEndsWithZero) {
  for (const char* arg : {"-?", "/?"}) {
    PtySession s(Door({arg, "garbage"}));
    EXPECT_EQ(s.WaitForExit(), 0) << arg;
    const std::string rule_about = "[ TORVeX 2.67 Door Kit ]";
    std::string rule;
    for (int i = 0; i < 27; ++i) rule += "\u2500";
    const std::string lines[] = {
        " Valid command line switches for all doors written with TORVeX Version 2.67",
        " -A  Force no ANSI color switch",
        " -C  Force no carrier checking switch",
        " -D  Force no direct screen writes switch",
        " -L  Force local mode switch",
        " -I  Force internal ansi emulation switch",
        " -N  Node number switch",
        " -T  Time limit override switch",
        " -Q  Local quiet mode switch",
        " -?  This help screen switch",
        " " + rule + rule_about + rule,
    };
    std::string drawn = DrawnByDoor(s);
    for (const auto& l : lines) {
      EXPECT_TRUE(s.WaitForText(l)) << arg << ": " << l << "\n" << s.ScreenDump();
      std::string head = l.starts_with(" -") || l.starts_with(" V") ? l : rule_about;
      EXPECT_NE(drawn.find(head), std::string::npos) << arg << ": " << head;
    }
    EXPECT_FALSE(s.AltScreen());
    EXPECT_TRUE(s.ModeRestored());
    EXPECT_FALSE(std::filesystem::exists(StorePath())) << "the door never ran";
  }
}

TEST_F(OnelinerE2e, HelpAndErrorReportsGoToStandardErrorAsPlainText) {
  testing::TempDir logs;
  PtySession help(StderrTo(Door({"-?"}), logs / "help.txt"));
  EXPECT_EQ(help.WaitForExit(), 0);
  std::string text = Slurp(logs / "help.txt");
  EXPECT_TRUE(text.starts_with(
      "\n Valid command line switches for all doors written with TORVeX Version 2.67\n\n"
      " -A  Force no ANSI color switch\n"))
      << text;
  EXPECT_NE(text.find(" \u2500\u2500\u2500"), std::string::npos) << text;
  EXPECT_NE(text.find("[ TORVeX 2.67 Door Kit ]"), std::string::npos) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << "no escape sequences";

  PtySession bad(StderrTo(Door({"-N12"}), logs / "bad.txt"));
  EXPECT_EQ(bad.WaitForExit(), 2);
  EXPECT_EQ(Slurp(logs / "bad.txt"),
            "\nTORVeX 2.67: Abnormal termination.\n"
            "ERROR #2 Invalid or missing value in -N:x. \"x\" should be 0..9\n\n"
            "Use /? or -? for help with command line switches...\n\n");
}

TEST_F(OnelinerE2e, BadArgumentsReportTheirErrorAndEndWithItsCode) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  const std::string unknown = "ERROR #1 Unknown or incorrect argument on command line.";
  const std::string node = "ERROR #2 Invalid or missing value in -N:x. \"x\" should be 0..9";
  const Case cases[] = {
      {{"x"}, 1, unknown},       {{"-"}, 1, unknown}, {{"garbage", "-?"}, 1, unknown},
      {{"-L", "Q"}, 1, unknown}, {{"-N12"}, 2, node}, {{"/n:3"}, 2, node},
  };
  for (const Case& c : cases) {
    PtySession s(Door(c.args));
    EXPECT_EQ(s.WaitForExit(), c.code) << c.args[0];
    for (const std::string& l :
         {std::string("TORVeX 2.67: Abnormal termination."), c.message,
          std::string("Use /? or -? for help with command line switches...")})
      EXPECT_TRUE(s.WaitForText(l)) << c.args[0] << ": " << l << "\n" << s.ScreenDump();
    EXPECT_FALSE(s.AltScreen());
    EXPECT_TRUE(s.ModeRestored());
    EXPECT_FALSE(std::filesystem::exists(StorePath())) << c.args[0];
  }
}

TEST_F(OnelinerE2e, NodeSwitchReadsThatNodesFiles) {
  Mkdrop("--node 0 --local --name 'Node Zero'");
  Mkdrop("--node 3 --local --name 'Nora Three' --time-left 50 --fill 0x5A");
  const std::string node0 = Slurp(Path("PCEDOOR.DA0"));
  const std::string node3 = Slurp(Path("PCEDOOR.DA3"));
  WriteStore(Crlf({"hello @USERNAME@"}));
  PtyOptions o = Door({"-N3"});
  o.faketime = "@2026-12-22 10:20:00";
  PtySession s(o);
  ASSERT_TRUE(s.WaitForText(kPrompt)) << s.ScreenDump();
  EXPECT_EQ(s.ScreenText(8), "     hello Nora Three");
  Press(
      s, "F1", [&] { return s.ScreenText(0).starts_with(" User [Nora Three "); }, "F1");
  s.SendKeys("n");
  EXPECT_EQ(s.WaitForExit(), 0);
  ExpectSameBytes(Slurp(Path("PCEDOOR.DA3")), node3);
  ExpectSameBytes(Slurp(Path("PCEDOOR.DA0")), node0);
}

TEST_F(OnelinerE2e, LocalSwitchKeepsARemoteDropFileLocal) {
  Mkdrop("--remote --port 1 --baud 28800 --name 'Far Caller'");
  WriteStore(Crlf({"@USERNAME@ at @BAUD@"}));
  PtyOptions o = Door({"-L"});
  // Were a port opened, it would be this one, which no one answers.
  o.env.push_back("TORVEX_COM1=tcp:127.0.0.1:1");
  PtySession s(o);
  ASSERT_TRUE(s.WaitForText(kPrompt)) << s.ScreenDump();
  EXPECT_EQ(s.ScreenText(8), "     Far Caller at Local");
  s.SendKeys("n");
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_NE(DrawnByDoor(s).find(kFarewell), std::string::npos);

  // Without -L the same files ask for that port, and the door cannot start.
  PtyOptions remote = o;
  remote.args.clear();
  PtySession r(remote);
  EXPECT_EQ(r.WaitForExit(), 202);  // the port status AND 255
  EXPECT_TRUE(r.WaitForText("Failed to open port...")) << r.ScreenDump();
  EXPECT_TRUE(r.ScreenContains("Error code: 202"));
  EXPECT_EQ(DrawnByDoor(r).find("Add a new line"), std::string::npos);
  EXPECT_TRUE(r.ModeRestored());
}

// ---- The sysop's terminal ------------------------------------------------------------------

TEST_F(OnelinerE2e, SmallTerminalShowsTheNoticeUntilItIsLargeEnough) {
  PtyOptions o = Door();
  o.rows = 20;
  o.cols = 60;
  PtySession s(o);
  ASSERT_TRUE(s.WaitForText("TORVeX needs a terminal of 80x25.")) << s.ScreenDump();
  // The notice may reach the pty in more than one write.
  EXPECT_TRUE(s.WaitForText("This one is 60x20: please enlarge it.")) << s.ScreenDump();
  EXPECT_FALSE(s.ScreenContains("Add a new line"));
  s.Resize(25, 80);
  ASSERT_TRUE(s.WaitForText(kPrompt)) << s.ScreenDump();
  EXPECT_EQ(s.ScreenText(0), kBanner);
  EXPECT_EQ(s.ScreenText(2), kLogoRow1);
  EXPECT_FALSE(s.ScreenContains("needs a terminal"));
  s.SendKeys("n");
  EXPECT_EQ(s.WaitForExit(), 0);
}

}  // namespace
}  // namespace torvex::test
