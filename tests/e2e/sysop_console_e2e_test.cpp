// SPDX-License-Identifier: MIT
// The sysop at the local console of the oneliner: keys typed faster than the door reads them,
// display files written on the host. The real binary on a pseudo-terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <vterm.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/door_home.h"
#include "support/file_fixtures.h"
#include "support/pty_session.h"
#include "support/vterm_cells.h"

namespace torvex::test {
namespace {

const std::string kPrompt = "Add a new line to oneliner? (y/n)";
const std::string kInputHeader = "Enter text below, up to 70 characters";
const std::string kMkdrop = std::string(TORVEX_TOOL_DIR) + "/mkdrop";

// The door's screen as it last drew it, played again on a terminal without an alternate screen
// up to where the door handed the terminal back.
std::vector<std::string> LastDoorScreen(const PtySession& s) {
  const std::string& out = s.Output();
  std::string drawn = out.substr(0, out.rfind("\x1b[?1049l"));
  VTerm* vt = vterm_new(s.rows(), s.cols());
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt, drawn.data(), drawn.size());
  std::vector<std::string> rows;
  for (int r = 0; r < s.rows(); ++r) rows.push_back(testing::VTermRowText(screen, r, s.cols()));
  vterm_free(vt);
  return rows;
}

class SysopConsole : public DoorInTempHome {
 protected:
  std::string Store() const { return testing::Slurp(Path("KRU!TEXT.DAT")); }
};

// A paste reaches the door in one read of the terminal; every key of it counts.
TEST_F(SysopConsole, PastedTextReachesTheEditorWhole) {
  const std::string pasted = "The quick brown fox jumps over the lazy dog, twice: 0123456789";
  ASSERT_EQ(pasted.size(), 62u);
  PtySession s(Door());
  ASSERT_TRUE(s.WaitForText(kPrompt, 10s)) << s.ScreenDump();
  s.SendKeys("y");
  ASSERT_TRUE(s.WaitForText(kInputHeader)) << s.ScreenDump();
  s.SendKeys(pasted + "\r");
  EXPECT_EQ(s.WaitForExit(10s), 0) << s.ScreenDump();
  std::string store = Store();
  ASSERT_GE(store.size(), pasted.size() + 2);
  EXPECT_EQ(store.substr(store.size() - pasted.size() - 2), pasted + "\r\n") << store;
}

// The same in a chat: what the sysop pastes reaches the screen whole.
TEST_F(SysopConsole, PastedTextReachesTheChatWhole) {
  const std::string pasted = "Hello from the sysop, pasted in one go: 0123456789 abcdefghij";
  ASSERT_GE(pasted.size(), 60u);
  PtySession s(Door());
  ASSERT_TRUE(s.WaitForText(kPrompt, 10s)) << s.ScreenDump();
  s.SendKey("Alt-c");
  s.SendKeys(pasted);
  EXPECT_TRUE(s.WaitForText(pasted, 10s)) << s.ScreenDump();
  s.Signal(SIGTERM);  // the BBS ends it; Esc would need a pause to stay apart from the next key
  EXPECT_EQ(s.WaitForExit(10s), 0) << s.ScreenDump();
}

// A display file written on the host, its lines ended by a lone LF: each line starts at the
// left edge, as those of a DOS file do.
TEST_F(SysopConsole, DisplayFileWithUnixLineEndsShowsItsLinesAtTheLeftEdge) {
  std::filesystem::create_directory(Path("text"));
  const std::string file = "first line\nsecond line\n\nfourth line\n";
  testing::WriteBytes(Path("text/LOCKOUT"), {file.begin(), file.end()});
  std::string cmd = kMkdrop + " --dir " + dir_.path() + " --local --text-dir " + Path("text") + "/";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  PtySession s(Door());
  ASSERT_TRUE(s.WaitForText(kPrompt, 10s)) << s.ScreenDump();
  s.SendKey("Alt-l");
  EXPECT_EQ(s.WaitForExit(10s), 0);
  std::vector<std::string> last = LastDoorScreen(s);
  auto at = std::find(last.begin(), last.end(), "first line");
  ASSERT_NE(at, last.end()) << s.ScreenDump();
  ASSERT_LT(at + 3, last.end());
  EXPECT_EQ(at[1], "second line");
  EXPECT_EQ(at[2], "");
  EXPECT_EQ(at[3], "fourth line");
}

// The shell hot key: the host's shells take their prompt from PS1, not PROMPT, and may set their
// own in their start-up files, so the hint how to get back comes before the shell starts too.
TEST_F(SysopConsole, ShellShowsHowToGetBackAndTakesItsPrompt) {
  const std::string hint = "Type \"exit\" to return to TORVeX Version 2.67";
  const std::string quiet = Path("quiet-shell.sh");  // a shell that prompts with nothing
  const std::string text = "#!/bin/sh\nread line\n";
  testing::WriteBytes(quiet, {text.begin(), text.end()});
  ::chmod(quiet.c_str(), 0755);
  struct Case {
    std::string shell;
    std::string prompt;  // what the shell's own prompt shows, or nothing to look for
    std::string leave;   // what ends it
  };
  // bash's start-up files may set a prompt of their own: only the hint is sure there.
  const Case cases[] = {
      {"/bin/dash", dir_.path() + ">", "exit\r"}, {"/bin/bash", "", "exit\r"}, {quiet, "", "\r"}};
  for (const Case& c : cases) {
    PtyOptions o = Door();
    o.args = {"-T"};
    o.env.push_back("SHELL=" + c.shell);
    PtySession s(o);
    ASSERT_TRUE(s.WaitForText(kPrompt, 10s)) << s.ScreenDump();
    s.SendKey("Alt-j");
    ASSERT_TRUE(s.WaitForText(hint)) << c.shell << "\n" << s.ScreenDump();
    EXPECT_FALSE(s.AltScreen()) << c.shell;
    if (!c.prompt.empty()) {
      EXPECT_TRUE(s.WaitForText(c.prompt)) << c.shell << "\n" << s.ScreenDump();
    }
    s.SendKeys(c.leave);
    EXPECT_TRUE(s.WaitForText("Thnx for waiting.")) << c.shell << "\n" << s.ScreenDump();
    s.SendKeys("n");
    EXPECT_EQ(s.WaitForExit(), 0) << c.shell;
  }
}

}  // namespace
}  // namespace torvex::test
