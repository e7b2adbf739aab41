// SPDX-License-Identifier: MIT
#include "kit/output/caller_charset.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/console/charset_probe.h"
#include "kit/output/output.h"
#include "support/key_machine.h"

namespace torvex {
namespace {

// Checks the conversion of CP437 output for a UTF-8 caller and the probe that decides between the
// two sets. The stream takes one byte at a time and gives back the bytes to send. The probe asks
// for the cursor position, sends a two-byte character, asks again and judges by the columns moved;
// a KeyMachine plays the caller, and sent collects what goes out. The last test joins both sides
// through PrintText.
std::string Through(const std::string& bytes) {
  // One stream serves the whole string, since it has to remember between bytes whether it is
  // inside an escape sequence.
  Cp437ToUtf8Stream stream;
  std::string out;
  for (unsigned char b : bytes) {
    Cp437ToUtf8Stream::Bytes o = stream.Put(b);
    // One byte can become several: C9h gives the three bytes E2 95 94. Just the first o.n of the
    // array count.
    out.append(reinterpret_cast<const char*>(o.b.data()), o.n);
  }
  return out;
}

TEST(Cp437ToUtf8Stream, PrintableBytesBecomeGlyphsControlsAndSequencesPass) {
  // Some literals are split because a hex escape takes in every hex digit that follows: "\xe1e"
  // would be read as one number.
  const std::pair<std::string, std::string> cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"\xc9\xcd\xbb", "\u2554\u2550\u2557"},  // the logo's box corner
      {"Gr\x81\xe1"
       "e",
       "Gr\u00fc\u00dfe"},
      {"\x1b[0;1;37m\xb0", "\x1b[0;1;37m\u2591"},  // a colour, then a shade
      {"\x1b[2J\x1b[H", "\x1b[2J\x1b[H"},
      {"\r\n\a\b\t", "\r\n\a\b\t"},  // controls as they are
      {"\x10\x7f", "\x10\u2302"},    // 7Fh is a glyph here
      {"\x1b"
       "7x\x1b"
       "8",
       "\x1b"
       "7x\x1b"
       "8"},                           // ESC and one byte
      {"\x1b[1\xb0", "\x1b[1\u2591"},  // a broken-off sequence
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Through(in), out) << in;
}

TEST(CharsetNamed, KnowsTheTwoSets) {
  EXPECT_EQ(CharsetNamed("UTF-8"), Charset::kUtf8);
  EXPECT_EQ(CharsetNamed("utf8"), Charset::kUtf8);
  EXPECT_EQ(CharsetNamed("cp437"), Charset::kCp437);
  EXPECT_EQ(CharsetNamed("latin1"), std::nullopt);
}

class CharsetProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m.caller.port_open = true;
    m.caller.sent = &sent;
    Session.LocalMode = false;
  }
  void TearDown() override {
    // The local writer and the charset are global and would otherwise carry over into later tests.
    SetLocalWriter(nullptr);
    SetCallerCharset(Charset::kCp437);
  }
  // Static so that the local writer below, a lambda without captures, can append to it; the
  // constructor empties it for the next test.
  static inline std::string sent;
  testing::KeyMachine m;

 public:
  CharsetProbeTest() { sent.clear(); }
};

TEST_F(CharsetProbeTest, AUtf8TerminalMovesOneColumn) {
  // Column 10, then 11: C3 A9 took one column, so the terminal read it as one UTF-8 character.
  // CP437 would show two glyphs.
  m.Arrive("\x1b[5;10R", 0.02);
  m.Arrive("\x1b[5;11R", 0.01);
  EXPECT_EQ(ProbeCallerCharset(), Charset::kUtf8);
  EXPECT_EQ(sent, "\x1b[6n\xc3\xa9\x1b[6n\b \b") << "the character is taken off again";
  EXPECT_LT(m.Seconds(), 0.1) << "answered: no waiting out the bound";
}

TEST_F(CharsetProbeTest, ACp437TerminalMovesTwoColumns) {
  m.caller.Send("\x1b[5;10Rx\x1b[5;12R");  // a key typed meanwhile is dropped
  EXPECT_EQ(ProbeCallerCharset(), Charset::kCp437);
  // Two columns were used, so two are blanked: back twice, two spaces, back twice.
  EXPECT_EQ(sent, "\x1b[6n\xc3\xa9\x1b[6n\b\b  \b\b");
  // The replies and the stray key are used up, so later key input does not see them.
  EXPECT_TRUE(m.caller.bytes.empty());
}

TEST_F(CharsetProbeTest, ReportsThatAreNoNumbersAreNoAnswer) {
  // A column too large for any number, an empty one, a second ";": none is a report.
  m.caller.Send("\x1b[5;99999999999999R\x1b[5;R\x1b[5;;3R");
  EXPECT_EQ(ProbeCallerCharset(), Charset::kCp437);
  EXPECT_GE(m.Seconds(), 0.5) << "waited for answers that never came";
}

TEST_F(CharsetProbeTest, NoAnswerWithinTheBoundIsCp437) {
  EXPECT_EQ(ProbeCallerCharset(), Charset::kCp437);
  EXPECT_GE(m.Seconds(), 0.5);
  // Staying under 0.6 shows that both reports share one bound instead of waiting half a second
  // each.
  EXPECT_LT(m.Seconds(), 0.6);
  EXPECT_EQ(sent, "\x1b[6n\xc3\xa9\x1b[6n\b\b  \b\b");
}

TEST_F(CharsetProbeTest, AUtf8CallerGetsGlyphsAndTheSysopKeepsCp437) {
  SetCallerCharset(Charset::kUtf8);
  SetLocalWriter([](std::string_view s) { sent += "|local:" + std::string(s) + "|"; });
  PrintText("\xc9\xcd");
  // The local side comes first with the bytes unchanged; the conversion applies to what the caller
  // is sent.
  EXPECT_EQ(sent, "|local:\xc9\xcd|\u2554\u2550");
}

}  // namespace
}  // namespace torvex
