// SPDX-License-Identifier: MIT
// A BBS on Linux may write its files in lower case: the door finds them as DOS would.
#include <gtest/gtest.h>

#include "kit/console/display_file.h"
#include "kit/session/session.h"
#include "support/session_fixture.h"

namespace torvex {
namespace {

class BbsFileNamesTest : public testing::SessionFixture {};

TEST_F(BbsFileNamesTest, LowerCaseDropAndConfigurationFilesAreReadAndWrittenBack) {
  DropFileRecord d = NoisyDrop(21);
  testing::WriteBytes(dir_ / "pcedoor.da3", BytesOf(d));
  testing::WriteBytes(dir_ / "express.cf3", BytesOf(NoisyConfig(22)));
  EXPECT_EQ(Run({"-N3"},
                [] {
                  EXPECT_TRUE(Session.DropFileLoaded);
                  EXPECT_TRUE(Session.ConfigLoaded);
                }),
            0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "PCEDOOR.DA3")) << "written back under its own name";
  EXPECT_EQ(testing::ReadBytes(dir_ / "pcedoor.da3").size(), BytesOf(d).size());
}

TEST_F(BbsFileNamesTest, DisplayFilesWrittenInLowerCaseAreShown) {
  testing::WriteBytes(dir_ / "welcome.asc", {'h', 'i', '\r', '\n'});
  EXPECT_EQ(Run({}, [] { DisplayFile(Session.HomeDir + "WELCOME", false); }), 0);
  EXPECT_EQ(ScreenRow(0), "hi");
}

}  // namespace
}  // namespace torvex
