// SPDX-License-Identifier: MIT
#include "kit/output/colour_codes.h"

#include <gtest/gtest.h>

#include <string>

#include "output_fixture.h"

// Checks how @X codes and pipe codes in a text become ANSI sequences, and how SetColours sends
// them. The tables pair a code with its expansion, and the tests run them through AtX and Pipe,
// which expand a Text in place. Session.AnsiColour decides whether valid codes expand or vanish,
// while malformed ones stay as text in both cases. ESC is a literal of its own, so it joins the
// string after it and its hex escape cannot swallow the next character.
#define ESC "\x1B"

namespace torvex {
namespace {

using testing::captured;

class ColourCodesTest : public testing::OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    // The tables need colour on; tests of the other case turn it off themselves.
    Session.AnsiColour = true;
    // Stored strings are emitted as they are, codes inside them included.
    Session.BbsConfig.SetPromptColours(1, "<P1@X07>");
    // The first two strings hold codes of their own, so an expander that scanned its own output
    // again would be caught.
    Session.BbsConfig.SetPromptColours(2, "<P2|07>");
    Session.BbsConfig.SetPromptColours(3, "<P3>");
    Session.BbsConfig.SetPromptColours(4, "<P4>");
  }
};

std::string AtX(std::string_view in) {
  Text t(in);
  ExpandColourCodes(t);
  return t.str();
}
std::string Pipe(std::string_view in) {
  Text t(in);
  ExpandPipeCodes(t);
  return t.str();
}

// code leaves out the "@X" or "|" in front. An empty expected string means the code is recognised
// and removed, not left as text.
struct Row {
  const char* code;
  const char* expected;
};

// Every row of the @X table, with its boundaries.
constexpr Row kAtXRows[] = {
    {"00", ESC "[0m" ESC "[0;30m"},
    {"03", ESC "[0m" ESC "[0;36m"},
    {"07", ESC "[0m" ESC "[0;37m"},
    {"08", ESC "[0m" ESC "[1;30m"},
    {"0C", ESC "[0m" ESC "[1;31m"},
    {"0F", ESC "[0m" ESC "[1;37m"},
    {"10", ESC "[0;30;44m"},
    {"17", ESC "[0;37;44m"},
    {"18", ESC "[1;30;44m"},
    {"1E", ESC "[1;33;44m"},
    {"25", ESC "[0;35;42m"},
    {"3A", ESC "[1;32;46m"},
    {"4B", ESC "[1;36;41m"},
    {"5D", ESC "[1;35;45m"},
    {"61", ESC "[0;34;43m"},
    {"70", ESC "[0;30;47m"},
    {"7E", ESC "[1;33;47m"},
    {"1F", ESC "[0;1;44m"},
    {"2F", ESC "[0;1;42m"},
    {"3F", ESC "[0;1;46m"},
    {"4F", ESC "[0;1;41m"},
    {"5F", ESC "[0;1;45m"},
    {"6F", ESC "[0;1;43m"},
    {"7F", ESC "[0;1;47m"},
    {"80", ESC "[0;30m" ESC "[5m"},
    {"84", ESC "[0;31m" ESC "[5m"},
    {"87", ESC "[0;37m" ESC "[5m"},
    {"88", ESC "[1;30m" ESC "[5m"},
    {"89", ESC "[0;34m" ESC "[5m"},
    {"8C", ESC "[0;31m" ESC "[5m"},
    {"8F", ESC "[0;37m" ESC "[5m"},
    {"90", ESC "[00m"},
    {"91", "<P1@X07>"},
    {"92", "<P2|07>"},
    {"93", "<P3>"},
    {"94", "<P4>"},
    // Valid codes without a row vanish.
    {"95", ""},
    {"99", ""},
    {"9A", ""},
    {"9F", ""},
    {"0a", ""},
    {"0c", ""},
    {"8f", ""},
    {"1e", ""},
};

TEST_F(ColourCodesTest, EveryAtXRow) {
  for (const Row& row : kAtXRows) {
    // The first digit is the background and the second the foreground: 1E gives 44 for blue behind
    // 1;33 for bright yellow. The "<" and ">" show that nothing beside the code is lost.
    std::string code = std::string("@X") + row.code;
    EXPECT_EQ(AtX("<" + code + ">"), std::string("<") + row.expected + ">") << code;
    // The X may be written in lower case.
    code[1] = 'x';
    EXPECT_EQ(AtX("<" + code + ">"), std::string("<") + row.expected + ">") << code;
  }
}

