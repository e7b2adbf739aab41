// SPDX-License-Identifier: MIT
#include "kit/session/command_line.h"

#include "kit/session/drop_files.h"
#include "support/session_fixture.h"

namespace torvex {
namespace {
using testing::ReadBytes;

// Runs doors in process with chosen arguments and compares the exit code, the global Session, the
// text on standard error and the local screen with exact expectations. Set-up first puts a drop
// file and a configuration file on disk for several nodes, so a good command line reaches the door
// body while a bad one or a help request ends before those files are read. Session outlives a run
// and is inspected afterwards, which is why tests that run in a loop call ResetGlobals before each
// pass. The home directory comes from the PCEXPRESS environment variable, and the node digit
// completes the file names.
class CommandLineTest : public testing::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    // Covers each node the switch table ends on. With files for both 3 and 5, "-N3 -N5" would load
    // happily from either, so only FileNode tells which switch won.
    for (int node : {0, 3, 4, 5, 7}) {
      WriteDrop(node, NoisyDrop(node));
      WriteConfig(node, NoisyConfig(node));
    }
  }
};

// The values after node are Session's state once the run is over, not the switches given. Apart
// from quiet, the flags are stated positively, so a "force no" switch shows up as false: -T clears
// time_check and -A clears ansi.
struct SwitchCase {
  std::vector<std::string> args;
  int exit_code;
  int node;
  bool quiet, time_check, ansi, direct, carrier_check;
};

// The drop files say ANSI and local login; the configuration files are there.
const SwitchCase kSwitchCases[] = {
    {{}, 0, 0, false, true, true, true, false},
    {{"/q", "-n4", "/T"}, 0, 4, true, false, true, true, false},
    {{"-N3", "-N5"}, 0, 5, false, true, true, true, false},
    {{"-NX"}, 0, 0, false, true, true, true, false},
    {{"-N"}, 0, 0, false, true, true, true, false},
    {{"-a"}, 0, 0, false, true, false, true, false},
    {{"/D", "-I", "-X", "-L", "-C"}, 0, 0, false, true, true, false, false},
    {{"-N7", "-t", "-A"}, 0, 7, false, false, false, true, false},
    {{"-N:3"}, 2, 0, false, true, false, true, true},
    {{"-N12"}, 2, 0, false, true, false, true, true},
    {{"-Q", "-N45"}, 2, 0, true, true, false, true, true},
    {{"-?", "garbage"}, 0, 0, false, true, false, true, true},
    {{"garbage", "-?"}, 1, 0, false, true, false, true, true},
    {{"-"}, 1, 0, false, true, false, true, true},
    {{"N3"}, 1, 0, false, true, false, true, true},
    {{"-N3", ""}, 1, 3, false, true, false, true, true},
};

// Arguments take effect from left to right, and a bad one stops the reading without undoing those
// before it: "-Q -N45" ends with 2 yet stays quiet, and "-N3" followed by an empty argument ends
// with 1 on node 3. In the same way "-?" before "garbage" is help with exit code 0, while the
// reverse order is an error. Rows that end early show ansi false and carrier_check true because no
// drop file has changed them.
TEST_F(CommandLineTest, SwitchTable) {
  for (const SwitchCase& c : kSwitchCases) {
    std::string what;
    for (const auto& a : c.args) what += "'" + a + "' ";
    ResetGlobals();
    // Taken before the run from the node the row expects, so that a run ending early can be shown
    // to have left that drop file byte for byte alone.
    auto before0 = ReadBytes(DropPath(c.node));
    bool door_ran = false;
    int code = Run(c.args, [&] { door_ran = true; });
    EXPECT_EQ(code, c.exit_code) << what;
    // Help also ends with 0 but never enters the door, so the exit code alone cannot tell whether
    // the body should have run.
    EXPECT_EQ(door_ran, c.exit_code == 0 && !(c.args.size() && c.args[0] == "-?")) << what;
    EXPECT_EQ(Session.FileNode, c.node) << what;
    EXPECT_EQ(Session.QuietMode, c.quiet) << what;
    EXPECT_EQ(Session.TimeCheck, c.time_check) << what;
    EXPECT_EQ(Session.AnsiColour, c.ansi) << what;
    EXPECT_EQ(Session.DirectScreenWrites, c.direct) << what;
    EXPECT_EQ(Session.CarrierCheck, c.carrier_check) << what;
    // Every run here ends local: the drop files say so, or the line was bad.
    EXPECT_TRUE(Session.LocalMode) << what;
    if (!door_ran) {
      // Ended before the files were read: nothing was written back.
      EXPECT_FALSE(Session.DropFileLoaded) << what;
      EXPECT_EQ(ReadBytes(DropPath(c.node)), before0) << what;
    }
  }
}

