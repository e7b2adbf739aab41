// SPDX-License-Identifier: MIT
#include "kit/session/data_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace
}  // namespace torvex
