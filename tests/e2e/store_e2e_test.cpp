// SPDX-License-Identifier: MIT
// The oneliner's store as other programs and other users share it: a lock another program
// holds, a store that is a link, a store of another owner, a directory the door may not write,
// temporary files a killed add left. The real binary on a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "support/door_home.h"
#include "support/file_fixtures.h"
#include "support/pty_session.h"

namespace torvex::test {
namespace {

using testing::Slurp;

const std::string kPrompt = "Add a new line to oneliner? (y/n)";
const std::string kInputHeader = "Enter text below, up to 70 characters";

std::string Lines(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += "line " + std::to_string(i) + "\r\n";
  return out;
}

class SharedStore : public DoorInTempHome {
 protected:
  std::string StorePath() const { return Path("KRU!TEXT.DAT"); }
  void WriteStore(const std::string& path, const std::string& bytes) const {
    testing::WriteBytes(path, {bytes.begin(), bytes.end()});
  }
  // Starts an add of "hi": the wall, y, the two keys, Enter.
  static void AddHi(PtySession& s) {
    ASSERT_TRUE(s.WaitForText(kPrompt, 10s)) << s.ScreenDump();
    s.SendKeys("y");
    ASSERT_TRUE(s.WaitForText(kInputHeader)) << s.ScreenDump();
    s.SendKeys("h");
    ASSERT_TRUE(s.WaitForText("    h")) << s.ScreenDump();
    s.SendKeys("i");
    ASSERT_TRUE(s.WaitForText("    hi")) << s.ScreenDump();
    s.SendKeys("\r");
  }
  std::string AfterHi() const { return Lines(2, 14) + "hi\r\n"; }
};

// ---- A lock another program holds ------------------------------------------------------------

TEST_F(SharedStore, ForeignLockIsWaitedForAndTheLineStoredOnceItGoes) {
  WriteStore(StorePath(), Lines(1, 14));
  int foreign = ::open(StorePath().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(foreign, LOCK_EX), 0);
  PtySession s(Door());
  AddHi(s);
  EXPECT_FALSE(s.WaitForExit(300ms).has_value()) << "the add waits for the lock";
  ::close(foreign);
  EXPECT_EQ(s.WaitForExit(5s), 0);
  EXPECT_EQ(Slurp(StorePath()), AfterHi());
}

TEST_F(SharedStore, ForeignLockHeldOnIsAnAccessErrorAfterTheBound) {
  WriteStore(StorePath(), Lines(1, 14));
  int foreign = ::open(StorePath().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(foreign, LOCK_EX), 0);
  PtyOptions o = Door();
  o.faketime = "+0 x20";  // the ten seconds pass in half a second
  PtySession s(o);
  AddHi(s);
  EXPECT_EQ(s.WaitForExit(10s), 0);
  EXPECT_NE(s.Output().find("DOS ERROR: File access denied"), std::string::npos);
  ::close(foreign);
  EXPECT_EQ(Slurp(StorePath()), Lines(1, 14));
}

TEST_F(SharedStore, SignalWhileWaitingForTheLockEndsTheDoor) {
  WriteStore(StorePath(), Lines(1, 14));
  int foreign = ::open(StorePath().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(foreign, LOCK_EX), 0);
  struct Case {
    int sig, code;  // a hang-up is a lost caller
  };
  for (Case c : {Case{SIGTERM, 0}, Case{SIGHUP, 99}}) {
    PtySession s(Door());
    AddHi(s);
    EXPECT_FALSE(s.WaitForExit(200ms).has_value());
    s.Signal(c.sig);
    EXPECT_EQ(s.WaitForExit(3s), c.code) << c.sig;
    EXPECT_TRUE(s.ModeRestored()) << c.sig;
  }
  ::close(foreign);
  EXPECT_EQ(Slurp(StorePath()), Lines(1, 14));
}

// ---- The store's identity --------------------------------------------------------------------

TEST_F(SharedStore, StoreThatIsALinkKeepsTheLinkAndItsFileGetsTheLine) {
  std::filesystem::create_directory(Path("wall"));
  WriteStore(Path("wall/KRU!TEXT.DAT"), Lines(1, 14));
  std::filesystem::create_symlink("wall/KRU!TEXT.DAT", StorePath());
  PtySession s(Door());
  AddHi(s);
  EXPECT_EQ(s.WaitForExit(5s), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(StorePath()));
  EXPECT_EQ(Slurp(Path("wall/KRU!TEXT.DAT")), AfterHi());
  EXPECT_EQ(std::filesystem::read_symlink(StorePath()), "wall/KRU!TEXT.DAT");
}

// A wall two boards share by a hard link: both names show the new line.
TEST_F(SharedStore, StoreThatIsAHardLinkGetsTheLineUnderEveryName) {
  std::filesystem::create_directory(Path("other"));
  WriteStore(StorePath(), Lines(1, 14));
  std::filesystem::create_hard_link(StorePath(), Path("other/KRU!TEXT.DAT"));
  PtySession s(Door());
  AddHi(s);
  EXPECT_EQ(s.WaitForExit(5s), 0);
  EXPECT_EQ(Slurp(StorePath()), AfterHi());
  EXPECT_EQ(Slurp(Path("other/KRU!TEXT.DAT")), AfterHi());
}

TEST_F(SharedStore, StoreKeepsItsModeOwnerAndGroup) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to give the store another owner";
  WriteStore(StorePath(), Lines(1, 14));
  ASSERT_EQ(::chown(StorePath().c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(StorePath().c_str(), 0640), 0);
  PtySession s(Door());
  AddHi(s);
  EXPECT_EQ(s.WaitForExit(5s), 0);
  struct stat st {};
  ASSERT_EQ(::stat(StorePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Slurp(StorePath()), AfterHi());
}

// The first run makes the store with the mode the BBS's umask allows: under a group's 002 the
// nodes of the group's other users can write it too.
TEST_F(SharedStore, NewStoreTakesItsModeFromTheUmask) {
  const mode_t old_mask = ::umask(002);
  PtySession s(Door());
  ::umask(old_mask);
  ASSERT_TRUE(s.WaitForText(kPrompt, 10s)) << s.ScreenDump();
  s.SendKeys("n");
  EXPECT_EQ(s.WaitForExit(5s), 0);
  struct stat st {};
  ASSERT_EQ(::stat(StorePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
}

// Another user's node: it may write the store but not the directory, nor give a new file the
// store's owner. The store is rewritten where it is, and stays the owner's.
TEST_F(SharedStore, AnotherUsersNodeRewritesTheStoreInPlace) {
  WriteStore(StorePath(), Lines(1, 14));
  ASSERT_EQ(::chmod(StorePath().c_str(), 0666), 0);
  struct stat before {};
  ASSERT_EQ(::stat(StorePath().c_str(), &before), 0);
  for (mode_t dir_mode : {0777, 0555}) {
    ASSERT_EQ(::chmod(dir_.path().c_str(), dir_mode), 0);
    PtySession s(AsNobody(Door()));
    AddHi(s);
    EXPECT_EQ(s.WaitForExit(5s), 0) << dir_mode;
    EXPECT_EQ(s.Output().find("TORVeX has trapped a runtime error"), std::string::npos) << dir_mode;
    ::chmod(dir_.path().c_str(), 0700);
    struct stat after {};
    ASSERT_EQ(::stat(StorePath().c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, before.st_uid) << dir_mode;
    EXPECT_EQ(after.st_mode & 07777, 0666u) << dir_mode;
    EXPECT_EQ(Slurp(StorePath()), AfterHi()) << dir_mode;
    WriteStore(StorePath(), Lines(1, 14));
  }
}

TEST_F(SharedStore, TemporaryFilesAKilledAddLeftAreSweptOnceStale) {
  WriteStore(StorePath(), Lines(1, 14));
  const std::string stale = Path(".KRU!TEXT.AbC123");
  const std::string fresh = Path(".KRU!TEXT.XyZ789");
  const std::string other = Path(".OTHER.QwE456");  // another file's: not ours to remove
  for (const std::string& p : {stale, fresh, other}) WriteStore(p, "half");
  struct utimbuf old_times {
    std::time(nullptr) - 3600, std::time(nullptr) - 3600
  };
  ASSERT_EQ(::utime(stale.c_str(), &old_times), 0);
  ASSERT_EQ(::utime(other.c_str(), &old_times), 0);
  PtySession s(Door());
  AddHi(s);
  EXPECT_EQ(s.WaitForExit(5s), 0);
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(fresh));
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_EQ(Slurp(StorePath()), AfterHi());
}

}  // namespace
}  // namespace torvex::test
