// SPDX-License-Identifier: MIT
#include "platform/host/key_decoder.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/bios/keyboard.h"

namespace torvex::host {
namespace {

constexpr std::uint8_t kShift = bios::shift::kLeftShift;
constexpr std::uint8_t kCtrl = bios::shift::kCtrl;
constexpr std::uint8_t kAlt = bios::shift::kAlt;

std::vector<Keystroke> Decode(KeyDecoder& d, std::string_view bytes, bool flush = true) {
  std::vector<Keystroke> out;
  d.Feed(bytes, out);
  if (flush) d.Flush(out);
  return out;
}

std::vector<Keystroke> Decode(std::string_view bytes) {
  KeyDecoder d;
  return Decode(d, bytes);
}

std::string Show(const std::vector<Keystroke>& keys) {
  std::string s;
  char buf[24];
  for (auto k : keys) {
    std::snprintf(buf, sizeof buf, "%04X/%02X ", k.code, k.flags);
    s += buf;
  }
  return s;
}

struct Case {
  const char* name;
  std::string bytes;
  std::vector<Keystroke> keys;
};

TEST(KeyDecoder, SequencesWithoutTerminalDescription) {
  const Case cases[] = {
      {"letter", "a", {{0x1E61, 0}}},
      {"capital", "Q", {{0x1051, 0}}},
      {"digit", "7", {{0x0837, 0}}},
      {"space", " ", {{0x3920, 0}}},
      {"Enter is CR", "\r", {{0x1C0D, 0}}},
      {"Ctrl-Enter is LF", "\n", {{0x1C0A, kCtrl}}},
      {"Backspace as DEL", "\x7f", {{0x0E08, 0}}},
      {"Backspace as BS", "\x08", {{0x0E08, 0}}},
      {"Tab", "\t", {{0x0F09, 0}}},
      {"Ctrl-C is a key", "\x03", {{0x2E03, kCtrl}}},
      {"lone Esc", "\x1b", {{0x011B, 0}}},
      {"Esc Esc", "\x1b\x1b", {{0x011B, 0}, {0x011B, 0}}},
      {"Alt-C",
       "\x1b"
       "c",
       {{0x2E00, kAlt}}},
      {"Alt-Shift-Q",
       "\x1b"
       "Q",
       {{0x1000, kAlt | kShift}}},
      {"Alt-H then h", "\x1bhh", {{0x2300, kAlt}, {0x2368, 0}}},
      {"Alt-1",
       "\x1b"
       "1",
       {{0x7800, kAlt}}},
      {"Alt-0",
       "\x1b"
       "0",
       {{0x8100, kAlt}}},
      {"Alt-minus", "\x1b-", {{0x8200, kAlt}}},
      {"Alt-Backspace", "\x1b\x7f", {{0x0E00, kAlt}}},
      {"Alt-[ after the delay", "\x1b[", {{0x1A00, kAlt}}},
      {"Alt-O after the delay", "\x1bO", {{0x1800, kAlt | kShift}}},
      {"F1 SS3", "\x1bOP", {{0x3B00, 0}}},
      {"F4 SS3", "\x1bOS", {{0x3E00, 0}}},
      {"F5", "\x1b[15~", {{0x3F00, 0}}},
      {"F10", "\x1b[21~", {{0x4400, 0}}},
      {"F11", "\x1b[23~", {{0x8500, 0}}},
      {"F12", "\x1b[24~", {{0x8600, 0}}},
      {"VT220 F1", "\x1b[11~", {{0x3B00, 0}}},
      {"Linux console F1", "\x1b[[A", {{0x3B00, 0}}},
      {"Linux console F5", "\x1b[[E", {{0x3F00, 0}}},
      {"Shift-F1", "\x1b[1;2P", {{0x5400, kShift}}},
      {"Shift-F10", "\x1b[21;2~", {{0x5D00, kShift}}},
      {"Ctrl-F1", "\x1b[1;5P", {{0x5E00, kCtrl}}},
      {"Alt-F2", "\x1b[1;3Q", {{0x6900, kAlt}}},
      {"Shift-F12", "\x1b[24;2~", {{0x8800, kShift}}},
      {"Ctrl-F12", "\x1b[24;5~", {{0x8A00, kCtrl}}},
      {"Alt-F12", "\x1b[24;3~", {{0x8C00, kAlt}}},
      {"Up normal mode", "\x1b[A", {{0x4800, 0}}},
      {"Up keypad mode", "\x1bOA", {{0x4800, 0}}},
      {"Down", "\x1b[B", {{0x5000, 0}}},
      {"Right", "\x1b[C", {{0x4D00, 0}}},
      {"Left", "\x1b[D", {{0x4B00, 0}}},
      {"Home xterm", "\x1b[H", {{0x4700, 0}}},
      {"End xterm", "\x1b[F", {{0x4F00, 0}}},
      {"Home raw in tmux", "\x1b[1~", {{0x4700, 0}}},
      {"End raw in tmux", "\x1b[4~", {{0x4F00, 0}}},
      {"Home rxvt", "\x1b[7~", {{0x4700, 0}}},
      {"End rxvt", "\x1b[8~", {{0x4F00, 0}}},
      {"Ins", "\x1b[2~", {{0x5200, 0}}},
      {"Del", "\x1b[3~", {{0x5300, 0}}},
      {"PgUp", "\x1b[5~", {{0x4900, 0}}},
      {"PgDn", "\x1b[6~", {{0x5100, 0}}},
      {"Shift-Up", "\x1b[1;2A", {{0x4800, kShift}}},
      {"Shift-Left", "\x1b[1;2D", {{0x4B00, kShift}}},
      {"Shift-End", "\x1b[1;2F", {{0x4F00, kShift}}},
      {"Shift-Del", "\x1b[3;2~", {{0x5300, kShift}}},
      {"Shift-Ins", "\x1b[2;2~", {{0x5200, kShift}}},
      {"Shift-PgUp", "\x1b[5;2~", {{0x4900, kShift}}},
      {"Ctrl-Left", "\x1b[1;5D", {{0x7300, kCtrl}}},
      {"Ctrl-Right", "\x1b[1;5C", {{0x7400, kCtrl}}},
      {"Ctrl-Home", "\x1b[1;5H", {{0x7700, kCtrl}}},
      {"Ctrl-PgUp", "\x1b[5;5~", {{0x8400, kCtrl}}},
      {"Alt-Up", "\x1b[1;3A", {{0x9800, kAlt}}},
      {"Alt-Del", "\x1b[3;3~", {{0xA300, kAlt}}},
      {"rxvt Shift-Up", "\x1b[a", {{0x4800, kShift}}},
      {"rxvt Ctrl-Left", "\x1bOd", {{0x7300, kCtrl}}},
      {"rxvt Shift-Del", "\x1b[3$", {{0x5300, kShift}}},
      {"rxvt Ctrl-Del", "\x1b[3^", {{0x9300, kCtrl}}},
      {"Shift-Tab", "\x1b[Z", {{0x0F00, kShift}}},
      {"keypad Enter", "\x1bOM", {{0x1C0D, 0}}},
      {"keypad 5", "\x1bOu", {{0x0635, 0}}},
      {"keypad plus", "\x1bOk", {{0x0D2B, 0}}},
      {"CSI u Ctrl-a", "\x1b[97;5u", {{0x1E01, kCtrl}}},
      {"CSI u Alt-x", "\x1b[120;3u", {{0x2D00, kAlt}}},
      {"modifyOtherKeys Alt-g", "\x1b[27;3;103~", {{0x2200, kAlt}}},
      {"focus report is no key", "\x1b[I", {}},
      {"unknown tilde", "\x1b[99~", {}},
      {"UTF-8 e acute", "\xC3\xA9", {{0x0082, 0}}},
      {"UTF-8 box corner", "\xE2\x95\x94", {{0x00C9, 0}}},
      {"no CP437 glyph", "\xE2\x82\xAC", {}},
      {"sequence then text",
       "\x1b[Ax\x1bOPy",
       {{0x4800, 0}, {0x2D78, 0}, {0x3B00, 0}, {0x1579, 0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(Show(Decode(c.bytes)), Show(c.keys)) << c.name;
}

TEST(KeyDecoder, HoldsAnUnfinishedSequenceUntilItsRestArrives) {
  KeyDecoder d;
  EXPECT_TRUE(Decode(d, "\x1b", false).empty());
  EXPECT_TRUE(d.Pending());
  EXPECT_TRUE(Decode(d, "[1;", false).empty());
  EXPECT_TRUE(Decode(d, "2", false).empty());
  EXPECT_EQ(Show(Decode(d, "A", false)), Show({{0x4800, kShift}}));
  EXPECT_FALSE(d.Pending());

  // A character split between reads.
  EXPECT_TRUE(Decode(d, "\xE2\x98", false).empty());
  EXPECT_EQ(Show(Decode(d, "\xBA", false)), Show({{0x0001, 0}}) /* the glyph, not Ctrl-A */);
}

TEST(KeyDecoder, DelayEndsWhatIsHeld) {
  KeyDecoder d;
  // An unfinished CSI is dropped, not turned into stray keys.
  EXPECT_TRUE(Decode(d, "\x1b[1;5", true).empty());
  EXPECT_FALSE(d.Pending());
  // An unfinished character at the end is dropped too.
  EXPECT_TRUE(Decode(d, "\xE2\x98", true).empty());
  // A control byte inside a sequence ends it; the control byte is a key of its own.
  EXPECT_EQ(Show(Decode(d, "\x1b[1\r", true)), Show({{0x1C0D, 0}}));
}

TEST(KeyDecoder, TerminalDescriptionComesFirstAndWaitsForLongerEntries) {
  // A made-up description whose sequences the built-in forms would read otherwise.
  std::vector<KeySequence> terminal = {
      {"\x1b[25~", KeyName::kF3, mods::kShift},
      {"\x1bOP", KeyName::kF1, 0},
      {"\x1b"
       "a",
       KeyName::kUp, mods::kCtrl},
      {"\x1b"
       "ab",
       KeyName::kDown, mods::kCtrl},
  };
  KeyDecoder d(terminal);
  EXPECT_EQ(Show(Decode(d, "\x1b[25~")), Show({{0x5600, kShift}}));
  EXPECT_EQ(Show(Decode(d, "\x1bOP")), Show({{0x3B00, 0}}));
  // "ESC a" might become "ESC a b": wait, then take the longest.
  EXPECT_TRUE(Decode(d,
                     "\x1b"
                     "a",
                     false)
                  .empty());
  EXPECT_EQ(Show(Decode(d, "b", false)), Show({{0x9100, kCtrl}}));
  EXPECT_EQ(Show(Decode(d,
                        "\x1b"
                        "a",
                        true)),
            Show({{0x8D00, kCtrl}}));
}

TEST(KeyDecoder, TerminfoNamesGiveModifiersBySuffix) {
  std::map<std::string, std::string> caps = {
      {"kcuu1", "\x1bOA"},  {"kf1", "\x1bOP"},     {"kf12", "\x1b[24~"},   {"kri", "\x1b[1;2A"},
      {"kUP", "\x1b[1;2A"}, {"kUP5", "\x1b[1;5A"}, {"kRIT3", "\x1b[1;3C"}, {"kDC6", "\x1b[3;6~"},
      {"kbs", "\x7f"},      {"kHOM", "\x1b[1;2H"},
  };
  auto seqs = TerminfoKeySequences([&](const char* name) -> const char* {
    auto it = caps.find(name);
    return it == caps.end() ? nullptr : it->second.c_str();
  });
  auto find = [&](std::string_view bytes) -> const KeySequence* {
    for (const auto& s : seqs)
      if (s.bytes == bytes) return &s;
    return nullptr;
  };
  ASSERT_NE(find("\x1b[1;5A"), nullptr);
  EXPECT_EQ(find("\x1b[1;5A")->key, KeyName::kUp);
  EXPECT_EQ(find("\x1b[1;5A")->modifiers, mods::kCtrl);
  ASSERT_NE(find("\x1b[1;3C"), nullptr);
  EXPECT_EQ(find("\x1b[1;3C")->modifiers, mods::kAlt);
  ASSERT_NE(find("\x1b[3;6~"), nullptr);
  EXPECT_EQ(find("\x1b[3;6~")->modifiers, mods::kCtrl | mods::kShift);
  ASSERT_NE(find("\x1b[1;2A"), nullptr);  // kri and kUP name it once
  EXPECT_EQ(find("\x1b[1;2A")->modifiers, mods::kShift);
  EXPECT_EQ(find("\x7f"), nullptr);  // single bytes are read as characters
  EXPECT_EQ(seqs.size(), 8u);
}

TEST(KeyDecoder, PcKeystrokeForEveryFunctionKeyRow) {
  for (int n = 0; n < 10; ++n) {
    auto key = static_cast<KeyName>(static_cast<int>(KeyName::kF1) + n);
    EXPECT_EQ(PcKeystroke(key, 0).code, (0x3B + n) << 8);
    EXPECT_EQ(PcKeystroke(key, mods::kShift).code, (0x54 + n) << 8);
    EXPECT_EQ(PcKeystroke(key, mods::kCtrl).code, (0x5E + n) << 8);
    EXPECT_EQ(PcKeystroke(key, mods::kAlt).code, (0x68 + n) << 8);
  }
  // Meta is taken as Alt; Alt wins over Ctrl as on the PC.
  EXPECT_EQ(PcKeystroke(KeyName::kF11, mods::kMeta).code, 0x8B00);
  EXPECT_EQ(PcKeystroke(KeyName::kLeft, mods::kCtrl | mods::kAlt).code, 0x9B00);
  EXPECT_EQ(PcKeystroke(KeyName::kLeft, mods::kCtrl | mods::kAlt).flags, kCtrl | kAlt);
}

}  // namespace
}  // namespace torvex::host

namespace torvex::host {
namespace {

class KeystrokeQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { bios::ResetKeyboard(); }
  void TearDown() override { bios::ResetKeyboard(); }
};

// Each key goes in on its own, in a pass after the one that found the buffer empty, with the
// shift state it was typed with.
TEST_F(KeystrokeQueueTest, KeysGoInOneAtATimeEachWithItsShiftState) {
  KeystrokeQueue q(&bios::KeyboardSink());
  q.Push({0x4800, bios::shift::kLeftShift});  // Shift-Up
  q.Push({0x4800, 0});                        // Up
  q.Push({0x1E61, 0});                        // a
  EXPECT_TRUE(q.Deliver(1));  // the buffer was empty before: the first key goes in at once
  EXPECT_EQ(bios::ShiftFlags(), bios::shift::kLeftShift);
  EXPECT_FALSE(q.Deliver(1));
  EXPECT_EQ(bios::ReadKeystroke(), 0x4800);
  EXPECT_TRUE(q.WantsAnotherPass());
  EXPECT_FALSE(q.Deliver(2));  // the pass the reader spends on the key: it may empty the buffer
  EXPECT_FALSE(q.Deliver(2));  // after it
  EXPECT_TRUE(q.Deliver(3));
  EXPECT_EQ(bios::ShiftFlags(), 0);
  EXPECT_EQ(bios::ReadKeystroke(), 0x4800);
  EXPECT_FALSE(bios::KeystrokeAvailable());
  EXPECT_FALSE(q.Deliver(4));
  EXPECT_TRUE(q.Deliver(5));
  EXPECT_EQ(bios::ReadKeystroke(), 0x1E61);
  EXPECT_TRUE(q.Empty());
  EXPECT_FALSE(q.WantsAnotherPass());
}

TEST_F(KeystrokeQueueTest, FlagsFallBackOnceEverythingIsReadAndOtherBitsStay) {
  KeystrokeQueue q(&bios::KeyboardSink());
  bios::SetShiftFlags(0x40);  // Caps Lock is none of our business
  q.Push({0x9B00, bios::shift::kAlt});
  q.Deliver(1);
  EXPECT_EQ(bios::ShiftFlags(), 0x40 | bios::shift::kAlt);
  EXPECT_FALSE(q.Deliver(2));  // the key is still unread: the flags stay
  EXPECT_EQ(bios::ShiftFlags(), 0x40 | bios::shift::kAlt);
  bios::ReadKeystroke();
  EXPECT_FALSE(q.Deliver(3));
  EXPECT_EQ(bios::ShiftFlags(), 0x40);
}

TEST_F(KeystrokeQueueTest, KeysTypedBeforeASinkIsConnectedWaitForIt) {
  KeystrokeQueue q;
  q.Push({0x1E61, 0});
  EXPECT_FALSE(q.Deliver(1));
  EXPECT_FALSE(bios::KeystrokeAvailable());
  q.Connect(&bios::KeyboardSink());
  EXPECT_TRUE(q.Deliver(2));
  EXPECT_EQ(bios::ReadKeystroke(), 0x1E61);
}

// A paste arrives in one read of the terminal; the kit empties the buffer after every key it
// takes, in the pass it took it in, so each key waits for a later pass.
TEST_F(KeystrokeQueueTest, APasteSurvivesTheEmptyingAfterEachKeyAndTheQueueHasALimit) {
  KeystrokeQueue q(&bios::KeyboardSink());
  for (std::size_t i = 0; i < KeystrokeQueue::kCapacity + 10; ++i)
    q.Push({static_cast<std::uint16_t>(0x1E00 + (i & 0xFF)), 0});
  std::size_t read = 0;
  for (std::uint64_t pass = 1; !q.Empty(); ++pass) {
    q.Deliver(pass);
    if (!bios::KeystrokeAvailable()) continue;
    EXPECT_EQ(bios::ReadKeystroke(), 0x1E00 + (read & 0xFF));
    ++read;
    ++pass;
    q.Deliver(pass);                                // the pass the reader spends on the key
    bios::Keyboard().head = bios::Keyboard().tail;  // then it empties the buffer
  }
  EXPECT_EQ(read, KeystrokeQueue::kCapacity);
}

}  // namespace
}  // namespace torvex::host
