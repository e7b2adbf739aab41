// SPDX-License-Identifier: MIT
// The oneliner meeting BBS files that are not what they should be (a FIFO, a device, a short
// record, a foreign lock, a long path), and the reports a sysop reads afterwards on standard
// error. The real binary on a pseudo-terminal in a temporary BBS home directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/door_home.h"
#include "support/file_fixtures.h"
#include "support/pty_session.h"

namespace torvex::test {
namespace {

using testing::Slurp;

const std::string kMkdrop = std::string(TORVEX_TOOL_DIR) + "/mkdrop";
const std::string kPrompt = "Add a new line to oneliner? (y/n)";
constexpr std::string_view kLeaveAltScreen = "\x1b[?1049l";

std::string Drawn(const PtySession& s) {
  const std::string& out = s.Output();
  return out.substr(0, out.rfind(kLeaveAltScreen));
}

class BbsFiles : public DoorInTempHome {
 protected:
  // Standard error to a file, as a BBS logs a door.
  PtyOptions WithStderr(PtyOptions o) const {
    std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" 2>'" + ErrPath() + "'", o.program};
    args.insert(args.end(), o.args.begin(), o.args.end());
    o.program = "/bin/sh";
    o.args = std::move(args);
    return o;
  }
  std::string ErrPath() const { return logs_ / "stderr.txt"; }
  std::string StorePath() const { return Path("KRU!TEXT.DAT"); }
  void WriteFile(const std::string& path, const std::string& bytes) const {
    testing::WriteBytes(path, {bytes.begin(), bytes.end()});
  }
  void WriteStore(const std::string& first_line) const {
    std::string bytes = first_line + "\r\n";
    for (int i = 2; i <= 14; ++i) bytes += "line " + std::to_string(i) + "\r\n";
    WriteFile(StorePath(), bytes);
  }
  void Mkdrop(const std::string& options) const {
    std::string cmd = kMkdrop + " --dir " + dir_.path() + " " + options;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

  testing::TempDir logs_;
};

// ---- Files that are not regular files ------------------------------------------------------

TEST_F(BbsFiles, StoreThatIsAFifoOrADeviceCannotBeOpened) {
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
  };
  const Case cases[] = {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
      {"a link to /dev/zero",
       [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }},
      {"a link to /dev/full",
       [](const std::string& p) { std::filesystem::create_symlink("/dev/full", p); }},
  };
  for (const Case& c : cases) {
    c.make(StorePath());
    PtySession s(Door());
    EXPECT_EQ(s.WaitForExit(10s), 99) << c.name << "\n" << s.ScreenDump();
    EXPECT_NE(Drawn(s).find("Fatal disk I/O error!"), std::string::npos) << c.name;
    EXPECT_EQ(Drawn(s).find(kPrompt), std::string::npos) << c.name;
    std::filesystem::remove(StorePath());
  }
}

TEST_F(BbsFiles, StoreLineWithNoEndWithinTheBoundIsAReadError) {
  WriteFile(StorePath(), "first\r\n" + std::string(2 << 20, 'x'));
  PtySession s(Door());
  EXPECT_EQ(s.WaitForExit(10s), 0) << s.ScreenDump();
  EXPECT_TRUE(std::regex_search(
      Drawn(s), std::regex("I/O ERROR: Disk read error, read past eof on Typed File at "
                           "[0-9A-F]{4}:[0-9A-F]{4}")))
      << s.ScreenDump();
  EXPECT_EQ(Drawn(s).find(kPrompt), std::string::npos);
}

TEST_F(BbsFiles, DropFileAndBbsDatThatAreFifosCountAsMissing) {
  // The drop file would make the session remote and name the caller; as a FIFO it is not there.
  ASSERT_EQ(::mkfifo(Path("PCEDOOR.DA0").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(Path("BBS.DAT").c_str(), 0644), 0);
  WriteStore("calls @TOTALSCALLS@ today @TODAYCALLS@");
  PtySession s(Door());
  ASSERT_TRUE(s.WaitForText(kPrompt, 10s)) << s.ScreenDump();
  EXPECT_TRUE(s.ScreenContains("calls 0 today 0")) << s.ScreenDump();
  s.SendKeys("n");
  EXPECT_EQ(s.WaitForExit(), 0);
}

// ---- A foreign lock on a BBS file -----------------------------------------------------------

TEST_F(BbsFiles, ForeignFlockOnTheDropFileIsNoSharingConflict) {
  Mkdrop("--local --name 'Ola Caller' --total-calls 7");
  WriteStore("hello @USERNAME@, call @TOTALSCALLS@");
  // A BBS or a backup holding an ordinary lock on its files while the door runs.
  int drop = ::open(Path("PCEDOOR.DA0").c_str(), O_RDONLY | O_CLOEXEC);
  int counters = ::open(Path("BBS.DAT").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(drop, 0);
  ASSERT_GE(counters, 0);
  ASSERT_EQ(::flock(drop, LOCK_EX), 0);
  ASSERT_EQ(::flock(counters, LOCK_EX), 0);
  PtySession s(Door());
  ASSERT_TRUE(s.WaitForText(kPrompt, 10s)) << s.ScreenDump();
  EXPECT_TRUE(s.ScreenContains("hello Ola Caller, call 7")) << s.ScreenDump();
  s.SendKeys("n");
  EXPECT_EQ(s.WaitForExit(), 0);
  ::close(drop);
  ::close(counters);
}

// ---- A short BBS.DAT -----------------------------------------------------------------------

TEST_F(BbsFiles, ShortBbsDatCountsAsMissing) {
  Mkdrop("--local --total-calls 4242 --today-calls 17");
  WriteStore("calls @TOTALSCALLS@ today @TODAYCALLS@");
  {
    PtySession s(Door());
    ASSERT_TRUE(s.WaitForText(kPrompt, 10s)) << s.ScreenDump();
    EXPECT_TRUE(s.ScreenContains("calls 4242 today 17")) << s.ScreenDump();
    s.SendKeys("n");
    EXPECT_EQ(s.WaitForExit(), 0);
  }
  for (std::size_t size : {0u, 1u, 138u}) {
    std::filesystem::resize_file(Path("BBS.DAT"), size);
    PtySession s(Door());
    ASSERT_TRUE(s.WaitForText(kPrompt, 10s)) << size << "\n" << s.ScreenDump();
    EXPECT_TRUE(s.ScreenContains("calls 0 today 0")) << size << "\n" << s.ScreenDump();
    s.SendKeys("n");
    EXPECT_EQ(s.WaitForExit(), 0) << size;
  }
}

// ---- Reports that outlive the door's screen ------------------------------------------------

TEST_F(BbsFiles, RunTimeErrorReportGoesToStandardErrorToo) {
  WriteFile(StorePath(), "first\r\n" + std::string(2 << 20, 'x'));
  PtySession s(WithStderr(Door()));
  EXPECT_EQ(s.WaitForExit(10s), 0);
  std::string err = Slurp(ErrPath());
  EXPECT_NE(err.find("  * TORVeX has trapped a runtime error.\n"), std::string::npos) << err;
  EXPECT_TRUE(std::regex_search(
      err, std::regex("\n  I/O ERROR: Disk read error, read past eof on Typed File at "
                      "[0-9A-F]{4}:[0-9A-F]{4}\n")))
      << err;
  EXPECT_NE(err.find("[ ERROR INFORMATION ]"), std::string::npos) << err;
  EXPECT_EQ(err.find('\x1b'), std::string::npos) << "no escape sequences";
}

// A drop file in each, so that standard error holds the reason alone.
TEST_F(BbsFiles, InactivityAndTimeLimitReasonLinesGoToStandardErrorToo) {
  {
    Mkdrop("--local");
    PtyOptions o = WithStderr(Door());
    o.faketime = "@2026-12-22 10:00:00 x60";
    PtySession s(o);
    ASSERT_TRUE(s.WaitForText(kPrompt, 10s)) << s.ScreenDump();
    EXPECT_EQ(s.WaitForExit(15s), 0);
    std::string err = Slurp(ErrPath());
    EXPECT_TRUE(std::regex_match(
        err, std::regex("TORVeX: Inactivity occured at 10:[0-9]{2}:[0-9]{2} on Tuesday December "
                        "22, 2026\\.\n")))
        << err;
  }
  {
    Mkdrop("--local --time-left 1");
    PtyOptions o = WithStderr(Door());
    // Slower than above: a loaded machine must not let the door sleep past the minute that ends
    // the call.
    o.faketime = "@2026-12-22 10:20:50 x10";
    PtySession s(o);
    EXPECT_EQ(s.WaitForExit(15s), 0);
    EXPECT_EQ(Slurp(ErrPath()), "Your time limit has expired, please call back tomorrow.\n");
  }
}

// ---- Long host paths ------------------------------------------------------------------------

// A home directory of more than 79 characters is taken whole: cut there, it named its parent,
// whose drop file the door then read and wrote back. A long TextFileDir keeps its files.
TEST_F(BbsFiles, LongHomeAndTextDirectoriesAreTakenWhole) {
  std::string parent = dir_.path() + "/";
  parent += std::string(78 - parent.size(), 'p');
  const std::string home = parent + "/home-of-the-bbs";
  const std::string text = home + "/text/";  // within the 120 the record keeps
  ASSERT_GT(home.size(), 85u);
  ASSERT_LE(text.size(), 120u);
  std::filesystem::create_directories(text);
  auto mkdrop = [](const std::string& dir, const std::string& options) {
    std::string cmd = kMkdrop + " --dir " + dir + " " + options;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  };
  mkdrop(parent, "--local --name 'Parent Caller'");
  mkdrop(home, "--local --name 'Home Caller' --time-left 50 --text-dir " + text);
  const std::string parent_drop = Slurp(parent + "/PCEDOOR.DA0");
  WriteFile(text + "LOCKOUT", "locked out, says the long text directory\r\n");
  WriteFile(home + "/KRU!TEXT.DAT", "hello @USERNAME@\r\n");

  PtyOptions o = Door();
  o.cwd = home;
  o.env = {"PCEXPRESS=" + home};
  PtySession s(o);
  ASSERT_TRUE(s.WaitForText(kPrompt, 10s)) << s.ScreenDump();
  EXPECT_TRUE(s.ScreenContains("hello Home Caller")) << s.ScreenDump();
  s.SendKey("Alt-l");
  EXPECT_EQ(s.WaitForExit(10s), 0);
  EXPECT_NE(Drawn(s).find("locked out, says the long text directory"), std::string::npos);
  EXPECT_TRUE(Slurp(parent + "/PCEDOOR.DA0") == parent_drop) << "the parent's drop file changed";
  std::string drop = Slurp(home + "/PCEDOOR.DA0");
  ASSERT_EQ(drop.size(), 1704u);
  EXPECT_EQ(drop.substr(0, 12), "\x0BHome Caller");
}

// ---- The sysop's terminal ------------------------------------------------------------------

TEST_F(BbsFiles, UnknownTerminalTypeStillShowsTheWallAndSaysSo) {
  Mkdrop("--local");
  PtyOptions o = WithStderr(Door());
  o.term = "no-such-terminal";
  PtySession s(o);
  ASSERT_TRUE(s.WaitForText(kPrompt, 10s)) << s.ScreenDump();
  s.SendKeys("n");
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(Slurp(ErrPath()),
            "TORVeX: the terminal type \"no-such-terminal\" cannot be used; the screen is drawn "
            "for \"xterm\".\n");
}

}  // namespace
}  // namespace torvex::test
