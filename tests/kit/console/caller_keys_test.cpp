// SPDX-License-Identifier: MIT
#include "kit/console/caller_keys.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <string>
#include <vector>

namespace torvex {
namespace {

// Every key the bytes give, in order, with a lone ESC at the end expired as the wait would.
std::vector<KeyCode> Decode(const std::string& bytes, bool utf8 = false) {
  CallerKeys keys;
  keys.SetUtf8(utf8);
  std::vector<KeyCode> out;
  for (unsigned char b : bytes) {
    // WaitKey never hands a NUL on: it is dropped before the decoder sees it.
    if (b == 0) continue;
    if (KeyCode k = keys.Feed(b)) out.push_back(k);
  }
  if (keys.AwaitingEscFollowUp())
    if (KeyCode k = keys.Expire()) out.push_back(k);
  return out;
}

struct Case {
  const char* program;
  const char* key;
  std::string bytes;
  std::vector<KeyCode> expected;
};

// What each terminal program sends for its keys in its default setup, as their key tables and
// terminal descriptions give them (xterm and tmux under telnet and picocom, which pass the
// terminal's bytes through; screen's own; minicom's VT102; PuTTY's defaults).
TEST(CallerKeys, EachTerminalProgramsKeysGiveTheKeyTheyMean) {
  const Case cases[] = {
      // inetutils telnet in character mode, in xterm or tmux
      {"telnet", "Backspace", "\x7f", {key::kBackspace}},
      {"telnet", "Enter (CR NUL)", std::string("\r\0", 2), {key::kEnter}},
      {"telnet", "Enter (CR LF)", "\r\n", {key::kEnter}},
      {"telnet", "Home (tmux)", "\x1b[1~", {key::kHome}},
      {"telnet", "End (tmux)", "\x1b[4~", {key::kEnd}},
      {"telnet", "Home (xterm)", "\x1b[H", {key::kHome}},
      {"telnet", "End (xterm)", "\x1b[F", {key::kEnd}},
      {"telnet", "Home (xterm, keypad mode)", "\x1bOH", {key::kHome}},
      {"telnet", "End (xterm, keypad mode)", "\x1bOF", {key::kEnd}},
      {"telnet", "Delete", "\x1b[3~", {key::kDel}},
      {"telnet", "Insert", "\x1b[2~", {key::kIns}},
      {"telnet", "Left", "\x1b[D", {key::kLeft}},
      {"telnet", "Ctrl-Left (xterm)", "\x1b[1;5D", {key::kLeft}},
      {"telnet", "Shift-Right (xterm)", "\x1b[1;2C", {key::kRight}},
      {"telnet", "Ctrl-Home (xterm)", "\x1b[1;5H", {key::kHome}},
      {"telnet", "Ctrl-Delete (xterm)", "\x1b[3;5~", {key::kDel}},
      {"telnet", "F1 (xterm)", "\x1bOP", {key::kF1}},
      {"telnet", "F5 (xterm)", "\x1b[15~", {static_cast<KeyCode>(key::kF1 + 4)}},
      // GNU screen
      {"screen", "Backspace", "\x7f", {key::kBackspace}},
      {"screen", "Enter", "\r", {key::kEnter}},
      {"screen", "Home", "\x1b[1~", {key::kHome}},
      {"screen", "End", "\x1b[4~", {key::kEnd}},
      {"screen", "Delete", "\x1b[3~", {key::kDel}},
      {"screen", "PgUp", "\x1b[5~", {key::kPgUp}},
      {"screen", "PgDn", "\x1b[6~", {key::kPgDn}},
      {"screen", "Up (application cursor keys)", "\x1bOA", {key::kUp}},
      {"screen", "Down (application cursor keys)", "\x1bOB", {key::kDown}},
      // picocom passes the terminal's bytes; Enter is CR, Backspace DEL
      {"picocom", "Backspace", "\x7f", {key::kBackspace}},
      {"picocom", "Enter", "\r", {key::kEnter}},
      {"picocom", "Home", "\x1b[H", {key::kHome}},
      {"picocom", "End", "\x1bOF", {key::kEnd}},
      {"picocom", "Right", "\x1b[C", {key::kRight}},
      // minicom, VT102 emulation
      {"minicom", "Backspace (DEL)", "\x7f", {key::kBackspace}},
      {"minicom", "Backspace (BS)", "\x08", {key::kBackspace}},
      {"minicom", "Home", "\x1b[1~", {key::kHome}},
      {"minicom", "End", "\x1b[4~", {key::kEnd}},
      {"minicom", "Up", "\x1b[A", {key::kUp}},
      {"minicom", "Left (keypad mode)", "\x1bOD", {key::kLeft}},
      {"minicom", "keypad 0 (application keypad)", "\x1bOp", {'0'}},
      {"minicom", "keypad 9 (application keypad)", "\x1bOy", {'9'}},
      {"minicom", "keypad Enter (application keypad)", "\x1bOM", {key::kEnter}},
      {"minicom", "keypad minus (application keypad)", "\x1bOm", {'-'}},
      // PuTTY's defaults: ESC [ n ~ keys, DEL for Backspace, the Telnet new line for Enter
      {"PuTTY", "Backspace", "\x7f", {key::kBackspace}},
      {"PuTTY", "Enter (telnet new line)", "\r\n", {key::kEnter}},
      {"PuTTY", "Enter (raw)", "\r", {key::kEnter}},
      {"PuTTY", "Home", "\x1b[1~", {key::kHome}},
      {"PuTTY", "End", "\x1b[4~", {key::kEnd}},
      {"PuTTY", "Insert", "\x1b[2~", {key::kIns}},
      {"PuTTY", "Delete", "\x1b[3~", {key::kDel}},
      {"PuTTY", "PgUp", "\x1b[5~", {key::kPgUp}},
      {"PuTTY", "PgDn", "\x1b[6~", {key::kPgDn}},
      {"PuTTY", "Ctrl-Left", "\x1bOD", {key::kLeft}},
      {"PuTTY", "F1", "\x1b[11~", {key::kF1}},
      {"PuTTY", "F10", "\x1b[21~", {key::kF10}},
      // the Linux console's function keys and rxvt's Home and End
      {"linux", "F1", "\x1b[[A", {key::kF1}},
      {"rxvt", "Home", "\x1b[7~", {key::kHome}},
      {"rxvt", "End", "\x1b[8~", {key::kEnd}},
      // ANSI.SYS-era terminals (Telix, Qmodem): the kit's own sequences
      {"ansi", "Up, lower case", "\x1b[a", {key::kUp}},
      {"ansi", "End", "\x1b[K", {key::kEnd}},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.bytes), c.expected) << c.program << ": " << c.key;
}

TEST(CallerKeys, EnterIsOneKeyHoweverTheLineEnds) {
  EXPECT_EQ(Decode("a\nb"), (std::vector<KeyCode>{'a', key::kEnter, 'b'})) << "lone LF";
  EXPECT_EQ(Decode("\r\n\r\n"), (std::vector<KeyCode>{key::kEnter, key::kEnter}));
  EXPECT_EQ(Decode("\n\n"), (std::vector<KeyCode>{key::kEnter, key::kEnter})) << "two LFs";
  EXPECT_EQ(Decode("\r\r"), (std::vector<KeyCode>{key::kEnter, key::kEnter}));
  EXPECT_EQ(Decode(std::string("\r\0\r\0", 4)), (std::vector<KeyCode>{key::kEnter, key::kEnter}));
}

TEST(CallerKeys, UnknownSequencesAreDroppedWhole) {
  const std::pair<const char*, std::string> cases[] = {
      {"cursor position report", "\x1b[12;40R"},
      {"private parameter", "\x1b[?1;2c"},
      {"unknown tilde number", "\x1b[99~"},
      {"unknown final", "\x1b[1;5X"},
      {"ESC O with an unknown letter", "\x1bOZ"},
      {"ESC O with an unknown lower-case letter", "\x1bOz"},
      {"cursor key with a count", "\x1b[5A"},
      {"a very long parameter string", "\x1b[" + std::string(40, '1') + "~"},
      {"Linux console, unknown letter", "\x1b[[Z"},
  };
  for (const auto& [what, bytes] : cases)
    EXPECT_EQ(Decode(bytes + "q"), std::vector<KeyCode>{'q'}) << what;
}

// The bytes the heap holds now, small blocks and mapped ones alike.
long long HeapInUse() {
  struct mallinfo2 m = mallinfo2();
  return static_cast<long long>(m.uordblks + m.hblkhd);
}

// A caller who sends a sequence's start and then parameter bytes without end (ESC [ and digits,
// ESC O and digits): what the door keeps of them does not grow with what he sends, and the
// sequence is still dropped whole when it ends.
TEST(CallerKeys, AnEndlessParameterStringIsNotHeldWhole) {
  for (const char* start : {"\x1b[", "\x1bO"}) {
    CallerKeys keys;
    for (const char* c = start; *c; ++c) ASSERT_EQ(keys.Feed(static_cast<std::uint8_t>(*c)), 0);
    const long long before = HeapInUse();
    for (int i = 0; i < (8 << 20); ++i) ASSERT_EQ(keys.Feed('1'), 0) << start;
    EXPECT_LT(HeapInUse() - before, 1 << 20) << start;
    keys.Feed('D');
    EXPECT_EQ(keys.Feed('q'), 'q') << start;
  }
}

TEST(CallerKeys, AControlByteEndsASequenceAndStillCounts) {
  EXPECT_EQ(Decode("\x1b[1\r"), std::vector<KeyCode>{key::kEnter});
  EXPECT_EQ(Decode("\x1b[\x7f"), std::vector<KeyCode>{key::kBackspace});
}

TEST(CallerKeys, EscFollowedByAnotherByteGivesThatByte) {
  EXPECT_EQ(Decode("\x1bx"), std::vector<KeyCode>{'x'});
  EXPECT_EQ(Decode("\x1b"), std::vector<KeyCode>{key::kEsc});
}

TEST(CallerKeys, AnUnfinishedSequenceExpiresToNothing) {
  CallerKeys keys;
  EXPECT_EQ(keys.Feed(0x1B), 0);
  EXPECT_EQ(keys.Feed('['), 0);
  EXPECT_TRUE(keys.Open());
  EXPECT_FALSE(keys.AwaitingEscFollowUp());
  EXPECT_EQ(keys.Expire(), 0);
  EXPECT_EQ(keys.Feed('x'), 'x');
}

TEST(CallerKeys, Utf8CharactersBecomeTheirCp437BytesOrNothing) {
  // "Grüße, Привет": ü is 81h, ß E1h; Cyrillic has no CP437 byte.
  EXPECT_EQ(Decode("Gr\xc3\xbc\xc3\x9f"
                   "e, \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82",
                   true),
            (std::vector<KeyCode>{'G', 'r', 0x81, 0xE1, 'e', ',', ' '}));
  EXPECT_EQ(Decode("\xe2\x95\x94", true), std::vector<KeyCode>{0xC9}) << "box corner";
  EXPECT_EQ(Decode("\xe2\x98\xba", true), std::vector<KeyCode>{}) << "the glyph of 01h is no key";
  EXPECT_EQ(Decode("\xe2\x8c\x82", true), std::vector<KeyCode>{}) << "the glyph of 7Fh is no key";
  EXPECT_EQ(Decode("\xf0\x9f\x98\x80x", true), std::vector<KeyCode>{'x'}) << "emoji dropped";
  EXPECT_EQ(Decode("\xd0x", true), std::vector<KeyCode>{'x'}) << "broken off";
  EXPECT_EQ(Decode("\x80\xbfx", true), std::vector<KeyCode>{'x'}) << "stray continuations";
  EXPECT_EQ(Decode("\xc0\xa1x", true), std::vector<KeyCode>{'x'}) << "overlong";
  // D0h alone is never the Down key from a UTF-8 caller.
  EXPECT_EQ(Decode("\xd0\x94", true), std::vector<KeyCode>{});
  // A CP437 caller's bytes pass as they are.
  EXPECT_EQ(Decode("\x81\xe1"), (std::vector<KeyCode>{0x81, 0xE1}));
}

}  // namespace
}  // namespace torvex
