// SPDX-License-Identifier: MIT
#include "platform/host/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvex::host {
namespace {

using namespace telnet;
using namespace std::string_literals;

std::vector<std::uint8_t> Bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

std::string Str(const std::vector<std::uint8_t>& v) {
  return {v.begin(), v.end()};
}

// Readable form of a byte string with commands spelled out, so a failure shows what was sent.
std::string Show(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    const char* name = nullptr;
    switch (c) {
      case kIac:
        name = "IAC";
        break;
      case kWill:
        name = "WILL";
        break;
      case kWont:
        name = "WONT";
        break;
      case kDo:
        name = "DO";
        break;
      case kDont:
        name = "DONT";
        break;
      case kSb:
        name = "SB";
        break;
      case kSe:
        name = "SE";
        break;
    }
    if (!out.empty()) out += ' ';
    if (name)
      out += name;
    else if (c >= 0x20 && c < 0x7F)
      out += static_cast<char>(c);
    else
      out += std::to_string(c);
  }
  return out;
}

const std::string IAC(1, '\xFF');
std::string Cmd(std::uint8_t verb, std::uint8_t option) {
  return std::string{static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

struct DecodeCase {
  const char* name;
  std::vector<std::string> chunks;  // fed one Decode call each
  std::string data;
  std::string replies;
};

// The test's name says which case it is; the bytes themselves would make every listing of the
// tests hundreds of columns wide.
void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name;
}

class TelnetDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(TelnetDecode, GivesDataAndReplies) {
  const DecodeCase& c = GetParam();
  TelnetFraming framing;
  std::vector<std::uint8_t> offer;
  framing.Start(offer);
  std::vector<std::uint8_t> data, replies;
  for (const std::string& chunk : c.chunks) framing.Decode(Bytes(chunk), data, replies);
  EXPECT_EQ(Show(Str(data)), Show(c.data));
  EXPECT_EQ(Show(Str(replies)), Show(c.replies));
}

const std::string kSubTtype = IAC + "\xFA\x18\x00VT100"s + IAC + "\xF0";

INSTANTIATE_TEST_SUITE_P(
    Table, TelnetDecode,
    testing::Values(
        DecodeCase{"PlainText", {"hello"}, "hello", ""},
        DecodeCase{"CrNulBecomesCr", {std::string("a\r\0b", 4)}, "a\rb", ""},
        DecodeCase{"CrNulSplitAcrossChunks", {"a\r", std::string("\0b", 2)}, "a\rb", ""},
        DecodeCase{"CrLfKept", {"a\r\nb"}, "a\r\nb", ""},
        DecodeCase{"NulNotAfterCrKept", {std::string("a\0b", 3)}, std::string("a\0b", 3), ""},
        DecodeCase{"CrCrNul", {std::string("\r\r\0", 3)}, "\r\r", ""},
        DecodeCase{"DoubledIacIsOneFF", {"x" + IAC + IAC + "y"}, "x\xFFy", ""},
        DecodeCase{"DoubledIacSplit", {"x" + IAC, IAC + "y"}, "x\xFFy", ""},
        DecodeCase{"NopAndGaRemoved", {"a" + IAC + "\xF1" + "b" + IAC + "\xF9"}, "ab", ""},
        DecodeCase{"SubnegotiationRemoved", {"a" + kSubTtype + "b"}, "ab", ""},
        DecodeCase{"SubnegotiationSplitEverywhere",
                   {"a" + IAC, "\xFA", "\x18", IAC, IAC, "z", IAC,
                    "\xF0"
                    "b"},
                   "ab",
                   ""},
        DecodeCase{"UnclosedSubnegotiationEndsAtNextCommand",
                   {IAC + "\xFA\x1F\x00\x50"s + IAC + "\xF1" + "ok"},
                   "ok",
                   ""},
        // Answers to our own offer are acknowledgements: nothing goes back.
        DecodeCase{"OfferAcceptedSilently",
                   {Cmd(kDo, kOptEcho) + Cmd(kDo, kOptSuppressGoAhead) + Cmd(kDo, kOptBinary) +
                    Cmd(kWill, kOptBinary)},
                   "",
                   ""},
        // The acknowledgement repeated is a request for a state in force: no answer, no loop.
        DecodeCase{"RepeatedDoNotAnswered",
                   {Cmd(kDo, kOptEcho), Cmd(kDo, kOptEcho), Cmd(kWill, kOptBinary),
                    Cmd(kWill, kOptBinary)},
                   "",
                   ""},
        DecodeCase{"UnknownDoRefused", {Cmd(kDo, 24)}, "", Cmd(kWont, 24)},
        DecodeCase{"UnknownWillRefused",
                   {Cmd(kWill, 31) + Cmd(kWill, 24)},
                   "",
                   Cmd(kDont, 31) + Cmd(kDont, 24)},
        DecodeCase{"CallerEchoRefused", {Cmd(kWill, kOptEcho)}, "", Cmd(kDont, kOptEcho)},
        // A refusal is a state the caller has been told: the same request again is dropped,
        // however often it comes, until the caller takes it back.
        DecodeCase{"RepeatedUnknownRequestsRefusedOnce",
                   {Cmd(kDo, 24) + Cmd(kDo, 24), Cmd(kDo, 24), Cmd(kWill, kOptEcho),
                    Cmd(kWill, kOptEcho) + Cmd(kWill, 31) + Cmd(kWill, 31)},
                   "",
                   Cmd(kWont, 24) + Cmd(kDont, kOptEcho) + Cmd(kDont, 31)},
        DecodeCase{"RequestAfterTakenBackRefusedAgain",
                   {Cmd(kDo, 24) + Cmd(kDont, 24) + Cmd(kDo, 24)},
                   "",
                   Cmd(kWont, 24) + Cmd(kWont, 24)},

        DecodeCase{"CallerSuppressGoAheadAccepted",
                   {Cmd(kWill, kOptSuppressGoAhead)},
                   "",
                   Cmd(kDo, kOptSuppressGoAhead)},
        DecodeCase{"OfferRefusedSilently", {Cmd(kDont, kOptEcho) + Cmd(kWont, kOptBinary)}, "", ""},
        // Once in force, switching off is agreed to once.
        DecodeCase{"DontAfterDoAgreed",
                   {Cmd(kDo, kOptEcho), Cmd(kDont, kOptEcho), Cmd(kDont, kOptEcho)},
                   "",
                   Cmd(kWont, kOptEcho)},
        DecodeCase{"WontAfterWillAgreed",
                   {Cmd(kWill, kOptBinary) + Cmd(kWont, kOptBinary) + Cmd(kWont, kOptBinary)},
                   "",
                   Cmd(kDont, kOptBinary)},
        // After agreeing to switch off, a new request to switch on is agreed to again.
        DecodeCase{"EchoBackOnAfterOff",
                   {Cmd(kDo, kOptEcho) + Cmd(kDont, kOptEcho) + Cmd(kDo, kOptEcho)},
                   "",
                   Cmd(kWont, kOptEcho) + Cmd(kWill, kOptEcho)},
        DecodeCase{"CommandSplitBeforeOption",
                   {"a" + IAC + "\xFD",
                    "\x18"
                    "b"},
                   "ab",
                   Cmd(kWont, 24)},
        DecodeCase{"CommandBetweenCrAndLf", {"\r" + IAC + "\xF1" + "\n"}, "\r\n", ""}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

TEST(TelnetFraming, StartOffersEchoSuppressGoAheadAndBinaryBothWays) {
  TelnetFraming framing;
  std::vector<std::uint8_t> offer;
  framing.Start(offer);
  EXPECT_EQ(Show(Str(offer)), Show(Cmd(kWill, kOptEcho) + Cmd(kWill, kOptSuppressGoAhead) +
                                   Cmd(kWill, kOptBinary) + Cmd(kDo, kOptBinary)));
  EXPECT_FALSE(framing.LocalEnabled(kOptEcho));  // offered, not yet agreed
  std::vector<std::uint8_t> data, replies;
  framing.Decode(Bytes(Cmd(kDo, kOptEcho) + Cmd(kWill, kOptBinary)), data, replies);
  EXPECT_TRUE(framing.LocalEnabled(kOptEcho));
  EXPECT_TRUE(framing.RemoteEnabled(kOptBinary));
  EXPECT_FALSE(framing.LocalEnabled(kOptSuppressGoAhead));
  // Starting again offers nothing that is already offered or in force.
  offer.clear();
  framing.Start(offer);
  EXPECT_TRUE(offer.empty());
}

// Two framings wired to each other settle after one round and never bounce requests forever.
TEST(TelnetFraming, TwoEndsSettle) {
  TelnetFraming a, b;
  std::vector<std::uint8_t> to_b, to_a, data;
  a.Start(to_b);
  b.Start(to_a);
  for (int round = 0; round < 10 && !(to_a.empty() && to_b.empty()); ++round) {
    std::vector<std::uint8_t> next_a, next_b;
    b.Decode(to_b, data, next_a);
    a.Decode(to_a, data, next_b);
    to_a = std::move(next_a);
    to_b = std::move(next_b);
  }
  EXPECT_TRUE(to_a.empty());
  EXPECT_TRUE(to_b.empty());
  EXPECT_TRUE(data.empty());
  EXPECT_TRUE(a.LocalEnabled(kOptBinary) && a.RemoteEnabled(kOptBinary));
  // Each refuses the other's ECHO, so neither echoes.
  EXPECT_FALSE(a.LocalEnabled(kOptEcho));
  EXPECT_FALSE(b.LocalEnabled(kOptEcho));
}

TEST(TelnetFraming, EncodeDoublesFFOnly) {
  std::vector<std::uint8_t> out;
  TelnetFraming::Encode(Bytes(std::string("a\xFF\xFF\r\0b", 6)), out);
  EXPECT_EQ(Show(Str(out)), Show(std::string("a\xFF\xFF\xFF\xFF\r\0b", 8)));
}

TEST(TelnetFraming, EncodedBytesDecodeToThemselves) {
  std::vector<std::uint8_t> all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  std::vector<std::uint8_t> wire, data, replies;
  TelnetFraming::Encode(all, wire);
  TelnetFraming framing;
  framing.Decode(wire, data, replies);
  EXPECT_EQ(data, all);
  EXPECT_TRUE(replies.empty());
}

}  // namespace
}  // namespace torvex::host
