// SPDX-License-Identifier: MIT
// The last callers door as a BBS runs it: the real binary, the sysop's terminal a pty, a remote
// caller on a socket (support/pty_door.h), the BBS's files in a temporary home.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "app/lastcallers/caller_list.h"
#include "support/door_harness.h"
#include "support/door_home.h"
#include "support/file_fixtures.h"
#include "support/pty_door.h"

namespace torvex::test {
namespace {

using torvex::testing::DoorHarness;

const std::string kDoor = TORVEX_DOOR_LASTCALLERS;

std::string ListFile(const torvex::testing::TempDir& home) {
  return torvex::testing::Slurp(home / "LASTCALL.DAT");
}

// A list the door cannot make or cannot read ends it as the oneliner's store does: "Fatal disk
// I/O error!", exit code 99, and the list as it was.
TEST(LastCallersE2e, ListThatCannotBeMadeOrReadEndsWithTheFatalDiskError) {
  struct Case {
    const char* name;
    mode_t dir_mode;
    bool list_there;
  } cases[] = {
      {"a directory the door may not write, no list yet", 0555, false},
      {"a list the door may not read", 0777, true},
  };
  for (const Case& c : cases) {
    torvex::testing::TempDir home;
    DoorHarness::WriteBbsFiles(home.path(), 1, DoorHarness::Caller("Ann Lee", "Oslo"));
    const std::string drop = home / "PCEDOOR.DA1";
    ::chmod(drop.c_str(), 0666);
    ::chmod((home / "EXPRESS.CF1").c_str(), 0666);
    if (c.list_there) {
      torvex::testing::WriteBytes(home / "LASTCALL.DAT", {'k', 'e', 'e', 'p', '\r', '\n'});
      ::chmod((home / "LASTCALL.DAT").c_str(), 0600);
    }
    ::chmod(home.path().c_str(), c.dir_mode);
    PtySession s(AsNobody(LocalDoor({.program = kDoor, .home = home.path()})));
    EXPECT_EQ(s.WaitForExit(10s), 99) << c.name << "\n" << s.ScreenDump();
    EXPECT_TRUE(s.WaitForText("Fatal disk I/O error!")) << c.name << "\n" << s.ScreenDump();
    ::chmod(home.path().c_str(), 0700);
    EXPECT_EQ(ListFile(home), c.list_there ? "keep\r\n" : "") << c.name;
    EXPECT_EQ(::access((home / "LASTCALL.DAT").c_str(), F_OK) == 0, c.list_there) << c.name;
  }
}

TEST(LastCallersE2e, RemoteCallerOnASocketAndTheSysopBothSeeTheList) {
  torvex::testing::TempDir home;
  DoorHarness::WriteBbsFiles(home.path(), 1, DoorHarness::Caller("Ann Lee", "Oslo", true));
  RemoteDoor door({.program = kDoor, .home = home.path()});
  ASSERT_TRUE(door.connected());
  ASSERT_TRUE(door.WaitForCaller("[Press any key to leave]")) << door.Caller().Dump();
  EXPECT_TRUE(door.Caller().Contains(" 1  Ann Lee"));
  EXPECT_TRUE(door.Caller().Contains("You are Ann Lee of Oslo"));
  ASSERT_TRUE(door.WaitForSysop(" 1  Ann Lee")) << door.Sysop().ScreenDump();
  door.CallerTypes("x");
  EXPECT_EQ(door.WaitForExit(), 0);
  EXPECT_EQ(lastcallers::ParseList(ListFile(home)).size(), 1u);
}

// Fourteen nodes start the door at the same moment, each from its own BBS home (a node number
// is one digit) and all in the one door directory; each adds its caller before it shows the
// list. The file keeps ten of them, each once, and every node saw its own caller on top.
TEST(LastCallersE2e, FourteenNodesAtOnceKeepTenCallersEachOnce) {
  torvex::testing::TempDir door_dir;
  constexpr int kNodes = 14;
  std::vector<std::unique_ptr<torvex::testing::TempDir>> homes;
  std::vector<std::unique_ptr<PtySession>> nodes;
  auto name = [](int n) { return "Caller " + std::to_string(n); };
  for (int n = 1; n <= kNodes; ++n) {
    homes.push_back(std::make_unique<torvex::testing::TempDir>());
    DoorHarness::WriteBbsFiles(homes.back()->path(), n % 10, DoorHarness::Caller(name(n), "Town"));
  }
  for (int n = 1; n <= kNodes; ++n)
    nodes.push_back(std::make_unique<PtySession>(LocalDoor(
        {.program = kDoor, .home = homes[n - 1]->path(), .cwd = door_dir.path(), .node = n % 10})));
  for (int n = 1; n <= kNodes; ++n) {
    PtySession& s = *nodes[n - 1];
    ASSERT_TRUE(s.WaitForText(" 1  " + name(n) + " ", 30s)) << "node " << n << "\n"
                                                            << s.ScreenDump();
  }
  for (auto& s : nodes) s->SendKeys("x");
  for (auto& s : nodes) EXPECT_EQ(s->WaitForExit(30s), 0);

  lastcallers::CallList list = lastcallers::ParseList(ListFile(door_dir));
  ASSERT_EQ(list.size(), 10u) << ListFile(door_dir);
  std::set<std::string> seen;
  for (const auto& e : list) {
    ASSERT_EQ(e.name.rfind("Caller ", 0), 0u) << e.name;
    EXPECT_EQ(std::stoi(e.name.substr(7)) % 10, e.node) << e.name << ": the node it came from";
    EXPECT_TRUE(seen.insert(e.name).second) << e.name << " twice";
  }
}

}  // namespace
}  // namespace torvex::test
