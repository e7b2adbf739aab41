// SPDX-License-Identifier: MIT
// The macros over a node that mkdrop wrote: drop file, configuration, CONFER.CFG and BBS.DAT,
// loaded the way start-up loads them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kit/output/macros.h"
#include "kit/session/drop_files.h"
#include "kit/session/session.h"
#include "kit/startup/start.h"
#include "support/file_fixtures.h"

namespace torvex {
namespace {

// Runs the real mkdrop through the shell to write one node's files into a temporary directory,
// loads them into the global Session and compares what the macros expand to with the options
// given. Load has to come first, because the macros take their values from the state it fills.
// Expansion also looks up the conference and call-counter files under Session.HomeDir and updates
// MessageBaseDir, so that variable is checked only after an Expanded call.
int Sh(const std::string& cmd) {
  return std::system(cmd.c_str());
}

std::string Expanded(std::string_view text) {
  Text t(text);
  ExpandMacros(t);
  return t.str();
}

class MkdropMacros : public ::testing::Test {
 protected:
  void SetUp() override { ResetAllModules(); }
  void TearDown() override { ResetAllModules(); }
  // The options are pasted into a shell command, so values with spaces need their own quotes. The
  // node passed to mkdrop and Session.FileNode must agree, or the loaders would look for another
  // node's files.
  void Load(const std::string& options) {
    ASSERT_EQ(Sh(mkdrop_ + " --dir " + dir_.path() + " --node 2 " + options), 0);
    Session.HomeDir = dir_.path() + "/";
    Session.FileNode = 2;
    LoadDropFile();
    LoadConfigFile();
    ASSERT_TRUE(Session.DropFileLoaded);
    ASSERT_TRUE(Session.ConfigLoaded);
    // Comes after the loading, since the flag is read from the drop record.
    Session.LocalMode = Session.Caller().LocalLogin();
  }

  testing::TempDir dir_;
  std::string mkdrop_ = std::string(TORVEX_TOOL_DIR) + "/mkdrop";
};

TEST_F(MkdropMacros, EveryFieldMkdropWritesComesOutOfItsMacro) {
  // Conference 3 is the third --conf counting from 1, Code Corner, and the 0 that ends its entry
  // leaves it without a message base.
  Load(
      "--name 'Ola Caller' --location 'Oslo, Norway' --phone 555-0101 --security 77"
      " --time-left -4 --remote --baud 28800 --calls 1201 --computer-type 1 --conference 3"
      " --node-number 2 --last-time 21:14 --last-date 12-20-96 --bbs-name 'Night Owl'"
      " --sysop 'Kari' --bbs-location Bergen"
      " --conf Main,/bbs/main/ --conf Chat --conf 'Code Corner,/bbs/code/,0'"
      " --total-calls 99999 --today-calls 12");
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"@USERNAME@", "Ola Caller"},  {"@LOCATION@", "Oslo, Norway"},
      {"@BOARDNAME@", "Night Owl"},  {"@SYSOP@", "Kari"},
      {"@BBSLOCATION@", "Bergen"},   {"@SECLEVELS@", "77"},
      {"@PHONENR@", "555-0101"},     {"@LASTTIME@", "21:14"},
      {"@LASTDATE@", "12-20-96"},    {"@COMPUTERTYPE@", "Amiga"},
      {"@CONFNAME@", "Code Corner"}, {"@CALLS@", "1201"},
      {"@TIMELEFT@", "-4"},          {"@NODENR@", "2"},
      {"@TOTALSCALLS@", "99999"},    {"@TODAYCALLS@", "12"},
      {"@BAUD@", "28800"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expanded(c.text), c.expected) << c.text;
  // The conference has no message base of its own.
  EXPECT_EQ(MessageBaseDir, "NODIR");
}

TEST_F(MkdropMacros, ConferenceWithABaseAndTheFirstRecordForZero) {
  Load("--local --conference 0 --conf Main,/bbs/main/ --conf Chat");
  EXPECT_EQ(Expanded("@CONFNAME@ @BAUD@"), "Main Local");
  EXPECT_EQ(MessageBaseDir, "/bbs/main/MSGBASE/");
  // Without --total-calls or --conf no BBS file is written; the counters then give 0.
  testing::TempDir other;
  ASSERT_EQ(Sh(mkdrop_ + " --dir " + other.path() + " --node 2"), 0);
  // Only HomeDir moves and nothing is reloaded, so MessageBaseDir going from /bbs/main/MSGBASE/ to
  // NODIR shows that expansion looks for the files again.
  Session.HomeDir = other.path() + "/";
  EXPECT_EQ(Expanded("@TOTALSCALLS@ @TODAYCALLS@ [@CONFNAME@]"), "0 0 [Main]");
  EXPECT_EQ(MessageBaseDir, "NODIR");
}

TEST_F(MkdropMacros, DumpShowsTheBbsFiles) {
  Load("--conf Main,/m/ --conf Chat --today-calls 3");
  std::string out = dir_ / "dump.txt";
  ASSERT_EQ(Sh(mkdrop_ + " --dump --dir " + dir_.path() + " --node 2 > " + out), 0);
  auto bytes = testing::ReadBytes(out);
  std::string dump(bytes.begin(), bytes.end());
  EXPECT_NE(dump.find("2 records"), std::string::npos) << dump;
  EXPECT_NE(dump.find("0,1  Main             /m/ (message base)"), std::string::npos) << dump;
  EXPECT_NE(dump.find("TotalCalls        0"), std::string::npos) << dump;
  EXPECT_NE(dump.find("TodayCalls        3"), std::string::npos) << dump;
  // std::system returns a wait status with the exit code in the second byte, so exit code 2
  // arrives as 512. The third --conf field may be 0, as in the first test, but 2 is refused.
  EXPECT_EQ(Sh(mkdrop_ + " --dir " + dir_.path() + " --conf Main,/m/,2 2>/dev/null"), 2 << 8);
}

}  // namespace
}  // namespace torvex
