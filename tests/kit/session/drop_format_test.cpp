// SPDX-License-Identifier: MIT
// The drop-file seam seen from start-up and the exit: the loaded format decides local or remote
// and what goes back to the BBS.
#include "kit/session/drop_format.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/session/session.h"
#include "support/session_fixture.h"

namespace torvex {
namespace {

using testing::ReadBytes;

class DropFormatTest : public testing::SessionFixture {};

// A format whose BBS reads nothing back, and one whose write-back fails.
class ReadOnlyFormat : public DropFileFormat {
 public:
  std::uint16_t code = 0;
  std::string_view Name() const override { return "read-only"; }
  bool Present() const override { return true; }
  void Load() const override {}
  bool AllowsRemote() const override { return false; }
  std::uint16_t WriteBack() const override { return code; }
};

TEST_F(DropFormatTest, StartUpNotesTheNativeFormatWhetherOrNotItsFilesAreThere) {
  EXPECT_EQ(Run({}, [] { EXPECT_EQ(Session.Format, &NativeDropFormat()); }), 0);
  EXPECT_FALSE(Session.DropFileLoaded);

  ResetGlobals();
  WriteDrop(0, NoisyDrop(3));  // a local login: no port to open
  WriteConfig(0, NoisyConfig(4));
  EXPECT_EQ(Run({},
                [] {
                  EXPECT_EQ(Session.Format, &NativeDropFormat());
                  EXPECT_TRUE(Session.Format->AllowsRemote());
                }),
            0);
}

TEST_F(DropFormatTest, AFormatThatWritesNothingLeavesTheBbsFilesAsTheyWere) {
  WriteDrop(0, NoisyDrop(5));
  WriteConfig(0, NoisyConfig(6));
  auto drop = ReadBytes(DropPath(0)), config = ReadBytes(ConfigPath(0));
  static ReadOnlyFormat format;
  format.code = 0;
  EXPECT_EQ(Run({},
                [] {
                  Session.Format = &format;
                  Session.Caller().SetUserName("Someone Else");
                }),
            0);
  EXPECT_EQ(ReadBytes(DropPath(0)), drop);
  EXPECT_EQ(ReadBytes(ConfigPath(0)), config);
}

TEST_F(DropFormatTest, AFailedWriteBackOfAnyFormatIsReportedAsTheRunTimeErrorItIs) {
  static ReadOnlyFormat format;
  format.code = 101;
  EXPECT_EQ(Run({}, [] { Session.Format = &format; }), 0) << "a reported error ends with 0";
  bool reported = false;
  for (int row = 0; row < 25; ++row)
    reported |= ScreenRow(row).find("I/O ERROR: Disk write error at ") != std::string::npos;
  EXPECT_TRUE(reported);
}

}  // namespace
}  // namespace torvex
