// SPDX-License-Identifier: MIT
// mkdrop as sysops and tests use it: its files are the ones the kit loads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kit/session/command_line.h"
#include "kit/session/drop_files.h"
#include "kit/session/session.h"
#include "kit/startup/start.h"
#include "support/file_fixtures.h"

namespace torvex {
namespace {

// Checks mkdrop from both ends: the files it writes are read back by the kit's own loaders and by
// its --dump mode, and bad options must make it fail. The loaders work on the global Session, so
// the modules are reset and HomeDir and FileNode set before they run.
int Sh(const std::string& cmd) {
  return std::system(cmd.c_str());
}

TEST(Mkdrop, WritesAPairTheKitLoads) {
  testing::TempDir dir;
  std::string mkdrop = std::string(TORVEX_TOOL_DIR) + "/mkdrop";
  ASSERT_EQ(Sh(mkdrop + " --dir " + dir.path() +
               " --node 4 --name 'Joe Caller' --location 'Oslo' --security 45 --time-left 33"
               " --remote --no-ansi --port 2 --baud 57600 --fossil --bbs-name 'Test BBS'"
               " --fill 0x5A"),
            0);
  // Clears what earlier tests in the same process may have left, so the values checked below can
  // only come from the files.
  ResetAllModules();
  Session.HomeDir = dir.path() + "/";
  Session.FileNode = 4;
  LoadDropFile();
  LoadConfigFile();
  ASSERT_TRUE(Session.DropFileLoaded);
  ASSERT_TRUE(Session.ConfigLoaded);
  const DropFileRecord& d = Session.Caller();
  EXPECT_EQ(d.UserName().view(), "Joe Caller");
  EXPECT_EQ(d.Location().view(), "Oslo");
  EXPECT_EQ(d.SecurityLevel(), 45);
  EXPECT_EQ(d.TimeLeft(), 33);
  EXPECT_FALSE(d.LocalLogin());
  EXPECT_FALSE(d.AnsiFlag());
  EXPECT_EQ(d.PortNumber(), 2);
  EXPECT_EQ(d.BaudRate(), 57600);
  EXPECT_EQ(d.PortDriverType(), 3);
  // No --node-number is given, so the record's node follows --node.
  EXPECT_EQ(d.NodeNumber(), 4);
  EXPECT_EQ(d.Byte(1700), 0x5A);  // an unused byte gets the fill
  EXPECT_EQ(Session.BbsConfig.BbsName().view(), "Test BBS");
  // Loading also carries the 33 minutes left over into the session's own limit.
  EXPECT_EQ(Session.TimeLimit, 33);

  std::string out = dir / "dump.txt";
  // The dump runs in a separate process and sees only the files, not this Session.
  ASSERT_EQ(Sh(mkdrop + " --dump --dir " + dir.path() + " --node 4 > " + out), 0);
  auto bytes = testing::ReadBytes(out);
  std::string dump(bytes.begin(), bytes.end());
  EXPECT_NE(dump.find("UserName          Joe Caller"), std::string::npos);
  EXPECT_NE(dump.find("LocalLogin        no (remote)"), std::string::npos);
  EXPECT_NE(dump.find("PortDriverType    3 (FOSSIL)"), std::string::npos);
  ResetAllModules();
}

TEST(Mkdrop, RefusesBadOptions) {
  std::string mkdrop = std::string(TORVEX_TOOL_DIR) + "/mkdrop";
  // Node 12 is out of range, "lots" is not a number and --bogus is not an option; any non-zero
  // status passes.
  EXPECT_NE(Sh(mkdrop + " --node 12 --dir /tmp 2>/dev/null"), 0);
  EXPECT_NE(Sh(mkdrop + " --security lots --dir /tmp 2>/dev/null"), 0);
  EXPECT_NE(Sh(mkdrop + " --bogus 2>/dev/null"), 0);
}

}  // namespace
}  // namespace torvex
