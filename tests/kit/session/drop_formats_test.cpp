// SPDX-License-Identifier: MIT
// The three text drop files of other BBSes, read from their text as the BBSes write them.
#include <gtest/gtest.h>

#include <string>

#include "kit/session/door32_sys.h"
#include "kit/session/door_sys.h"
#include "kit/session/dorinfo_def.h"
#include "kit/session/drop_info.h"

namespace torvex {
namespace {

// Feeds drop-file text built in memory to the parsers and compares the resulting DropInfo, or the
// exact error, with what is expected. Each parser returns a DropParse whose info is set on success
// and whose error explains a refusal, so the tests check info before looking through it. Fields go
// by line position, and the text builders therefore end every line, the last and the empty ones
// included. The closing tests cover what comes before parsing: the node taken from a DORINFO name,
// and the format picked by file name or, failing that, by content.
std::string Lines(std::initializer_list<const char*> lines, const char* end = "\r\n") {
  std::string s;
  for (const char* l : lines) s += std::string(l) + end;
  return s;
}

// In order: comm type, handle, baud, software, a number no test looks at, real name, alias,
// security, minutes left, emulation and node. The values differ from one another, so a parser that
// is off by a line fails the comparison.
const std::string kSynchronetDoor32 = Lines(
    {"2", "7", "115200", "Synchronet 3.20", "12", "Joe Caller", "joe", "60", "45", "1", "37"});

TEST(Door32Sys, ReadsEveryFieldOfAnElevenLineFile) {
  DropParse p = ParseDoor32Sys(kSynchronetDoor32);
  // Has to be an ASSERT: the next line dereferences info, which is undefined when parsing failed.
  // The parser's error is printed in that case.
  ASSERT_TRUE(p.info) << p.error;
  const DropInfo& d = *p.info;
  EXPECT_EQ(d.line, DropInfo::Line::kSocket);
  EXPECT_EQ(d.handle, 7);
  EXPECT_EQ(d.baud, 115200);
  EXPECT_FALSE(d.bbs_name) << "line 4 names the software, not the board";
  EXPECT_EQ(d.user_name, "Joe Caller");
  EXPECT_EQ(d.alias, "joe");
  EXPECT_EQ(d.security, 60);
  EXPECT_EQ(d.minutes_left, 45);
  EXPECT_EQ(d.ansi, true);
  EXPECT_EQ(d.node, 37);
  EXPECT_FALSE(d.location) << "DOOR32.SYS carries no location: the record keeps its default";
}

TEST(Door32Sys, VariantsAndMalformedFiles) {
  struct Case {
    const char* what;
    std::string text;
    bool ok;
    std::string error_or_name;
  };
  const Case cases[] = {
      {"LF line ends",
       Lines({"2", "7", "0", "Mystic", "1", "Ann", "ann", "10", "5", "1", "3"}, "\n"), true, "Ann"},
      {"no real name: the alias", Lines({"1", "4", "0", "x", "1", "", "ann", "10", "5"}), true,
       "ann"},
      {"nine lines, no emulation or node", Lines({"0", "0", "0", "x", "1", "Bo", "b", "10", "5"}),
       true, "Bo"},
      {"DOS end-of-file mark", kSynchronetDoor32 + "\x1a garbage", true, "Joe Caller"},
      {"too short", Lines({"2", "7", "0"}), false, "has 3 lines, at least 9 are needed"},
      {"bad comm type", Lines({"3", "7", "0", "x", "1", "Bo", "b", "10", "5"}), false,
       "line 1: comm type \"3\" is not 0, 1 or 2"},
      {"handle not a number", Lines({"2", "sock", "0", "x", "1", "Bo", "b", "10", "5"}), false,
       "line 2: handle \"sock\" is not a number"},
      {"no handle to give (ENiGMA)", Lines({"2", "-1", "57600", "x", "1", "Bo", "b", "10", "5"}),
       true, "Bo"},
      {"handle out of range", Lines({"2", "-2", "0", "x", "1", "Bo", "b", "10", "5"}), false,
       "line 2: handle \"-2\" is not a handle"},
      {"time not a number", Lines({"2", "7", "0", "x", "1", "Bo", "b", "10", "lots"}), false,
       "line 9: minutes left \"lots\" is not a number"},
      {"empty file", "", false, "has 0 lines, at least 9 are needed"},
  };
  for (const auto& c : cases) {
    DropParse p = ParseDoor32Sys(c.text);
    EXPECT_EQ(p.info.has_value(), c.ok) << c.what;
    // The last column holds the user name for a good file and the error for a bad one, so a case
    // that goes the wrong way prints what the parser really said.
    EXPECT_EQ(p.info ? p.info->user_name : p.error, c.error_or_name) << c.what;
  }
  DropParse local =
      ParseDoor32Sys(Lines({"0", "0", "0", "x", "1", "Bo", "b", "10", "5", "0", "1"}));
  ASSERT_TRUE(local.info);
  EXPECT_EQ(local.info->line, DropInfo::Line::kLocal);
  EXPECT_FALSE(local.info->handle);
  EXPECT_EQ(local.info->ansi, false);
}

// The 52 lines of a DOOR.SYS as Synchronet and GAP write it.
std::string DoorSys52() {
  // Exactly 52 strings are needed: more would not compile, and fewer would leave null pointers at
  // the end, from which the loop below must not build a std::string. Empty strings hold the place
  // of blank lines, as dropping one would shift every later field.
  const char* l[52] = {
      "COM1:",    "38400",      "8",           "5",        "38400",    "Y",     "N",    "Y",
      "Y",        "Joe Caller", "Springfield", "555-1234", "555-9876", "",      "100",  "42",
      "12/01/26", "2700",       "45",          "GR",       "24",       "N",     "",     "",
      "12/31/27", "12",         "Z",           "3",        "7",        "0",     "9999", "01/02/80",
      "",         "",           "The Sysop",   "joe",      "none",     "Y",     "N",    "Y",
      "7",        "0",          "12/01/26",    "10:20",    "09:15",    "32768", "0",    "0",
      "0",        "",           "0",           "5"};
  std::string s;
  for (const char* x : l) s += std::string(x) + "\r\n";
  return s;
}

TEST(DoorSys, ReadsTheFieldsOfTheFiftyTwoLineForm) {
  DropParse p = ParseDoorSys(DoorSys52());
  ASSERT_TRUE(p.info) << p.error;
  const DropInfo& d = *p.info;
  EXPECT_EQ(d.line, DropInfo::Line::kSerial);
  EXPECT_EQ(d.com_port, 1);
  EXPECT_EQ(d.baud, 38400);
  EXPECT_EQ(d.node, 5);
  EXPECT_EQ(d.user_name, "Joe Caller");
  EXPECT_EQ(d.location, "Springfield");
  EXPECT_EQ(d.phone, "555-1234");
  EXPECT_EQ(d.security, 100);
  EXPECT_EQ(d.calls, 42);
  EXPECT_EQ(d.last_call_date, "12/01/26");
  EXPECT_EQ(d.minutes_left, 45);
  EXPECT_EQ(d.ansi, true);
  EXPECT_EQ(d.screen_lines, 24);
  EXPECT_EQ(d.uploads, 3);
  EXPECT_EQ(d.downloads, 7);
  EXPECT_EQ(d.birth_date, "01/02/80");
  EXPECT_EQ(d.sysop_name, "The Sysop");
  EXPECT_EQ(d.alias, "joe");
  EXPECT_EQ(d.last_call_time, "09:15");
}

TEST(DoorSys, ShorterFormsAreReadAsFarAsTheyGo) {
  std::string full = DoorSys52();
  // Returns the first n lines with their line ends: for n = 1 the CR LF is found at 5, so 7 bytes
  // come back. n must not exceed 52, because a failed find gives npos, and adding 2 wraps that
  // round to 1.
  auto first = [&](int n) {
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) at = full.find("\r\n", at) + 2;
    return full.substr(0, at);
  };
  DropParse p20 = ParseDoorSys(first(20));
  ASSERT_TRUE(p20.info) << p20.error;
  EXPECT_EQ(p20.info->minutes_left, 45);
  EXPECT_EQ(p20.info->ansi, true);
  EXPECT_FALSE(p20.info->uploads) << "not in a 20-line file";
  EXPECT_FALSE(p20.info->sysop_name);
  DropParse p10 = ParseDoorSys(first(10));
  ASSERT_TRUE(p10.info) << p10.error;
  EXPECT_FALSE(p10.info->minutes_left);
  DropParse p9 = ParseDoorSys(first(9));
  EXPECT_EQ(p9.error, "has 9 lines, at least 10 are needed");
  // "COM1:" is five characters, so substr(5) keeps its line end and everything after it, and only
  // the port changes.
  std::string local = "COM0:" + full.substr(5);
  DropParse l = ParseDoorSys(local);
  ASSERT_TRUE(l.info);
  EXPECT_EQ(l.info->line, DropInfo::Line::kLocal);
  DropParse bad = ParseDoorSys("LPT1:" + full.substr(5));
  EXPECT_EQ(bad.error, "line 1: \"LPT1:\" names no COM port");
}

// First and last names stand on separate lines and are joined with a space, but an empty last name
// adds none: "Ann", not "Ann ". The baud rate is the number leading "2400 BAUD,N,8,1". The local
// file stops after twelve lines and is still accepted, as eight are enough.
TEST(DorinfoDef, ReadsTheThirteenLines) {
  DropParse p =
      ParseDorinfoDef(Lines({"Dix Bates Gates BBS", "Dick", "Dennison", "COM1", "2400 BAUD,N,8,1",
                             "0", "Jose", "Canseco", "Middletown NY", "1", "10", "60", "-1"}));
  ASSERT_TRUE(p.info) << p.error;
  const DropInfo& d = *p.info;
  EXPECT_EQ(d.bbs_name, "Dix Bates Gates BBS");
  EXPECT_EQ(d.sysop_name, "Dick Dennison");
  EXPECT_EQ(d.com_port, 1);
  EXPECT_EQ(d.baud, 2400);
  EXPECT_EQ(d.user_name, "Jose Canseco");
  EXPECT_EQ(d.location, "Middletown NY");
  EXPECT_EQ(d.ansi, true);
  EXPECT_EQ(d.security, 10);
  EXPECT_EQ(d.minutes_left, 60);
  DropParse local =
      ParseDorinfoDef(Lines({"B", "S", "", "COM0", "0", "0", "Ann", "", "X", "0", "5", "9"}));
  ASSERT_TRUE(local.info) << local.error;
  EXPECT_EQ(local.info->line, DropInfo::Line::kLocal);
  EXPECT_EQ(local.info->user_name, "Ann") << "no last name";
  EXPECT_EQ(local.info->ansi, false);
  EXPECT_EQ(ParseDorinfoDef(Lines({"B", "S", "", "COM1"})).error,
            "has 4 lines, at least 8 are needed");
  EXPECT_EQ(ParseDorinfoDef(Lines({"B", "S", "", "modem", "0", "0", "A", "B"})).error,
            "line 4: \"modem\" names no COM port");
}

// Directories and letter case do not matter. A single letter goes on counting after 9, so B is 11,
// while "37" is plain decimal. A DORINFO name without a number gives 0, which differs from nullopt
// for a name that is not DORINFO at all.
TEST(DorinfoDef, TheNodeComesFromTheName) {
  EXPECT_EQ(DorinfoNode("DORINFO1.DEF"), 1);
  EXPECT_EQ(DorinfoNode("/srv/bbs/node3/dorinfo3.def"), 3);
  EXPECT_EQ(DorinfoNode("DORINFO.DEF"), 0);
  EXPECT_EQ(DorinfoNode("DORINFOB.DEF"), 11);
  EXPECT_EQ(DorinfoNode("DORINFO37.DEF"), 37);
  EXPECT_EQ(DorinfoNode("DOOR.SYS"), std::nullopt);
}

// The rows with empty content prove that a known name settles the matter alone. The "drop" names
// say nothing, so there the content decides, and text that fits no format gives kUnknown and not a
// guess.
TEST(DropKindOf, ByNameThenByContent) {
  const std::string door_sys = DoorSys52();
  const std::string dorinfo =
      Lines({"B", "S", "", "COM1", "2400 BAUD,N,8,1", "0", "A", "B", "X", "1", "10", "60", "-1"});
  struct Case {
    const char* name;
    std::string content;
    DropKind kind;
  };
  const Case cases[] = {
      {"door32.sys", "", DropKind::kDoor32Sys},
      {"/bbs/node1/DOOR.SYS", "", DropKind::kDoorSys},
      {"dorinfo1.def", "", DropKind::kDorinfoDef},
      {"PCEDOOR.DA3", "", DropKind::kNative},
      {"drop.txt", kSynchronetDoor32, DropKind::kDoor32Sys},
      {"drop.txt", door_sys, DropKind::kDoorSys},
      {"drop.txt", dorinfo, DropKind::kDorinfoDef},
      {"drop.bin", std::string(1704, '\0'), DropKind::kNative},
      {"drop.txt", "hello\r\n", DropKind::kUnknown},
  };
  for (const auto& c : cases) EXPECT_EQ(DropKindOf(c.name, c.content), c.kind) << c.name;
}

}  // namespace
}  // namespace torvex
