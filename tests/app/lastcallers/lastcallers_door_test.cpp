// SPDX-License-Identifier: MIT
// The last callers door as door authors test theirs: in this process on the fake machine
// (support/door_harness.h), a scripted sysop and caller, both screens read back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "app/lastcallers/lastcallers.h"
#include "support/door_harness.h"

namespace torvex::lastcallers {
namespace {

using testing::DoorHarness;

constexpr std::uint16_t kAltQ = 0x1000;

std::string ListFile(const DoorHarness& door) {
  return door.ReadFile(kListName);
}

TEST(LastCallersDoor, LocalFirstRunCreatesTheListWithTheSysopAndEndsOnAKey) {
  DoorHarness door;
  door.SysopTypes("x");
  EXPECT_EQ(door.Run({"-N2"}, RunLastCallers), 0);
  EXPECT_EQ(ListFile(door), "2026-12-22\t10:20\t2\tSysop\t\r\n");
  EXPECT_TRUE(door.SysopSees("The last 10 callers of this door")) << door.SysopScreen();
  EXPECT_TRUE(door.SysopSees(" 1  Sysop")) << door.SysopScreen();
  EXPECT_TRUE(door.SysopSees("[Press any key to leave]"));
  EXPECT_EQ(door.SysopRow(0).substr(0, 20), "TORVeX Last Callers ");  // the bar's about page
}

TEST(LastCallersDoor, RemoteCallerSeesTheListInColourWithTheDropFilesMacros) {
  DoorHarness door;
  door.WriteFile(kListName, "2026-12-21\t23:59\t3\tBob |04Red\t@CLS@ville\r\n");
  door.WriteDropFile(1, DoorHarness::Caller("Ann Lee", "Oslo, Norway", true));
  door.CallerTypes("q");
  EXPECT_EQ(door.Run({"-N1"}, RunLastCallers), 0);

  const auto& caller = door.CallerView();
  for (const char* text : {" 1  Ann Lee", "Oslo, Norway", "2026-12-22 10:20", " 2  Bob |04Red",
                           "@CLS@ville", "You are Ann Lee of Oslo, Norway, on Tue 2026-12-22"}) {
    EXPECT_TRUE(caller.Contains(text)) << text << "\n" << caller.Dump();
    EXPECT_TRUE(door.SysopSees(text)) << text << "\n" << door.SysopScreen();
  }
  // The same colours on both sides: the name bright cyan, the location cyan, the node magenta.
  int row = -1;
  for (int r = 0; r < 25 && row < 0; ++r)
    if (caller.Text(r).rfind(" 1  Ann Lee", 0) == 0) row = r;
  ASSERT_GE(row, 0);
  EXPECT_EQ(caller.Colour(row, 4).fg, 11);
  EXPECT_EQ(caller.Colour(row, 30).fg, 3);
  EXPECT_EQ(caller.Colour(row, 75).fg, 13);
  EXPECT_EQ(ParseList(ListFile(door)).size(), 2u);
}

TEST(LastCallersDoor, HeaderFileIsTheAnsVariantWithColourAndTheAscOneWithout) {
  for (bool ansi : {true, false}) {
    DoorHarness door;
    door.WriteFile("LASTCALL.ANS", "\x1b[1;33mANSI header\r\n");
    door.WriteFile("LASTCALL.ASC", "Plain header\r\n");
    DropFileRecord d = DoorHarness::Caller("Ann Lee", "Oslo", true);
    d.SetAnsiFlag(ansi);
    door.WriteDropFile(1, d);
    door.CallerTypes("q");
    EXPECT_EQ(door.Run({"-N1"}, RunLastCallers), 0);
    EXPECT_EQ(door.CallerView().Contains("ANSI header"), ansi) << door.CallerView().Dump();
    EXPECT_EQ(door.CallerView().Contains("Plain header"), !ansi);
    EXPECT_FALSE(door.CallerView().Contains("The last 10 callers"));  // the file replaces it
  }
}

// A caller with 8 lines on the screen gets the More prompt after 7: Enter shows the rest, N
// leaves the list there.
TEST(LastCallersDoor, ShortScreenAsksForMoreAfterEveryScreenful) {
  std::string full;
  for (int i = 1; i <= 9; ++i)
    full += "2026-12-2" + std::to_string(i % 10) + "\t12:00\t1\tCaller " + std::to_string(i) +
            "\tTown\r\n";
  struct Case {
    std::string answer;
    bool footer;
  } cases[] = {{"\r", true}, {"n", false}};
  for (const Case& c : cases) {
    DoorHarness door;
    door.WriteFile(kListName, full);
    DropFileRecord d = DoorHarness::Caller("Ann Lee", "Oslo", true);
    d.SetScreenLines(8);
    door.WriteDropFile(1, d);
    door.CallerTypes(c.answer);
    if (c.footer) door.CallerTypes("\r");  // the second screenful's prompt
    door.CallerTypes("q");
    EXPECT_EQ(door.Run({"-N1"}, RunLastCallers), 0);
    const std::string& got = door.CallerView().Received();
    EXPECT_NE(got.find("More [Y/n] >"), std::string::npos) << c.answer;
    EXPECT_EQ(door.CallerView().Contains("You are Ann Lee"), c.footer) << c.answer;
    EXPECT_EQ(got.find("Caller 8") != std::string::npos, c.footer) << c.answer;
    EXPECT_NE(got.find("Caller 4"), std::string::npos);  // the first screenful: title, 2 + 4
  }
}

// Under a BBS that writes DOOR.SYS: the caller, the location and the node come from it, the
// caller is on the COM port it names, and the file is left as the BBS wrote it.
TEST(LastCallersDoor, DoorSysCallerOnNode37) {
  DoorHarness door;
  const char* lines[20] = {"COM1:", "38400", "8",        "37",   "38400", "Y",   "N",
                           "Y",     "Y",     "Ann Lee",  "Oslo", "555",   "555", "",
                           "100",   "42",    "12/01/26", "2700", "45",    "GR"};
  std::string door_sys;
  for (const char* l : lines) door_sys += std::string(l) + "\r\n";
  door.WriteFile("DOOR.SYS", door_sys);
  door.CallerTypes("x");
  EXPECT_EQ(door.Run({"--drop=" + door.Path("DOOR.SYS"), "--charset=cp437"}, RunLastCallers), 0);
  CallList list = ParseList(ListFile(door));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "Ann Lee");
  EXPECT_EQ(list[0].location, "Oslo");
  EXPECT_EQ(list[0].node, 37);
  EXPECT_TRUE(door.CallerSees(" 1  Ann Lee")) << door.CallerView().Dump();
  EXPECT_EQ(door.ReadFile("DOOR.SYS"), door_sys);
}

// A list that is there but cannot be opened is reported as the oneliner reports its store,
// and left as it is.
TEST(LastCallersDoor, ListThatCannotBeOpenedEndsWithTheFatalDiskError) {
  DoorHarness door;
  ASSERT_EQ(::mkdir(door.Path(kListName).c_str(), 0755), 0);
  door.WriteDropFile(1, DoorHarness::Caller("Ann Lee", "Oslo"));
  EXPECT_EQ(door.Run({"-N1"}, RunLastCallers), 99);
  EXPECT_NE(door.Stderr().find("Fatal disk I/O error!"), std::string::npos) << door.Stderr();
  struct stat st {};
  ASSERT_EQ(::stat(door.Path(kListName).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// Every way the door ends writes the drop file back: start-up has read it, the test blanks it,
// and at the end it holds the caller again.
TEST(LastCallersDoor, EveryEndWritesTheDropFileBack) {
  struct Case {
    const char* end;
    bool remote;
    void (*script)(DoorHarness&);
    int code;
  } cases[] = {
      {"a key", true, [](DoorHarness& d) { d.CallerTypes("x"); }, 0},
      {"carrier lost", true, [](DoorHarness& d) { d.CallerHangsUp(); }, 99},
      {"idle time-out", true, [](DoorHarness&) {}, 0},
      {"sysop throws the caller out", false, [](DoorHarness& d) { d.SysopPresses(kAltQ); }, 1},
      {"the list cannot be opened", false,
       [](DoorHarness& d) { ::mkdir(d.Path(kListName).c_str(), 0755); }, 99},
  };
  for (const Case& c : cases) {
    DoorHarness door;
    DropFileRecord caller = DoorHarness::Caller("Ann Lee", "Oslo", c.remote);
    door.WriteDropFile(1, caller);
    door.AfterStartUp([&] { door.WriteDropFile(1, DropFileRecord(), DoorHarness::Bbs()); });
    c.script(door);
    EXPECT_EQ(door.Run({"-N1"}, RunLastCallers), c.code) << c.end;
    EXPECT_EQ(door.ReadDropFile(1).UserName().str(), "Ann Lee") << c.end;
    EXPECT_EQ(door.ReadDropFile(1).Location().str(), "Oslo") << c.end;
  }
}

}  // namespace
}  // namespace torvex::lastcallers
