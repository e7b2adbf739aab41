// SPDX-License-Identifier: MIT
#include "kit/console/line_editor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/key_machine.h"

namespace torvex {
namespace {

using namespace torvex::testing;  // NOLINT: key names

// The screen line the field sits on, as the caller's terminal shows it: printable bytes
// overwrite, ESC [ n D moves left, CR goes to column 0. The field starts at column 0.
struct ScreenLine {
  // Cells start as '#', which no expected field contains, so a cell the editor never wrote shows
  // up in a comparison instead of passing for blank fill.
  std::string cells = std::string(300, '#');
  int column = 0;

  // Only cells and column carry over between calls, so each string must hold its escape sequences
  // whole. A failing ASSERT returns from Feed alone: the test is marked failed, but the replay
  // goes on with the next string.
  void Feed(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      char c = s[i];
      if (c == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
        // j runs over the digits behind the bracket. For ESC [ 1 D, n becomes 1 and j stops on the
        // D; setting i to j then lets the loop's own increment step past it.
        std::size_t j = i + 2;
        int n = 0;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') n = n * 10 + (s[j++] - '0');
        ASSERT_LT(j, s.size());
        ASSERT_EQ(s[j], 'D') << "only cursor-left is expected";
        column -= n;
        ASSERT_GE(column, 0) << "cursor left of the field";
        i = j;
      } else if (c == '\r') {
        column = 0;
      } else if (c == '\n') {
      } else {
        cells[static_cast<std::size_t>(column++)] = c;
      }
    }
  }
};

// Rebuilds the line from the first count strings; a larger count is cut to what was printed. Given
// a mark from TypeWatching, it yields the field as it stood when that key was typed.
ScreenLine Replay(const std::vector<Printed>& printed, std::size_t count) {
  ScreenLine line;
  for (std::size_t i = 0; i < count && i < printed.size(); ++i) line.Feed(printed[i].text);
  return line;
}

struct EditorRun {
  Text text;
  std::uint8_t max_len = 70;
  bool clear = false;
  bool upper_case = false;
  char fill = ' ';
};
// The lambda in RunInputLine captures nothing, so the arguments go in and the edited text comes
// out through this global. Each test has to assign it before running, or it would go on with the
// text and options left by an earlier one.
EditorRun run;

int RunInputLine() {
  return dos::RunProgram(
      [] { InputLine(run.text, run.max_len, run.clear, run.upper_case, run.fill); });
}

// Types the keys one by one, as a person does (GetKey drops typed-ahead local keys), and
// notes how much had been printed when each key was typed.
std::vector<std::size_t> TypeWatching(KeyMachine& m, const std::vector<std::uint16_t>& keys) {
  // The callbacks copy this pointer, so the vector stays alive as long as one of them does, even
  // after this function has returned its own copy of the marks.
  auto marks = std::make_shared<std::vector<std::size_t>>();
  for (std::uint16_t k : keys) {
    m.at_sleep.push_back([&m, k, marks](std::int64_t) {
      // The mark is taken before the key is stored, so the strings from marks[i] up to marks[i +
      // 1] are what key i made the editor print.
      marks->push_back(m.printed.size());
      m.clock.AdvanceSeconds(0.1);
      bios::StoreKeystroke(k);
    });
  }
  // The callbacks run inside this call, so the marks are complete only after it. A key the editor
  // never waited for leaves no mark, which is why callers check the size before they index.
  EXPECT_EQ(RunInputLine(), 0);
  return *marks;
}

std::vector<std::uint16_t> Chars(std::string_view s) {
  std::vector<std::uint16_t> v;
  for (char c : s) v.push_back(Ascii(c));
  return v;
}

// Takes the left side by value and appends to that copy, so a chain such as c.keys +
// std::vector{kKeyEnter} leaves the case table unchanged.
std::vector<std::uint16_t> operator+(std::vector<std::uint16_t> a,
                                     const std::vector<std::uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct EditCase {
  const char* what;
  std::string initial;
  std::uint8_t max_len;
  std::vector<std::uint16_t> keys;  // Enter follows
  std::string expected;
  // Zero-based, and equal to the number of characters left of the cursor because the field starts
  // at column 0. It can reach max_len: a full field of 70 leaves the cursor at 70.
  int cursor;  // column of the cursor before Enter
  bool clear = false;
  bool upper_case = false;
  char fill = ' ';
};

TEST(InputLine, EditingKeys) {
  const std::string a69(69, 'a');
  // Typing overwrites and deleting closes the gap. With abcd and the cursor at 2, X gives abXd and
  // cursor 3, while Backspace removes the b, giving acd and cursor 1. In a full field a new
  // character replaces the last one: 69 a's, then y, then z end in z with the cursor still at 70.
  const EditCase cases[] = {
      {"three letters", "", 70, Chars("abc"), "abc", 3},
      {"71st character replaces the 70th", "", 70, Chars(a69 + "yz"), a69 + "z", 70},
      {"typing inside overwrites", "", 70,
       Chars("abcd") + std::vector{kKeyLeft, kKeyLeft} + Chars("X"), "abXd", 3},
      {"initial text: cursor behind it", "hello", 70, {}, "hello", 5},
      {"overwrite at the start", "hello", 70, std::vector{kKeyHome} + Chars("J"), "Jello", 1},
      {"Home one character in", "abc", 70, {kKeyLeft, kKeyLeft, kKeyHome}, "abc", 0},
      {"Left at the start does nothing", "ab", 70, {kKeyHome, kKeyLeft}, "ab", 0},
      {"Backspace at the start of an empty field", "", 70, {kKeyBackspace}, "", 0},
      {"Backspace at the start of the text", "ab", 70, {kKeyHome, kKeyBackspace}, "ab", 0},
      {"Backspace at the end", "abc", 70, {kKeyBackspace}, "ab", 2},
      {"Backspace inside", "abcd", 70, {kKeyLeft, kKeyLeft, kKeyBackspace}, "acd", 1},
      {"Backspace inside, fill redrawn",
       "abcd",
       6,
       {kKeyLeft, kKeyBackspace},
       "abd",
       2,
       false,
       false,
       '_'},
      {"Right passes over a character", "abcd", 70, {kKeyHome, kKeyRight, kKeyRight}, "abcd", 2},
      {"Right at the end does nothing", "ab", 70, {kKeyRight}, "ab", 2},
      {"End", "abcd", 70, {kKeyHome, kKeyRight, kKeyEnd}, "abcd", 4},
      {"Del on empty text does nothing", "", 70, {kKeyDel}, "", 0},
      {"Del at the start", "abcd", 70, {kKeyHome, kKeyDel}, "bcd", 0},
      {"Del inside", "abcd", 70, {kKeyHome, kKeyRight, kKeyDel}, "acd", 1},
      {"Del at the end deletes nothing", "abcd", 70, {kKeyDel}, "abcd", 4},
      {"Del of the last character of a full field", "abc", 3, {kKeyLeft, kKeyDel}, "ab", 2},
      {"Up and Down do nothing", "ab", 70, {kKeyUp, kKeyDown, kKeyLeft, kKeyUp}, "ab", 1},
      {"control codes do nothing", "", 70, {0x1E01, 0x0F09, 0x0A0A, 0x1C0A}, "", 0},
      {"7Fh is a character", "", 70, {0x0E7F}, "\x7f", 1},
      // A local F1 is the sysop's hot key and never reaches the editor.
      {"PgUp and Ins are characters", "", 70, {kKeyPgUp, kKeyIns}, "\xc9\xd2", 2},
      {"full field from the start: typing replaces the last", "abc", 3, Chars("x"), "abx", 3},
      {"initial text cut to the field", "abcdefgh", 5, {}, "abcde", 5},
      {"clear empties the text first", "old", 70, Chars("n"), "n", 1, true},
      {"upper case a to z only", "", 70, Chars("ab1z\xe4"), "AB1Z\xe4", 5, false, true},
      {"fill character behind the text", "ab", 5, {kKeyLeft}, "ab", 1, false, false, '.'},
  };
  for (const auto& c : cases) {
    KeyMachine m;
    run = {Text(c.initial), c.max_len, c.clear, c.upper_case, c.fill};
    std::vector<std::size_t> marks = TypeWatching(m, c.keys + std::vector{kKeyEnter});
    // This has to stop the test, since marks.back() below is taken as Enter's mark. A shorter
    // vector means the editor ended before all keys were typed.
    ASSERT_EQ(marks.size(), c.keys.size() + 1) << c.what;
    EXPECT_EQ(run.text.str(), c.expected) << c.what;

    // Before Enter the field shows the text, then fill, and the cursor stands at p.
    ScreenLine before = Replay(m.printed, marks.back());
    // The expected text must not be longer than max_len, as this subtraction is unsigned. For ab
    // in a field of 5 with '.' as fill it gives "ab..."; after Enter the same five cells must read
    // ab and three spaces.
    std::string field = c.expected + std::string(c.max_len - c.expected.size(), c.fill);
    EXPECT_EQ(before.cells.substr(0, c.max_len), field) << c.what;
    EXPECT_EQ(before.column, c.cursor) << c.what;

    // Enter erases the fill and ends the line.
    ScreenLine after = Replay(m.printed, m.printed.size());
    EXPECT_EQ(after.cells.substr(0, c.max_len),
              c.expected + std::string(c.max_len - c.expected.size(), ' '))
        << c.what;
    EXPECT_EQ(m.printed.back().text, "\r\n") << c.what;
  }
}

// Checks the exact strings and not just the final picture: 70 single fill characters, 70 single
// steps left, then one string per typed character. Enter prints 70 - 3 = 67 spaces, from the
// cursor to the end of the field.
TEST(InputLine, DrawsTheFieldTypesAndEndsAsTheOnelinerSeesIt) {
  KeyMachine m;
  run = {Text(), 70, false, false, ' '};
  TypeWatching(m, Chars("abc") + std::vector{kKeyEnter});
  std::vector<std::string> expected;
  for (int i = 0; i < 70; ++i) expected.push_back(" ");
  for (int i = 0; i < 70; ++i) expected.push_back("\x1b[1D");
  expected.insert(expected.end(), {"a", "b", "c"});
  for (int i = 0; i < 67; ++i) expected.push_back(" ");
  expected.push_back("\r\n");
  std::vector<std::string> texts;
  for (const auto& p : m.printed) texts.push_back(p.text);
  EXPECT_EQ(texts, expected);
  EXPECT_EQ(run.text.str(), "abc");
}

std::vector<std::string> TextsFrom(const KeyMachine& m, std::size_t from) {
  std::vector<std::string> v;
  for (std::size_t i = from; i < m.printed.size(); ++i) v.push_back(m.printed[i].text);
  return v;
}

TEST(InputLine, OutputOfEachKey) {
  struct OutputCase {
    const char* what;
    std::string initial;
    std::uint8_t max_len;
    std::vector<std::uint16_t> before;  // keys typed first
    std::uint16_t key;
    // Compared string by string, so the grouping counts too: Backspace at the end of the text must
    // arrive as one string, Backspace inside it as several.
    std::vector<std::string> output;  // what that key prints
    char fill = ' ';
  };
  const std::string L = "\x1b[1D";
  // In "Backspace inside" Left puts the cursor at 3. Three steps go back to the start, abd is
  // redrawn, three dots fill columns 3 to 5, and four steps lead from 6 back to 2. Del redraws
  // from one column before the cursor, if there is one, and adds a single fill character; at the
  // end of abcd it thus prints the d again although nothing is deleted.
  const OutputCase cases[] = {
      {"character at the end", "ab", 5, {}, Ascii('c'), {"c"}},
      {"character inside", "ab", 5, {kKeyHome}, Ascii('X'), {"X"}},
      {"character in a full field", "abc", 3, {}, Ascii('z'), {L, "z"}},
      {"Backspace at the end: one string", "abc", 5, {}, kKeyBackspace, {L + "." + L}, '.'},
      {"Backspace inside",
       "abcd",
       6,
       {kKeyLeft},
       kKeyBackspace,
       {L, L, L, "abd", ".", ".", ".", L, L, L, L},
       '.'},
      {"Left", "ab", 5, {}, kKeyLeft, {L}},
      {"Right", "ab", 5, {kKeyHome}, kKeyRight, {"a"}},
      {"Home", "abc", 5, {kKeyLeft}, kKeyHome, {L, L}},
      {"End", "abcd", 6, {kKeyHome, kKeyRight}, kKeyEnd, {"bcd"}},
      {"Del at the start", "abc", 5, {kKeyHome}, kKeyDel, {"bc", ".", L, L, L}, '.'},
      {"Del inside", "abcd", 6, {kKeyHome, kKeyRight}, kKeyDel, {L, "acd", ".", L, L, L}, '.'},
      {"Del at the end", "abcd", 6, {}, kKeyDel, {L, "d", ".", L}, '.'},
      {"Backspace at the start", "ab", 5, {kKeyHome}, kKeyBackspace, {}},
      {"Up", "ab", 5, {}, kKeyUp, {}},
  };
  for (const auto& c : cases) {
    KeyMachine m;
    run = {Text(c.initial), c.max_len, false, false, c.fill};
    // The key under test has index before.size() and Enter follows it directly, so the last two
    // marks enclose exactly the output of that key.
    std::vector<std::size_t> marks = TypeWatching(m, c.before + std::vector{c.key, kKeyEnter});
    ASSERT_EQ(marks.size(), c.before.size() + 2) << c.what;
    std::vector<std::string> out = TextsFrom(m, marks[c.before.size()]);
    // TextsFrom runs to the end of all output, so what Enter printed is cut off here.
    out.resize(marks.back() - marks[c.before.size()]);
    EXPECT_EQ(out, c.output) << c.what;
  }
}

TEST(InputLine, EscReturnsTheTextAsItWasAndRedrawsIt) {
  KeyMachine m;
  run = {Text("hi"), 70, false, false, ' '};
  std::vector<std::size_t> marks = TypeWatching(m, Chars("xyz") + std::vector{kKeyLeft, kKeyEsc});
  EXPECT_EQ(run.text.str(), "hi");
  std::vector<std::string> expected(4, "\x1b[1D");  // back to the start from p = 4
  expected.push_back("hi");
  // The 68 blanks are 70 less the two letters of hi; they also cover what is left of xyz on the
  // line.
  for (int i = 0; i < 68; ++i) expected.push_back(" ");
  expected.push_back("\r\n");
  EXPECT_EQ(TextsFrom(m, marks.back()), expected);
  ScreenLine after = Replay(m.printed, m.printed.size());
  EXPECT_EQ(after.cells.substr(0, 70), "hi" + std::string(68, ' '));
}

// With clear set the text is emptied before editing starts, so Esc goes back to the empty text and
// not to "old".
TEST(InputLine, EscWithClearReturnsEmpty) {
  KeyMachine m;
  run = {Text("old"), 70, true, false, ' '};
  TypeWatching(m, Chars("new") + std::vector{kKeyEsc});
  EXPECT_EQ(run.text.str(), "");
  ScreenLine after = Replay(m.printed, m.printed.size());
  EXPECT_EQ(after.cells.substr(0, 70), std::string(70, ' '));
}

TEST(InputLine, EchoesCharactersOneByOneAndRedrawsWholeTexts) {
  // Typed characters go out alone, so the pipeline never sees a colour code in them; a redraw
  // sends the text whole, so codes typed into the line take effect then.
  KeyMachine m;
  run = {Text(), 20, false, false, ' '};
  // Seven keys give marks[0] to marks[6]. Index 0 is the '|', so the first four strings from there
  // are the echoes; index 5 is Del, whose first string is the whole remaining text.
  std::vector<std::size_t> marks =
      TypeWatching(m, Chars("|04x") + std::vector{kKeyHome, kKeyDel, kKeyEnter});
  EXPECT_EQ(run.text.str(), "04x");
  std::vector<std::string> typed = TextsFrom(m, marks[0]);
  typed.resize(4);
  EXPECT_EQ(typed, (std::vector<std::string>{"|", "0", "4", "x"}));
  EXPECT_EQ(m.printed[marks[5]].text, "04x");
}

TEST(InputLine, CallersCursorKeysEditLikeTheLocalOnes) {
  KeyMachine m;
  Session.LocalMode = false;
  // Two cursor-left sequences move from 3 to 1, X overwrites the b to give aXc, ESC [ K goes to
  // the end at 3, and 7Fh removes the c.
  m.caller.Send("abc\x1b[D\x1b[DX\x1b[K\x7f\r");
  run = {Text(), 70, false, false, ' '};
  EXPECT_EQ(RunInputLine(), 0);
  EXPECT_EQ(run.text.str(), "aX") << "End, then DEL as Backspace";
}

TEST(InputLine, ModernTerminalKeysEditTheLine) {
  KeyMachine m;
  Session.LocalMode = false;
  // Home, Delete, End, an unknown sequence, then Enter as a lone LF.
  m.caller.Send("abcd\x1b[1~\x1b[3~\x1b[4~\x1b[99~e\n");
  run = {Text(), 70, false, false, ' '};
  EXPECT_EQ(RunInputLine(), 0);
  EXPECT_EQ(run.text.str(), "bcde");
}

TEST(InputLine, IdleTimeOutWhileEditingEndsTheDoor) {
  KeyMachine m;
  run = {Text("keep"), 70, false, false, ' '};
  m.Type(Ascii('!'), 1);
  // The program's result is 0 here as after a normal Enter, so the message in the output is what
  // shows that the time-out ended it.
  EXPECT_EQ(RunInputLine(), 0);
  EXPECT_EQ(run.text.str(), "keep");  // the text typed so far is lost
  EXPECT_NE(m.AllOutput().find("Inactivity occured"), std::string::npos);
}

}  // namespace
}  // namespace torvex
