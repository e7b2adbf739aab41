// SPDX-License-Identifier: MIT
#include "platform/host/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace torvex::host {
namespace {

// Checks the conversions between CP437 bytes, code points and UTF-8 in both directions. Known
// pairs are looked up first, then the whole table is walked for repeats. The UTF-8 encoder and
// decoder are tried at the edges of their ranges and on bad input, and last come the two
// converters of whole strings, which differ in what they do with control codes.
TEST(Cp437, GlyphsOfControlCodesAndHighHalf) {
  struct Case {
    std::uint8_t byte;
    char32_t cp;
  } cases[] = {
      {0x00, U' '},   {0x01, 0x263A}, {0x02, 0x263B}, {0x04, 0x2666}, {0x07, 0x2022},
      {0x0A, 0x25D9}, {0x0D, 0x266A}, {0x10, 0x25BA}, {0x18, 0x2191}, {0x1B, 0x2190},
      {0x1F, 0x25BC}, {0x20, U' '},   {0x41, U'A'},   {0x7E, U'~'},   {0x7F, 0x2302},
      {0x80, 0x00C7}, {0x9B, 0x00A2}, {0x9E, 0x20A7}, {0xB0, 0x2591}, {0xB3, 0x2502},
      {0xC4, 0x2500}, {0xC9, 0x2554}, {0xDB, 0x2588}, {0xE1, 0x00DF}, {0xE3, 0x03C0},
      {0xF9, 0x2219}, {0xFA, 0x00B7}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437ToUnicode(c.byte), c.cp) << std::hex << +c.byte;
}

TEST(Cp437, EveryByteButNulHasItsOwnGlyphAndComesBack) {
  std::set<char32_t> seen;
  // Starts at 1 because NUL and 0x20 both give a space, so NUL would make the space repeat and
  // could not come back as itself.
  for (int b = 1; b < 256; ++b) {
    char32_t cp = Cp437ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(seen.insert(cp).second) << "glyph of " << b << " repeats";
    EXPECT_EQ(UnicodeToCp437(cp), b);
  }
  EXPECT_EQ(UnicodeToCp437(U' '), 0x20);             // not NUL, which also draws blank
  EXPECT_FALSE(UnicodeToCp437(0x20AC).has_value());  // no euro sign on a PC
}

TEST(Cp437, Utf8EncodingAtEachLengthBoundary) {
  struct Case {
    char32_t cp;
    std::string utf8;
  } cases[] = {
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x263A, "\xE2\x98\xBA"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendUtf8(out, c.cp);
    EXPECT_EQ(out, c.utf8) << std::hex << static_cast<std::uint32_t>(c.cp);
    Utf8Step back = DecodeUtf8(c.utf8);
    // Surrogates and values past 0x10FFFF are written as U+FFFD, so they cannot decode to what
    // went in.
    if (c.cp <= 0x10FFFF && (c.cp < 0xD800 || c.cp > 0xDFFF)) {
      EXPECT_EQ(back.cp, c.cp);
      EXPECT_EQ(back.length, c.utf8.size());
    }
  }
}

TEST(Cp437, DecodeUtf8TruncatedAndMalformed) {
  EXPECT_EQ(DecodeUtf8("\xE2\x98").length, 0u);  // wait for the rest
  // Only the lead byte is used up, so the 0x41 after it can still be read as a letter of its own.
  EXPECT_EQ(DecodeUtf8("\xE2\x41").length, 1u);  // bad continuation
  EXPECT_EQ(DecodeUtf8("\xE2\x41").cp, 0xFFFDu);
  EXPECT_EQ(DecodeUtf8("\xC0\x80").cp, 0xFFFDu);      // overlong NUL
  EXPECT_EQ(DecodeUtf8("\xED\xA0\x80").cp, 0xFFFDu);  // surrogate
  EXPECT_EQ(DecodeUtf8("\x80").length, 1u);           // stray continuation
}

TEST(Cp437, StreamKeepsControlsAndSequencesButShowsOtherGlyphs) {
  std::string bytes = "\x1b[1;33m\x01\xDB\r\n\x04";
  EXPECT_EQ(Cp437StreamToUtf8(bytes), "\x1b[1;33m\xE2\x98\xBA\xE2\x96\x88\r\n\xE2\x99\xA6");
  // This converter draws ESC and CR as an arrow and a note, where the stream one passes them
  // through.
  EXPECT_EQ(Cp437ToUtf8("\x1b\x0d"), "\xE2\x86\x90\xE2\x99\xAA");
  EXPECT_EQ(Cp437StreamToUtf8(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

}  // namespace
}  // namespace torvex::host