// Every row of the pipe table, with its boundaries.
constexpr Row kPipeRows[] = {
    {"00", ESC "[0;30m"},
    {"01", ESC "[0;34m"},
    {"07", ESC "[0;37m"},
    {"08", ESC "[0;1;30m"},
    {"12", ESC "[0;1;31m"},
    {"15", ESC "[0;1;37m"},
    {"16", ""},
    {"17", ""},
    {"19", ""},
    {"20", ESC "[5;30m"},
    {"24", ESC "[5;31m"},
    {"27", ESC "[5;37m"},
    {"28", ESC "[5;1;30m"},
    {"35", ESC "[5;1;37m"},
    {"36", ""},
    {"39", ""},
    {"40", ESC "[40m"},
    {"44", ESC "[41m"},
    {"46", ESC "[43m"},
    {"47", ESC "[47m"},
    {"48", ""},
    {"50", ""},
    {"51", "<P1@X07>"},
    {"52", "<P2|07>"},
    {"53", "<P3>"},
    {"54", "<P4>"},
    {"55", ""},
    {"59", ""},
};

TEST_F(ColourCodesTest, EveryPipeRow) {
  // The number is decimal and its range picks the kind: 00 to 15 foreground, 20 to 35 the same
  // colours blinking, 40 to 47 background, 51 to 54 the stored prompt strings. So 24 is 20 + 4,
  // blinking red, or 5;31.
  for (const Row& row : kPipeRows) {
    std::string code = std::string("|") + row.code;
    EXPECT_EQ(Pipe("<" + code + ">"), std::string("<") + row.expected + ">") << code;
  }
}

// Malformed codes are ordinary text, whatever AnsiColour says.
TEST_F(ColourCodesTest, InvalidCodesStayAsText) {
  // The first digit must be 0 to 9 and the second a hex digit, so "@XA0" stays as text while
  // "@X9A" is a valid code that vanishes.
  const char* at_x[] = {"@XA0", "@XG1", "@X0", "@X", "@", "@Y07", "@X0G", "@X-1", "a@@X", "@ X07"};
  // The first digit goes up to 5 here: "|60" stays as text, while "|59" vanishes.
  const char* pipe[] = {"|60", "|9", "|", "|5", "|6a", "|a1", "|-1", "||", "|99"};
  for (bool ansi : {true, false}) {
    Session.AnsiColour = ansi;
    for (const char* s : at_x) EXPECT_EQ(AtX(s), s) << s;
    for (const char* s : pipe) EXPECT_EQ(Pipe(s), s) << s;
  }
}

TEST_F(ColourCodesTest, CodeAfterAnInvalidStartIsStillFound) {
  // After a failed start the scan goes on with the very next character. Skipping the length of a
  // whole code would miss the one that begins at the second "@".
  EXPECT_EQ(AtX("@@X07"), "@" ESC "[0m" ESC "[0;37m");
  EXPECT_EQ(AtX("@XZ@X1E!"), "@XZ" ESC "[1;33;44m!");
  EXPECT_EQ(Pipe("||07"), "|" ESC "[0;37m");
  EXPECT_EQ(Pipe("|9|44"), "|9" ESC "[41m");
}

TEST_F(ColourCodesTest, TextAroundCodesKeepsItsOrder) {
  // Neighbouring codes expand one after the other with nothing between them.
  EXPECT_EQ(AtX("one@X03two@X1E@X4Fthree"),
            "one" ESC "[0m" ESC "[0;36mtwo" ESC "[1;33;44m" ESC "[0;1;41mthree");
  // "|17" is valid but has no colour, so "b" and "c" close up.
  EXPECT_EQ(Pipe("a|07|44b|17c"), "a" ESC "[0;37m" ESC "[41mbc");
  EXPECT_EQ(AtX("no codes here"), "no codes here");
}

TEST_F(ColourCodesTest, WithoutAnsiColourCodesVanishWithoutTrace) {
  Session.AnsiColour = false;
  EXPECT_EQ(AtX("@X1EHello@x0C!@X91@X95"), "Hello!");
  // "|60" is still there because it is no code; the valid ones leave nothing behind, not even
  // "|51" with its stored string.
  EXPECT_EQ(Pipe("|07Hi|44|51|17 there|60"), "Hi there|60");
}

TEST_F(ColourCodesTest, ExpansionIsCutAt255) {
  // 63 codes of 4 bytes grow to 63 * 11 bytes: only the first 255 bytes of that remain.
  std::string in, full;
  for (int i = 0; i < 63; ++i) {
    in += "@X03";
    full += ESC "[0m" ESC "[0;36m";
  }
  // The input is 63 * 4 = 252 bytes and fits; the result would be 693. The cut ignores sequence
  // limits: 23 expansions fill 253 bytes, and two bytes of the next remain.
  EXPECT_EQ(AtX(in), full.substr(0, 255));

  std::string pipes, pipes_full;
  // 85 codes of 3 bytes fill the 255 exactly. At 9 bytes an expansion, 28 fit whole and 3 bytes of
  // the next are kept.
  for (int i = 0; i < 85; ++i) {
    pipes += "|15";
    pipes_full += ESC "[0;1;37m";
  }
  EXPECT_EQ(Pipe(pipes), pipes_full.substr(0, 255));
}

