// SPDX-License-Identifier: MIT
#include "platform/host/attach_protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace torvex::host::attach {
namespace {

// Round-trips attach messages through their encoders, MessageReader and the matching decoders,
// then feeds reader and decoders input they must refuse. Feed adds bytes and Next takes out one
// whole message at a time, whose body goes to the decoder for its type. The helper here does this
// for a string that holds a single message, and expects nothing after it.
std::optional<Message> Only(const std::string& bytes) {
  MessageReader r;
  r.Feed(bytes);
  auto m = r.Next();
  EXPECT_FALSE(r.Next().has_value());
  return m;
}

TEST(AttachProtocol, MessagesComeBackAsTheyWereSentInAnyPieces) {
  wire::ScreenCells screen;
  screen.rows = 50;
  screen.monochrome = true;
  screen.cursor_row = 49;
  screen.cursor_col = 79;
  screen.cursor_start = 0;
  screen.cursor_end = 7;
  // Cell i holds i split over its two bytes, so no two of the 4000 cells are alike and a shifted
  // cell would show: cell 300 holds 0x2C and 0x01.
  for (int i = 0; i < 80 * 50; ++i)
    screen.cells[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)};
  // These values need the whole of their fields: -5 a sign, 70000 more than 16 bits, and the name
  // a byte above 0x7F that is not valid UTF-8.
  Who who{kVersion, 3, true, true, -5, 70000, "oneliner", "J\x94rg"};
  const std::string stream = EncodeWho(who) + EncodeScreen(screen) + EncodeKey({0x4800, 0x02}) +
                             EncodeEnd({99, "No carrier"}) + EncodeTypist(true) + EncodeNotice("") +
                             EncodeHello({kVersion, Purpose::kWho});
  MessageReader r;
  std::vector<Message> got;
  for (char c : stream) {  // a byte at a time: a message cut anywhere waits for its rest
    r.Feed(std::string_view(&c, 1));
    while (auto m = r.Next()) got.push_back(*m);
  }
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(r.Held(), 0u);

  auto w = DecodeWho(got[0].body);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->node, 3);
  EXPECT_TRUE(w->remote && w->headless);
  EXPECT_EQ(w->minutes_left, -5);
  EXPECT_EQ(w->idle_seconds, 70000u);
  EXPECT_EQ(w->door, "oneliner");
  EXPECT_EQ(w->caller, "J\x94rg");
  wire::ScreenCells back;
  ASSERT_TRUE(DecodeScreen(got[1].body, back));
  EXPECT_TRUE(back == screen);
  auto k = DecodeKey(got[2].body);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->code, 0x4800);
  EXPECT_EQ(k->flags, 0x02);
  auto e = DecodeEnd(got[3].body);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->exit_code, 99);
  EXPECT_EQ(e->reason, "No carrier");
  EXPECT_EQ(DecodeTypist(got[4].body), std::optional<bool>(true));
  // An empty notice decodes to an empty string, which is not the same as the nullopt of a refused
  // body.
  EXPECT_EQ(DecodeNotice(got[5].body), std::optional<std::string>(""));
  auto h = DecodeHello(got[6].body);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->purpose, Purpose::kWho);
}

TEST(AttachProtocol, ALengthOfNothingOrPastTheLimitBreaksTheStream) {
  for (const std::string& bytes : {std::string("\0\0\0\0\x02", 5), std::string("\x01\x40\0\0", 4),
                                   std::string("\xff\xff\xff\xff", 4)}) {
    MessageReader r;
    r.Feed(bytes);
    EXPECT_FALSE(r.Next());
    EXPECT_TRUE(r.Broken());
  }
  // Exactly the limit is still a message.
  std::string at_limit = EncodeNotice(std::string(kMaxMessage - 3, 'x'));
  // The 4 bytes of the length do not count toward the limit, but the 3 others a notice adds to its
  // text do.
  ASSERT_EQ(at_limit.size(), 4 + kMaxMessage);
  EXPECT_TRUE(Only(at_limit));
}

TEST(AttachProtocol, FieldsThatDoNotFitTheirTypeAreRefused) {
  std::string key = EncodeKey({1, 2});
  auto m = Only(key);
  ASSERT_TRUE(m);
  EXPECT_FALSE(DecodeKey(m->body.substr(0, 2)));              // short
  EXPECT_FALSE(DecodeKey(m->body + "x"));                     // bytes left over
  EXPECT_FALSE(DecodeHello(std::string("\x01\x00\x07", 3)));  // no such purpose
  EXPECT_FALSE(
      DecodeNotice(std::string("\x05\x00"
                               "abc",
                               5)));  // text past the end

  wire::ScreenCells screen, out;
  auto body = Only(EncodeScreen(screen))->body;
  EXPECT_TRUE(DecodeScreen(body, out));
  // Each case spoils one byte of a fresh copy: 0 or 51 rows, then a cursor at row 25 or column 80,
  // which are one too many when counting from 0.
  for (auto [at, value] : {std::pair{0, 0}, {0, 51}, {2, 25}, {3, 80}}) {
    std::string bad = body;
    bad[at] = static_cast<char>(value);
    EXPECT_FALSE(DecodeScreen(bad, out)) << "byte " << at << " = " << value;
  }
  EXPECT_FALSE(DecodeScreen(body.substr(0, body.size() - 1), out));
}

}  // namespace
}  // namespace torvex::host::attach
