// SPDX-License-Identifier: MIT
#include "kit/session/data_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_fixtures.h"

namespace torvex {
namespace {

class DataFileTest : public ::testing::Test {
 protected:
  void Write(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
  std::string Read() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::set<std::string> Entries() {
    std::set<std::string> names;
    DIR* d = ::opendir(dir_.path().c_str());
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.insert(n);
    }
    ::closedir(d);
    return names;
  }

  testing::TempDir dir_;
  std::string path_ = dir_ / "KRU!TEXT.DAT";
};

std::string Lines(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += "line " + std::to_string(i) + "\r\n";
  return out;
}

TEST_F(DataFileTest, ReplaceLeavesNoTemporaryFiles) {
  ASSERT_EQ(ReplaceDataFile(path_, Lines(1, 14)), 0);
  EXPECT_EQ(Entries(), std::set<std::string>{"KRU!TEXT.DAT"});
  std::string back;
  ASSERT_EQ(ReadDataFile(path_, back), 0);
  EXPECT_EQ(back, Lines(1, 14));
}

TEST_F(DataFileTest, MissingFileAndMissingDirectoryAreReported) {
  std::string bytes;
  EXPECT_EQ(ReadDataFile(path_, bytes), 2);
  const std::string nowhere = dir_ / "no/such/KRU!TEXT.DAT";
  EXPECT_NE(ReplaceDataFile(nowhere, "x"), 0);
  EXPECT_NE(UpdateDataFile(nowhere, [](std::string_view) { return std::string("x"); }), 0);
}

// A directory of the file's name is neither a file that opens nor one that can be made, as on
// DOS: a door then reports the fatal disk error instead of a run-time error.
TEST_F(DataFileTest, DirectoryOfTheFilesNameCanNeitherBeOpenedNorCreated) {
  ASSERT_EQ(::mkdir(path_.c_str(), 0755), 0);
  std::string bytes;
  bool opened = true;
  EXPECT_EQ(ReadDataFile(path_, bytes, &opened), 5);
  EXPECT_FALSE(opened);
  bool created = true;
  EXPECT_NE(ReplaceDataFile(path_, "x", &created), 0);
  EXPECT_FALSE(created);
  EXPECT_EQ(Entries(), std::set<std::string>{"KRU!TEXT.DAT"});  // no temporary file left
}

TEST_F(DataFileTest, OpenedTellsAFileThatOpensFromOneThatDoesNot) {
  std::string bytes;
  bool opened = true;
  EXPECT_EQ(ReadDataFile(path_, bytes, &opened), 2);
  EXPECT_FALSE(opened);
  Write(Lines(1, 2));
  EXPECT_EQ(ReadDataFile(path_, bytes, &opened), 0);
  EXPECT_TRUE(opened);
  bool created = false;
  EXPECT_EQ(ReplaceDataFile(path_, bytes, &created), 0);
  EXPECT_TRUE(created);
}

TEST_F(DataFileTest, UpdateOfAMissingFileStartsFromNothing) {
  std::string seen = "unset";
  ASSERT_EQ(UpdateDataFile(path_,
                           [&](std::string_view current) {
                             seen = current;
                             return std::string("first\r\n");
                           }),
            0);
  EXPECT_EQ(seen, "");
  EXPECT_EQ(Read(), "first\r\n");
  EXPECT_EQ(Entries(), std::set<std::string>{"KRU!TEXT.DAT"});
}

// Nodes updating at the same moment must not lose each other's changes.
TEST_F(DataFileTest, ConcurrentUpdatesAllSurvive) {
  Write(Lines(1, 14));
  constexpr int kNodes = 6;
  std::vector<pid_t> kids;
  for (int n = 0; n < kNodes; ++n) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::_exit(UpdateDataFile(path_, [n](std::string_view current) {
        // Drops the oldest line and adds one, as a oneliner store does.
        std::string next(current.substr(current.find('\n') + 1));
        return next + "node " + std::to_string(n) + "\r\n";
      }));
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string bytes = Read();
  for (int n = 0; n < kNodes; ++n)
    EXPECT_NE(bytes.find("node " + std::to_string(n) + "\r\n"), std::string::npos) << n;
  EXPECT_EQ(bytes.substr(0, bytes.find('\r')), "line " + std::to_string(1 + kNodes));
  EXPECT_EQ(Entries(), std::set<std::string>{"KRU!TEXT.DAT"});
}

// ---- Files shared with other programs and other users --------------------------------------

std::string Added(std::string_view current) {
  return std::string(current) + "added\r\n";
}

// A file made afresh gets the mode the BBS's umask allows, as any file a program creates: nodes
// of several users in one group (umask 002) must all be able to write it, and a BBS that keeps
// its files private (umask 077) must not find it readable by all.
TEST_F(DataFileTest, NewFileTakesItsModeFromTheUmask) {
  for (mode_t mask : {mode_t{002}, mode_t{022}, mode_t{077}}) {
    for (bool update : {false, true}) {
      ::unlink(path_.c_str());
      const mode_t old_mask = ::umask(mask);
      const std::uint16_t st =
          update ? UpdateDataFile(path_, Added) : ReplaceDataFile(path_, Lines(1, 2));
      ::umask(old_mask);
      ASSERT_EQ(st, 0) << update;
      struct stat info {};
      ASSERT_EQ(::stat(path_.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask) << std::oct << mask << " " << update;
    }
  }
}

// A wall shared between boards is a link: its file gets the bytes, the link stays, and the
// file keeps its mode, whichever way it is written.
TEST_F(DataFileTest, LinkedFileIsReplacedBehindTheLinkKeepingItsMode) {
  const std::string shared = dir_ / "shared.dat";
  ::symlink("shared.dat", path_.c_str());
  for (bool update : {false, true}) {
    std::ofstream(shared, std::ios::binary | std::ios::trunc) << Lines(1, 2);
    ASSERT_EQ(::chmod(shared.c_str(), 0664), 0);
    ASSERT_EQ(
        update ? UpdateDataFile(path_, Added) : ReplaceDataFile(path_, Lines(1, 2) + "added\r\n"),
        0)
        << update;
    EXPECT_TRUE(std::filesystem::is_symlink(path_)) << update;
    EXPECT_EQ(Read(), Lines(1, 2) + "added\r\n") << update;
    struct stat st {};
    ASSERT_EQ(::stat(shared.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u) << update;
    EXPECT_EQ(Entries(), (std::set<std::string>{"KRU!TEXT.DAT", "shared.dat"})) << update;
  }
}

// A wall shared between boards by a hard link: a rename would give this name a file of its own
// and leave the other board's name with the old lines, so the two walls would part for good.
TEST_F(DataFileTest, HardLinkedFileIsUpdatedForEveryName) {
  Write(Lines(1, 2));
  const std::string other = dir_ / "OTHER.DAT";
  ASSERT_EQ(::link(path_.c_str(), other.c_str()), 0);
  ASSERT_EQ(UpdateDataFile(path_, Added), 0);
  ASSERT_EQ(UpdateDataFile(other, Added), 0);
  const std::string both = Lines(1, 2) + "added\r\nadded\r\n";
  EXPECT_EQ(Read(), both);
  std::string back;
  ASSERT_EQ(ReadDataFile(other, back), 0);
  EXPECT_EQ(back, both);
  EXPECT_EQ(Entries(), (std::set<std::string>{"KRU!TEXT.DAT", "OTHER.DAT"}));
}

// A node of another user may write the file but not its directory: the file is rewritten where
// it is, and stays its owner's.
TEST_F(DataFileTest, UpdateWithoutRoomForATemporaryFileRewritesInPlace) {
  Write(Lines(1, 2));
  ASSERT_EQ(::chmod(path_.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0555), 0);
  struct stat before {};
  ASSERT_EQ(::stat(path_.c_str(), &before), 0);
  EXPECT_EQ(testing::RunUnprivileged([&] { return int{UpdateDataFile(path_, Added)}; }), 0);
  ::chmod(dir_.path().c_str(), 0700);
  struct stat after {};
  ASSERT_EQ(::stat(path_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(Read(), Lines(1, 2) + "added\r\n");
}

// The same node on a disk with no room for the longer file: the rewrite in place must fail
// before it touches a byte, not leave the new lines' start over the old lines' end.
TEST_F(DataFileTest, InPlaceRewriteWithoutRoomToGrowLeavesTheFileWhole) {
  Write(Lines(1, 2));
  ASSERT_EQ(::chmod(path_.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0555), 0);
  const rlim_t room = Lines(1, 2).size() + 3;  // "added\r\n" needs 7 more
  EXPECT_EQ(testing::RunWithFileSizeLimit(room,
                                          [&] {
                                            return testing::RunUnprivileged(
                                                [&] { return int{UpdateDataFile(path_, Added)}; });
                                          }),
            101);
  ::chmod(dir_.path().c_str(), 0700);
  EXPECT_EQ(Read(), Lines(1, 2));
}
// Only a regular file is a data file: a FIFO would hold the open, a device would read for ever.
TEST_F(DataFileTest, AnythingButARegularFileCannotBeOpened) {
  ASSERT_EQ(::mkfifo(path_.c_str(), 0644), 0);
  const std::string zero = dir_ / "ZERO.DAT";
  ::symlink("/dev/zero", zero.c_str());
  for (const std::string& p : {path_, zero}) {
    std::string bytes;
    bool opened = true;
    EXPECT_EQ(ReadDataFile(p, bytes, &opened), 5) << p;
    EXPECT_FALSE(opened) << p;
    EXPECT_EQ(UpdateDataFile(p, Added), 5) << p;
  }
}

TEST_F(DataFileTest, FileRunningPastTheBoundIsAReadError) {
  Write(std::string((1 << 20) + 1, 'x'));
  std::string bytes;
  EXPECT_EQ(ReadDataFile(path_, bytes), 100);
  EXPECT_EQ(UpdateDataFile(path_, Added), 100);
  EXPECT_EQ(testing::ReadBytes(path_).size(), std::size_t{(1 << 20) + 1});  // left as it was
}

// A lock another program holds is waited for, the watch looked at meanwhile; once it goes, the
// update is made.
int foreign_lock = -1;
int watch_calls = 0;

TEST_F(DataFileTest, ForeignLockIsWaitedForLookingAtTheWatch) {
  Write(Lines(1, 2));
  foreign_lock = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(foreign_lock, LOCK_EX), 0);
  watch_calls = 0;
  SetLockWaitWatch([] {
    if (++watch_calls == 3) ::close(foreign_lock);  // the other program is done
  });
  EXPECT_EQ(UpdateDataFile(path_, Added), 0);
  SetLockWaitWatch(nullptr);
  EXPECT_EQ(watch_calls, 3);
  EXPECT_EQ(Read(), Lines(1, 2) + "added\r\n");
}

}  // namespace
}  // namespace torvex
