// SPDX-License-Identifier: MIT
#include "platform/dos/names.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dos/files.h"
#include "support/file_fixtures.h"

namespace torvex::dos {
namespace {

using testing::TempDir;
using testing::WriteBytes;

TEST(MatchNameCase, FindsNamesAsDosWouldWithoutRegardToCase) {
  TempDir dir;
  std::filesystem::create_directory(dir / "node1");
  WriteBytes(dir / "node1/door32.sys", {'x'});
  WriteBytes(dir / "pcedoor.da1", {'x'});
  WriteBytes(dir / "EXPRESS.CF1", {'x'});
  WriteBytes(dir / "Both.txt", {'x'});
  WriteBytes(dir / "BOTH.TXT", {'x'});
  const std::pair<std::string, std::string> cases[] = {
      {"NODE1/DOOR32.SYS", "node1/door32.sys"},  // the directory too
      {"node1/door32.sys", "node1/door32.sys"},  // as written
      {"PCEDOOR.DA1", "pcedoor.da1"},
      {"express.cf1", "EXPRESS.CF1"},
      {"BOTH.TXT", "BOTH.TXT"},  // an exact match wins
      {"Both.txt", "Both.txt"},
      {"NEW.DAT", "NEW.DAT"},  // nothing matches: kept for a create
      {"NODE1/NEW.DAT", "node1/NEW.DAT"},
      {"nodir/FILE", "nodir/FILE"},
  };
  for (const auto& [asked, found] : cases)
    EXPECT_EQ(MatchNameCase(dir / asked), dir / found) << asked;
  // DOS paths come through HostPath, backslashes and all.
  EXPECT_EQ(FindNameCase(dir.path() + "\\NODE1\\DOOR32.SYS"), dir / "node1/door32.sys");
}

}  // namespace
}  // namespace torvex::dos
