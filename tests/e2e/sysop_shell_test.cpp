// SPDX-License-Identifier: MIT
// The sysop's hot keys in the real oneliner on a pseudo-terminal: the DOS shell runs the
// program SHELL names with the terminal handed over and the door's screen comes back after it;
// throwing the caller out ends the door with exit code 1.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/file_fixtures.h"
#include "support/pty_session.h"

namespace torvex::test {
namespace {

const std::string kOneliner = std::string(TORVEX_DOOR_ONELINER);

TEST(SysopShell, AltJRunsTheShellAndTheDoorComesBackThenAltQThrowsOut) {
  torvex::testing::TempDir dir;
  const std::string script = dir / "shell.sh";
  const std::string marker = dir / "shell-ran.txt";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$PROMPT\" > '" << marker << "'\nexit 0\n";
  ::chmod(script.c_str(), 0755);

  PtyOptions o;
  o.program = kOneliner;
  o.args = {"-T"};  // no drop file: a local session without a time limit
  o.cwd = dir.path();
  o.env = {"SHELL=" + script, "PCEXPRESS=" + dir.path()};
  PtySession s(o);
  ASSERT_TRUE(s.WaitForText("Add a new line to oneliner")) << s.ScreenDump();

  s.SendKey("Alt-j");
  ASSERT_TRUE(s.WaitForText("Thnx for waiting.")) << s.ScreenDump();
  std::ifstream in(marker);
  std::string prompt((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(prompt, "Type \"EXIT\" to return to TORVeX Version 2.67$_$p$g");
  EXPECT_TRUE(s.ScreenContains("SysOp has left the building...")) << s.ScreenDump();
  EXPECT_TRUE(s.ScreenContains("Add a new line to oneliner")) << "the door's screen is back\n"
                                                              << s.ScreenDump();
  EXPECT_TRUE(s.AltScreen());
  EXPECT_FALSE(s.Exited());

  // The countdown's second passes while the terminal shows it; the door then leaves the
  // alternate screen at once, so the stream it wrote is what is looked at.
  s.SendKey("Alt-q");
  EXPECT_EQ(s.WaitForExit(), 1);
  EXPECT_NE(s.Output().find("The Sysop is throwing you out of the door!"), std::string::npos);
  EXPECT_NE(s.Output().find("Standby as control returns to"), std::string::npos);
  EXPECT_TRUE(s.ModeRestored());
}

}  // namespace
}  // namespace torvex::test
