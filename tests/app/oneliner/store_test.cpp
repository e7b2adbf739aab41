// SPDX-License-Identifier: MIT
#include "app/oneliner/store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace torvex::oneliner {
namespace {

// Checks how a oneliner store is parsed into fourteen lines of at most 70 characters, and how an
// add rewrites the file: the first line drops off the front and the new one goes in last. Each
// file test works in a temporary directory of its own and compares the result byte for byte.
class StoreDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/oneliner-store-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/KRU!TEXT.DAT";
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // AddToStore opens it.
  void Write(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
  std::string Read() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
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
  // Three lines pad to fourteen; "one" drops out, so 2 old + 11 empty + 1 new.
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
  // The long line is the fourteenth, so it survives the shift as the thirteenth.
  Write(Lines(1, 13) + std::string(100, 'y') + "\r\n");
  OnelinerLines written;
  ASSERT_EQ(AddToStore(path_, "z", written), 0);
  EXPECT_EQ(Read(), Lines(2, 13) + std::string(70, 'y') + "\r\nz\r\n");
}

}  // namespace
}  // namespace torvex::oneliner
