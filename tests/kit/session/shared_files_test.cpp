// SPDX-License-Identifier: MIT
#include "kit/session/shared_files.h"

#include <gtest/gtest.h>

#include "support/file_fixtures.h"

namespace torvex {
namespace {

using testing::LockHolder;
using testing::TempDir;
namespace om = dos::open_mode;

// Opens files that several nodes share while a LockHolder plays the other node or the BBS.
// SetShareMode turns a pair of flags into the global OpenMode, and OpenWithRetries and
// SharedTextFile set it the same way before they open. Failures come back as false or as DOS error
// codes. TearDown restores OpenMode, because the tests leave it changed and the next one would
// start from it.
class SharedFilesTest : public ::testing::Test {
 protected:
  void TearDown() override { OpenMode = kDefaultOpenMode; }
  TempDir dir_;
};

TEST_F(SharedFilesTest, ShareModeTable) {
  struct Row {
    bool read, write;
    std::uint8_t mode;
  };
  // The low digit 2 is read and write access; the high digit is what others are denied: 4 nothing,
  // 2 writing, 1 everything.
  for (Row r : {Row{true, true, 0x42}, Row{true, false, 0x22}, Row{false, false, 0x12}}) {
    SetShareMode(r.read, r.write);
    EXPECT_EQ(OpenMode, r.mode) << r.read << r.write;
  }
}

TEST_F(SharedFilesTest, OpenWithRetriesGivesUpAfter21Attempts) {
  std::string path = dir_ / "PCEDOOR.DA1";
  testing::WriteBytes(path, std::vector<std::uint8_t>(1704, 0));
  {
    // The holder lives to the end of this block. After that the same open succeeds at its first
    // attempt.
    LockHolder other_node(path, om::kReadWrite | om::kDenyAll);
    ASSERT_EQ(other_node.open_error(), 0);
    RecordFile f;
    f.Assign(path);
    std::uint64_t before = dos::OpenAttempts();
    EXPECT_FALSE(OpenWithRetries(f, 1704, true, false));
    EXPECT_EQ(dos::OpenAttempts() - before, 21u);
    EXPECT_FALSE(f.IsOpen());
  }
  RecordFile f;
  f.Assign(path);
  std::uint64_t before = dos::OpenAttempts();
  EXPECT_TRUE(OpenWithRetries(f, 1704, true, false));
  EXPECT_EQ(dos::OpenAttempts() - before, 1u);
  EXPECT_EQ(OpenMode, 0x22);
}

TEST_F(SharedFilesTest, DenyWriteOpenMeetsAReaderAndAWriter) {
  std::string path = dir_ / "PCEDOOR.DA2";
  testing::WriteBytes(path, std::vector<std::uint8_t>(10, 0));
  RecordFile f;
  f.Assign(path);
  {
    LockHolder writer(path, om::kReadWrite | om::kDenyWrite);
    EXPECT_FALSE(OpenWithRetries(f, 10, true, false));
  }
  // A holder that only reads and denies nothing fits beside an open that denies writing; the
  // writer above does not.
  LockHolder reader(path, om::kRead | om::kDenyNone);
  EXPECT_TRUE(OpenWithRetries(f, 10, true, false));
}

TEST_F(SharedFilesTest, RecordReadsCountAShortRecordAsAnError) {
  std::string path = dir_ / "R.DAT";
  // Five bytes hold one record of four and a rest of one. The second read therefore fails, and the
  // write at record 0 leaves the fifth byte alone.
  testing::WriteBytes(path, {1, 2, 3, 4, 5});
  RecordFile f;
  f.Assign(path);
  ASSERT_EQ(f.Reset(4), 0);
  std::uint8_t rec[4];
  EXPECT_EQ(f.Read(rec), 0);
  EXPECT_EQ(rec[3], 4);
  EXPECT_EQ(f.Read(rec), dos::error::kDiskRead);
  EXPECT_EQ(f.SeekRecord(0), 0);
  const std::uint8_t out[4] = {9, 9, 9, 9};
  EXPECT_EQ(f.Write(out), 0);
  f.Close();
  EXPECT_EQ(testing::ReadBytes(path), (std::vector<std::uint8_t>{9, 9, 9, 9, 5}));
  // Reading after Close() gives 103, file not open.
  EXPECT_EQ(f.Read(rec), 103);
}

TEST_F(SharedFilesTest, TextFileReadsBesideADenyNoneHolderWithReadAccess) {
  std::string path = dir_ / "CHATSTART.ASC";
  std::string text = "first\r\nsecond\nthird";
  // A long line crosses the 128-byte buffer.
  std::string long_line(300, 'x');
  // Lines so far end in CR LF or in a bare LF, and both have to be cut off cleanly.
  text += "\r\n" + long_line + "\r\n";
  testing::WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
  LockHolder bbs(path, om::kReadWrite | om::kDenyNone);
  SharedTextFile f;
  f.Bind(path, true, true);
  EXPECT_EQ(OpenMode, 0x42);
  ASSERT_EQ(f.Open(), 0);
  // Bound with 0x42, but opened for reading only: the sharing part stays and the access part drops
  // to 0.
  EXPECT_EQ(f.open_mode(), 0x40);
  Text line;
  ASSERT_TRUE(f.ReadLine(line));
  EXPECT_EQ(line.view(), "first");
  ASSERT_TRUE(f.ReadLine(line));
  EXPECT_EQ(line.view(), "second");
  ASSERT_TRUE(f.ReadLine(line));
  EXPECT_EQ(line.view(), "third");
  ASSERT_TRUE(f.ReadLine(line));
  // The other 45 of the 300 characters are skipped, not returned as a line of their own, so the
  // end of the file follows.
  EXPECT_EQ(line.size(), 255u);  // a text holds 255 characters
  EXPECT_TRUE(f.Eof());
  EXPECT_FALSE(f.ReadLine(line));
  EXPECT_EQ(f.Close(), 0);
}

TEST_F(SharedFilesTest, TextFileRefusedByAnExclusiveHolder) {
  std::string path = dir_ / "LOCKOUT.ANS";
  testing::WriteBytes(path, {'a'});
  LockHolder bbs(path, om::kReadWrite | om::kDenyAll);
  SharedTextFile f;
  f.Bind(path, true, true);
  EXPECT_EQ(f.Open(), dos::error::kSharingViolation);
  EXPECT_FALSE(f.IsOpen());
  // The object is bound again after the refused open, and a missing file gives a different code
  // from a locked one.
  f.Bind(dir_ / "MISSING.ANS", true, true);
  EXPECT_EQ(f.Open(), dos::error::kFileNotFound);
}

}  // namespace
}  // namespace torvex