TEST(AnsiPrefixes, AttributesAndBackgrounds) {
  // The prefixes end without the closing "m", so more can be appended. The low three bits of attr
  // pick the colour, bit 3 adds "1;" and bit 7 turns the leading 0 into 5: 132 is 128 + 4, giving
  // 5;31.
  struct {
    std::uint8_t attr;
    const char* expected;
  } rows[] = {
      {0, ESC "[0;30"},
      {4, ESC "[0;31"},
      {7, ESC "[0;37"},
      {8, ESC "[0;1;30"},
      {9, ESC "[0;1;34"},
      {15, ESC "[0;1;37"},
      {128, ESC "[5;30"},
      {132, ESC "[5;31"},
      {143, ESC "[5;1;37"},
      // Background bits are not represented; the foreground digit stays inside the table.
      {0x1E, ESC "[0;1;33"},
      {0x70, ESC "[0;30"},
      {0xFF, ESC "[5;1;37"},
  };
  // The int cast makes a failure print a number; a std::uint8_t would be printed as a character.
  for (const auto& r : rows) EXPECT_EQ(AnsiColourPrefix(r.attr).str(), r.expected) << int(r.attr);

  // PC and ANSI colour numbers have red and blue swapped, that is bits 0 and 2: 1 becomes 4, 3
  // becomes 6, while 0, 2, 5 and 7 stay. The lambda is called on the spot to collect the eight
  // digits.
  EXPECT_EQ(std::string("04261537"), [] {
    std::string s;
    for (int i = 0; i < 8; ++i) s += AnsiDigit(i);
    return s;
  }());
  EXPECT_EQ(AnsiBackgroundPrefix(0).str(), ESC "[40");
  EXPECT_EQ(AnsiBackgroundPrefix(4).str(), ESC "[41");
  EXPECT_EQ(AnsiBackgroundPrefix(6).str(), ESC "[43");
}

TEST(ZeroPad2, OneDigitGetsALeadingZero) {
  EXPECT_EQ(ZeroPad2(0).str(), "00");
  EXPECT_EQ(ZeroPad2(7).str(), "07");
  EXPECT_EQ(ZeroPad2(10).str(), "10");
  EXPECT_EQ(ZeroPad2(47).str(), "47");
  // Padding sets a minimum of two digits; a longer number is not cut.
  EXPECT_EQ(ZeroPad2(100).str(), "100");
}

TEST_F(ColourCodesTest, SetColoursSendsPipeCodesEvenWhenTheyAreOff) {
  StartRemote();
  // SetColours works through pipe codes, so it needs them on while it sends and must leave the
  // flag as it found it.
  PipeCodesOn = false;
  SetColours(7, 0);
  EXPECT_EQ(captured.local, ESC "[0;37m" ESC "[40m");
  EXPECT_EQ(captured.remote, captured.local);
  EXPECT_FALSE(PipeCodesOn);

  captured.local.clear();
  PipeCodesOn = true;
  // The first argument is a pipe code number, 20 for blinking black; the second is a background
  // from 0, so 4 gives the same sequence as "|44".
  SetColours(20, 4);
  EXPECT_EQ(captured.local, ESC "[5;30m" ESC "[41m");
  EXPECT_TRUE(PipeCodesOn);
}

TEST_F(ColourCodesTest, SetColoursWithoutAnsiColourSendsNothing) {
  StartRemote();
  Session.AnsiColour = false;
  SetColours(7, 0);
  EXPECT_EQ(captured.local, "");
  EXPECT_EQ(captured.remote, "");
}

TEST_F(ColourCodesTest, SetColoursPutsPipeCodesBackWhenTheCarrierIsGone) {
  StartRemote();
  captured.carrier = false;
  PipeCodesOn = false;
  // The lost carrier ends the program from inside SetColours, and dos::RunProgram returns the exit
  // code 99. A restore placed plainly after the sending would be skipped, yet PipeCodesOn has to
  // be off again.
  EXPECT_EQ(dos::RunProgram([] { SetColours(7, 0); }), 99);
  EXPECT_FALSE(PipeCodesOn);
}

}  // namespace
}  // namespace torvex
