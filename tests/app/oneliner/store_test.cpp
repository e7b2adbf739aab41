// SPDX-License-Identifier: MIT
#include "app/oneliner/store.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace torvex::oneliner {
namespace {

class StoreDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/oneliner-store-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/KRU!TEXT.DAT";
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  void Write(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
  std::string Read() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::set<std::string> Entries() {
    std::set<std::string> names;
    DIR* d = ::opendir(dir_.c_str());
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.insert(n);
    }
    ::closedir(d);
    return names;
  }

  std::string dir_, path_;
};

std::string Lines(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += "line " + std::to_string(i) + "\r\n";
  return out;
}

TEST(ParseStore, LineEndsCutsAndShortFiles) {
  struct Case {
    std::string bytes;
    std::array<std::string, 3> first;
    std::string last;
  } cases[] = {
      {"a\r\nb\r\nc\r\n", {"a", "b", "c"}, ""},
      {"a\nb\nc", {"a", "b", "c"}, ""},        // Unix line ends, no final end
      {"a\rb\r\nc\r\n", {"a", "b", "c"}, ""},  // a lone CR ends a line too
      {"\r\n\r\nx\r\n", {"", "", "x"}, ""},
      {"a\r\nb\x1A"
       "c\r\n",
       {"a", "b", ""},
       ""},  // Ctrl-Z ends the file
      {std::string(100, 'x') + "\r\nnext\r\n", {std::string(70, 'x'), "next", ""}, ""},
      {Lines(1, 20), {"line 1", "line 2", "line 3"}, "line 14"},
  };
  for (const auto& c : cases) {
    OnelinerLines lines = ParseStore(c.bytes);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[i].view(), c.first[i]) << c.bytes;
    EXPECT_EQ(lines[13].view(), c.last) << c.bytes;
  }
}

TEST_F(StoreDir, AddToThreeLineStoreGivesFourteenLines) {
  Write("one\r\ntwo\r\nthree\r\n");
  OnelinerLines written;
  ASSERT_EQ(AddToStore(path_, "new", written), 0);
  std::string eleven_empty;
  for (int i = 0; i < 11; ++i) eleven_empty += "\r\n";
  EXPECT_EQ(Read(), "two\r\nthree\r\n" + eleven_empty + "new\r\n");
  EXPECT_EQ(written[13].view(), "new");
}

TEST_F(StoreDir, AddToTwentyLineStoreDropsTheTail) {
  Write(Lines(1, 20));
  OnelinerLines written;
  ASSERT_EQ(AddToStore(path_, "", written), 0);
  EXPECT_EQ(Read(), Lines(2, 14) + "\r\n");  // an empty new line is stored as it is
}

TEST_F(StoreDir, LongLineIsRewrittenCut) {
  Write(Lines(1, 13) + std::string(100, 'y') + "\r\n");
  OnelinerLines written;
  ASSERT_EQ(AddToStore(path_, "z", written), 0);
  EXPECT_EQ(Read(), Lines(2, 13) + std::string(70, 'y') + "\r\nz\r\n");
}

TEST_F(StoreDir, ReplaceLeavesNoTemporaryFiles) {
  OnelinerLines lines;
  lines.fill("x");
  ASSERT_EQ(ReplaceStore(path_, lines), 0);
  EXPECT_EQ(Entries(), std::set<std::string>{"KRU!TEXT.DAT"});
  OnelinerLines back;
  ASSERT_EQ(ReadStore(path_, back), 0);
  EXPECT_EQ(back, lines);
}

TEST_F(StoreDir, MissingStoreAndMissingDirectoryAreReported) {
  OnelinerLines lines;
  EXPECT_EQ(ReadStore(path_, lines), 2);
  EXPECT_NE(ReplaceStore(dir_ + "/no/such/KRU!TEXT.DAT", lines), 0);
  EXPECT_NE(AddToStore(dir_ + "/no/such/KRU!TEXT.DAT", "x", lines), 0);
}

// A directory of the store's name is neither a store that opens nor one that can be made, as on
// DOS: the door then reports the fatal disk error instead of a run-time error.
TEST_F(StoreDir, DirectoryOfTheStoresNameCanNeitherBeOpenedNorCreated) {
  ASSERT_EQ(::mkdir(path_.c_str(), 0755), 0);
  OnelinerLines lines;
  bool opened = true;
  EXPECT_EQ(ReadStore(path_, lines, &opened), 5);
  EXPECT_FALSE(opened);
  bool created = true;
  EXPECT_NE(ReplaceStore(path_, lines, &created), 0);
  EXPECT_FALSE(created);
  EXPECT_EQ(Entries(), std::set<std::string>{"KRU!TEXT.DAT"});  // no temporary file left
}

TEST_F(StoreDir, OpenedTellsAStoreThatOpensFromOneThatDoesNot) {
  OnelinerLines lines;
  bool opened = true;
  EXPECT_EQ(ReadStore(path_, lines, &opened), 2);
  EXPECT_FALSE(opened);
  Write(Lines(1, 2));
  EXPECT_EQ(ReadStore(path_, lines, &opened), 0);
  EXPECT_TRUE(opened);
  bool created = false;
  EXPECT_EQ(ReplaceStore(path_, lines, &created), 0);
  EXPECT_TRUE(created);
}

// Nodes adding at the same moment must not lose each other's lines.
TEST_F(StoreDir, ConcurrentAddsAllSurvive) {
  Write(Lines(1, 14));
  constexpr int kNodes = 6;
  std::vector<pid_t> kids;
  for (int n = 0; n < kNodes; ++n) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      OnelinerLines written;
      ::_exit(AddToStore(path_, "node " + std::to_string(n), written));
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  OnelinerLines lines;
  ASSERT_EQ(ReadStore(path_, lines), 0);
  std::set<std::string> tail;
  for (int i = 14 - kNodes; i < 14; ++i) tail.insert(lines[i].str());
  for (int n = 0; n < kNodes; ++n) EXPECT_TRUE(tail.count("node " + std::to_string(n))) << n;
  EXPECT_EQ(lines[0].view(), "line " + std::to_string(1 + kNodes));
  EXPECT_EQ(Entries(), std::set<std::string>{"KRU!TEXT.DAT"});
}

}  // namespace
}  // namespace torvex::oneliner