// Standard error gets the rule as UTF-8, three bytes a dash, hence the appended string instead of
// a repeated char. The screen holds one byte for each cell.
TEST_F(CommandLineTest, HelpScreenExactly) {
  EXPECT_EQ(Run({"-?"}), 0);
  std::string rule;
  for (int i = 0; i < 27; ++i) rule += "─";
  EXPECT_EQ(Stderr(),
            "\n"
            " Valid command line switches for all doors written with TORVeX Version 2.67\n"
            "\n"
            " -A  Force no ANSI color switch\n"
            " -C  Force no carrier checking switch\n"
            " -D  Force no direct screen writes switch\n"
            " -L  Force local mode switch\n"
            " -I  Force internal ansi emulation switch\n"
            " -N  Node number switch\n"
            " -T  Time limit override switch\n"
            " -Q  Local quiet mode switch\n"
            " -?  This help screen switch\n"
            " --drop=PATH     Drop file of another BBS (DOOR32.SYS, DOOR.SYS, DORINFO1.DEF)\n"
            " --charset=SET   Caller's character set, utf-8 or cp437 (else asked)\n"
            " --no-telnet     The BBS's socket carries no telnet framing\n"
            "\n"
            " " +
                rule + "[ TORVeX 2.67 Door Kit ]" + rule + "\n");
  // The same on the local screen, in the IBM PC character set.
  EXPECT_EQ(ScreenRow(1),
            " Valid command line switches for all doors written with TORVeX Version 2.67");
  // Row 0 is the leading blank line and the switches start on row 3, so the ninth of them, -?,
  // lands on row 11.
  EXPECT_EQ(ScreenRow(11), " -?  This help screen switch");
  std::string last = ScreenRow(16);
  // One space, 27 dashes, the 24 characters of the title and 27 more dashes make 79, and the title
  // starts at 1 + 27 = 28.
  EXPECT_EQ(last.size(), 79u);
  EXPECT_EQ(last.substr(0, 2), " \xC4");
  EXPECT_EQ(last.substr(28, 24), "[ TORVeX 2.67 Door Kit ]");
  EXPECT_FALSE(Session.DropFileLoaded);
}

TEST_F(CommandLineTest, ErrorReportsExactly) {
  EXPECT_EQ(Run({"-N12"}), 2);
  EXPECT_EQ(Stderr(),
            "\n"
            "TORVeX 2.67: Abnormal termination.\n"
            "ERROR #2 Invalid or missing value in -N:x. \"x\" should be 0..9\n"
            "\n"
            "Use /? or -? for help with command line switches...\n"
            "\n");
  EXPECT_EQ(ScreenRow(1), "TORVeX 2.67: Abnormal termination.");
  EXPECT_EQ(ScreenRow(2), "ERROR #2 Invalid or missing value in -N:x. \"x\" should be 0..9");
  EXPECT_EQ(ScreenRow(4), "Use /? or -? for help with command line switches...");
}

