// SPDX-License-Identifier: MIT
#include "app/lastcallers/caller_list.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "platform/host/event_loop.h"
#include "support/file_fixtures.h"

namespace torvex::lastcallers {
namespace {

CallEntry Entry(int node, std::string name = "") {
  if (name.empty()) name = "Caller " + std::to_string(node);
  return {"2026-12-22", "10:20", node, name, "Town " + std::to_string(node)};
}

TEST(CallList, ParsesWhatItFormatsAndToleratesShortAndForeignLines) {
  CallList list = {Entry(1), Entry(2, "Ann\tLee")};
  std::string bytes = FormatList(list);
  EXPECT_EQ(bytes.substr(0, bytes.find("\r\n")), "2026-12-22\t10:20\t1\tCaller 1\tTown 1");
  CallList back = ParseList(bytes);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0], Entry(1));
  EXPECT_EQ(back[1].name, "Ann Lee");  // a tab inside a field cannot split the line

  struct Case {
    std::string bytes;
    std::size_t count;
    std::string first_name;
  } cases[] = {
      {"", 0, ""},
      {"2026-01-02\t9:00\t3\tBob", 1, "Bob"},             // no location, no line end
      {"\r\n\n2026-01-02\t9:00\t3\tBob\tX\n", 1, "Bob"},  // empty lines skipped, LF ends
      {"d\tt\t1\tA\tB\r\n\x1A"
       "d\tt\t2\tC\tD\r\n",
       1, "A"},                // Ctrl-Z ends the file
      {"garbage\r\n", 1, ""},  // a line without fields is an entry with no name
  };
  for (const Case& c : cases) {
    CallList l = ParseList(c.bytes);
    ASSERT_EQ(l.size(), c.count) << c.bytes;
    if (c.count) {
      EXPECT_EQ(l[0].name, c.first_name) << c.bytes;
    }
  }
  std::string twelve;
  for (int i = 1; i <= 12; ++i) twelve += FormatList({Entry(i)});
  EXPECT_EQ(ParseList(twelve).size(), kListLength);
}

TEST(CallList, PushPutsTheNewestFirstAndKeepsTen) {
  CallList list;
  for (int i = 1; i <= 12; ++i) list = PushCall(list, Entry(i));
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list.front().node, 12);
  EXPECT_EQ(list.back().node, 3);
}

TEST(CallList, MissingFileIsReportedAndThenCreatedByTheFirstAdd) {
  testing::TempDir dir;
  const std::string path = dir / "LASTCALL.DAT";
  CallList list;
  bool opened = true;
  EXPECT_EQ(ReadList(path, list, &opened), 2);
  EXPECT_FALSE(opened);
  ASSERT_EQ(AddCall(path, Entry(1), list), 0);
  ASSERT_EQ(ReadList(path, list), 0);
  EXPECT_EQ(list, CallList{Entry(1)});
}

// Fourteen nodes add their callers at the same moment. Each add is read, changed and written
// under the lock, so the adds form one sequence: every node's list is its own caller in front
// of the list the node before it wrote. Following that chain from the old list must use every
// node once and end at the file as it is, the ten newest callers.
TEST(CallList, FourteenNodesAddingAtOnceKeepTheTenNewest) {
  testing::TempDir dir;
  const std::string path = dir / "LASTCALL.DAT";
  CallList old;
  for (int i = 0; i < 10; ++i) old.push_back(Entry(100 + i, "Old " + std::to_string(i)));
  CallList ignored;
  ASSERT_EQ(AddCall(path, old.back(), ignored), 0);
  for (int i = 8; i >= 0; --i) ASSERT_EQ(AddCall(path, old[i], ignored), 0);

  constexpr int kNodes = 14;
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<pid_t> children;
  for (int node = 1; node <= kNodes; ++node) {
    pid_t pid = ::fork();
    if (pid == 0) {
      host::Loop().Reset();
      ::close(gate[1]);
      char c;
      [[maybe_unused]] ssize_t n = ::read(gate[0], &c, 1);  // all start when the gate opens
      CallList written;
      if (AddCall(path, Entry(node), written) != 0) ::_exit(1);
      std::string bytes = FormatList(written);
      testing::WriteBytes(dir / ("written." + std::to_string(node)), {bytes.begin(), bytes.end()});
      ::_exit(0);
    }
    children.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::vector<CallList> written(kNodes + 1);
  for (int node = 1; node <= kNodes; ++node) {
    auto bytes = testing::ReadBytes(dir / ("written." + std::to_string(node)));
    written[node] = ParseList(std::string(bytes.begin(), bytes.end()));
  }
  CallList chain = old;
  std::set<int> used;
  for (int step = 0; step < kNodes; ++step) {
    int next = 0;
    for (int node = 1; node <= kNodes; ++node)
      if (!used.count(node) && written[node] == PushCall(chain, Entry(node))) next = node;
    ASSERT_NE(next, 0) << "no node wrote on top of the list after step " << step;
    used.insert(next);
    chain = written[next];
  }
  CallList final_list;
  ASSERT_EQ(ReadList(path, final_list), 0);
  EXPECT_EQ(final_list, chain);
  ASSERT_EQ(final_list.size(), 10u);
  for (const CallEntry& e : final_list) EXPECT_LE(e.node, kNodes) << e.name;  // no old caller left
}

}  // namespace
}  // namespace torvex::lastcallers