// Without an extra message the standard text follows the error number, giving six lines. With one,
// the extra message takes that place and the standard text moves to a line of its own, giving
// seven.
TEST_F(CommandLineTest, ErrorReportLinesWithAnExtraMessage) {
  EXPECT_EQ(CommandLineErrorLines(1, ""),
            (std::vector<std::string>{"", "TORVeX 2.67: Abnormal termination.",
                                      "ERROR #1 Unknown or incorrect argument on command line.", "",
                                      "Use /? or -? for help with command line switches...", ""}));
  EXPECT_EQ(CommandLineErrorLines(2, "-N:3"),
            (std::vector<std::string>{"", "TORVeX 2.67: Abnormal termination.", "ERROR #2 -N:3",
                                      "Invalid or missing value in -N:x. \"x\" should be 0..9", "",
                                      "Use /? or -? for help with command line switches...", ""}));
}

// A missing separator is added in the style of the value: a backslash after "C:\PCE", a slash
// after "/srv/pce" or a bare "pce". One already there is not doubled, and an empty or unset
// variable gives an empty home, not "/", which would point at the root.
TEST_F(CommandLineTest, HomeDirFromPcexpress) {
  struct Row {
    const char* value;  // nullptr: unset
    const char* home;
  };
  std::string long_value(100, 'd');
  const Row rows[] = {
      {"/srv/pce", "/srv/pce/"},
      {"/srv/pce/", "/srv/pce/"},
      {"C:\\PCE", "C:\\PCE\\"},
      {"C:\\PCE\\", "C:\\PCE\\"},
      {"", ""},
      {nullptr, ""},
      {"pce", "pce/"},
  };
  for (const Row& r : rows) {
    // setenv needs a real string, so the null row has to remove the variable instead; this keeps
    // unset and set-but-empty as two separate cases.
    if (r.value)
      ::setenv("PCEXPRESS", r.value, 1);
    else
      ::unsetenv("PCEXPRESS");
    SetHomeDirFromEnvironment();
    EXPECT_EQ(Session.HomeDir, r.home) << (r.value ? r.value : "(unset)");
  }
  // Whole: on the host a home directory may be longer than a DOS path.
  ::setenv("PCEXPRESS", long_value.c_str(), 1);
  SetHomeDirFromEnvironment();
  EXPECT_EQ(Session.HomeDir, long_value + "/");
}

// The paths are taken inside the door body, after the environment and the switches have both been
// applied. In the last row "-nx" puts the node back to 0 and does not leave the 9 of "-n9"
// standing.
TEST_F(CommandLineTest, NodeFileNames) {
  struct Row {
    const char* home;
    std::vector<std::string> args;
    std::string drop, config;
  };
  const Row rows[] = {
      {"", {}, "PCEDOOR.DA0", "EXPRESS.CF0"},
      {"/srv/pce", {"-N7"}, "/srv/pce/PCEDOOR.DA7", "/srv/pce/EXPRESS.CF7"},
      {"C:\\PCE", {"/n3"}, "C:\\PCE\\PCEDOOR.DA3", "C:\\PCE\\EXPRESS.CF3"},
      {"/srv/pce/", {"-n9", "-nx"}, "/srv/pce/PCEDOOR.DA0", "/srv/pce/EXPRESS.CF0"},
  };
  for (const Row& r : rows) {
    ResetGlobals();
    ::setenv("PCEXPRESS", r.home, 1);
    std::string drop, config;
    EXPECT_EQ(Run(r.args,
                  [&] {
                    drop = DropFilePath();
                    config = ConfigFilePath();
                  }),
              0);
    EXPECT_EQ(drop, r.drop);
    EXPECT_EQ(config, r.config);
  }
}

// Replaces the drop file that set-up wrote for node 7 with one carrying a name of its own, so that
// loading another node's record cannot pass unnoticed.
TEST_F(CommandLineTest, SeventhNodeReadsItsOwnFiles) {
  DropFileRecord d = NoisyDrop(70);
  d.SetUserName("Node Seven");
  WriteDrop(7, d);
  EXPECT_EQ(Run({"-N7"}), 0);
  EXPECT_TRUE(Session.DropFileLoaded);
  EXPECT_TRUE(Session.ConfigLoaded);
  EXPECT_EQ(Session.Caller().UserName().view(), "Node Seven");
}

}  // namespace
}  // namespace torvex
