// SPDX-License-Identifier: MIT
#include "platform/dos/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/file_fixtures.h"

namespace torvex::dos {
namespace {

using torvex::testing::LockHolder;
using torvex::testing::TempDir;
namespace om = open_mode;

// Short names for the three kinds of access. A case adds a deny mode with |; a bare kRw is the
// compatibility mode.
constexpr std::uint8_t kRw = om::kReadWrite;
constexpr std::uint8_t kRd = om::kRead;
constexpr std::uint8_t kWr = om::kWrite;

// The second mode is tried while the first is held; expected is 0 for success or the DOS error
// code of the refusal.
struct SharingCase {
  const char* what;
  std::uint8_t first, second;
  std::uint16_t expected;
};

// A conflict counts in both directions: what the later open denies is held against the access of
// the earlier one, and the reverse. So a deny-write writer gets in beside a reader that denies
// nothing, but not beside a writer that denies nothing.
const SharingCase kSharingCases[] = {
    {"deny-write twice, both writing", kRw | om::kDenyWrite, kRw | om::kDenyWrite,
     error::kSharingViolation},
    {"a reader denying nothing lets a deny-write writer in", kRd | om::kDenyNone,
     kRw | om::kDenyWrite, 0},
    {"a writer keeps deny-write out", kRw | om::kDenyNone, kRw | om::kDenyWrite,
     error::kSharingViolation},
    {"deny-none beside deny-none", kRw | om::kDenyNone, kRw | om::kDenyNone, 0},
    {"exclusive keeps a reader out", kRw | om::kDenyAll, kRd | om::kDenyNone,
     error::kSharingViolation},
    {"a reader keeps exclusive out", kRd | om::kDenyNone, kRw | om::kDenyAll,
     error::kSharingViolation},
    {"two deny-write readers", kRd | om::kDenyWrite, kRd | om::kDenyWrite, 0},
    {"deny-write keeps a later writer out", kRd | om::kDenyWrite, kRw | om::kDenyNone,
     error::kSharingViolation},
    {"deny-read keeps a reader out", kWr | om::kDenyRead, kRd | om::kDenyNone,
     error::kSharingViolation},
    {"deny-read lets a writer in", kWr | om::kDenyRead, kWr | om::kDenyNone, 0},
    {"compatibility beside compatibility", kRw, kRw, 0},
};

class SharingTest : public ::testing::TestWithParam<SharingCase> {
 protected:
  void SetUp() override { torvex::testing::WriteBytes(path_, {1, 2, 3}); }
  TempDir dir_;
  // Built from dir_, so it has to be declared after it.
  std::string path_ = dir_ / "SHARED.DAT";
};

TEST_P(SharingTest, TwoOpensInOneProcess) {
  const SharingCase& c = GetParam();
  File first, second;
  // The rest of the test means nothing unless the first open holds the file, so a failure here
  // ends it.
  ASSERT_EQ(first.Open(path_, c.first), 0);
  EXPECT_EQ(second.Open(path_, c.second), c.expected) << c.what;
  // Once the first is closed nothing stands in the way.
  first.Close();
  // The second open may have succeeded or been refused. Closing it in either case lets the same
  // mode be tried afresh, and success then shows that only the first open stood in the way.
  second.Close();
  EXPECT_EQ(second.Open(path_, c.second), 0) << c.what;
}

TEST_P(SharingTest, AcrossProcesses) {
  const SharingCase& c = GetParam();
  LockHolder holder(path_, c.first);
  // The child must have the file open before this process tries, or the second open would meet no
  // rival.
  ASSERT_EQ(holder.open_error(), 0);
  File second;
  EXPECT_EQ(second.Open(path_, c.second), c.expected) << c.what;
  second.Close();
  holder.Release();  // the child's locks go with it
  EXPECT_EQ(second.Open(path_, c.second), 0) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Modes, SharingTest, ::testing::ValuesIn(kSharingCases));

TEST(Files, RefusedOpenLeavesTheHoldersLocksAndTheDataAlone) {
  TempDir dir;
  std::string path = dir / "X.DAT";
  torvex::testing::WriteBytes(path, {9, 8, 7});
  File holder;
  ASSERT_EQ(holder.Open(path, kRw | om::kDenyAll), 0);
  File other;
  // Create must not empty a file it may not open.
  EXPECT_EQ(other.Create(path, kRw | om::kDenyNone), error::kSharingViolation);
  // The refused Create asked for a truncated file, so unchanged bytes show that the sharing check
  // comes before the emptying.
  EXPECT_EQ(torvex::testing::ReadBytes(path), (std::vector<std::uint8_t>{9, 8, 7}));
  EXPECT_EQ(other.Open(path, kRd | om::kDenyNone), error::kSharingViolation);
  EXPECT_FALSE(other.IsOpen());
}

// A program outside the locking scheme (a BBS, a backup) that holds flock on the file is no
// sharing conflict: the scheme's own gate is elsewhere.
TEST(Files, ForeignFlockIsNoSharingConflict) {
  TempDir dir;
  std::string path = dir / "X.DAT";
  torvex::testing::WriteBytes(path, {1});
  int foreign = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(foreign, 0);
  // A flock belongs to the open file description, so this one would conflict with a flock taken
  // through another descriptor on the same file, even within one process.
  ASSERT_EQ(::flock(foreign, LOCK_EX), 0);
  File f;
  EXPECT_EQ(f.Open(path, kRd | om::kDenyNone), 0);
  // The same File is opened again while still open. A reader keeps an exclusive open out, so
  // success here also needs Open to let go of its earlier hold first.
  EXPECT_EQ(f.Open(path, kRw | om::kDenyAll), 0);
  ::close(foreign);
}

// Conflicting opens made at the same moment from many processes: never two at once.
TEST(Files, RacingExclusiveOpensNeverBothSucceed) {
  TempDir dir;
  std::string path = dir / "X.DAT";
  torvex::testing::WriteBytes(path, {1});
  // This file stands for "someone is inside": it exists only between a successful open and the end
  // of that pass, so finding it there means two holders at once.
  std::string flag = dir / "held";
  std::vector<pid_t> kids;
  for (int k = 0; k < 6; ++k) {
    pid_t pid = ::fork();
    // The child leaves through _exit, so it neither runs the remaining tests nor destroys its copy
    // of dir, which would disturb the directory its siblings use.
    if (pid == 0) {
      int overlaps = 0;
      for (int i = 0; i < 300; ++i) {
        // The File is destroyed at the end of each pass, after the flag is unlinked, so the flag
        // never outlives the hold it stands for.
        File f;
        // Read-only opens take the gate shared and race each other; read/write ones take it
        // exclusive.
        std::uint8_t mode = (k % 2) ? (kRd | om::kDenyAll) : (kRw | om::kDenyAll);
        // Losing the race is a normal result; only an overlap counts as a failure.
        if (f.Open(path, mode) != 0) continue;
        // O_CREAT with O_EXCL makes the check and the creation one step, so two holders cannot
        // both create the flag.
        int fd = ::open(flag.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
        if (fd < 0) {
          ++overlaps;
          continue;
        }
        ::close(fd);
        ::unlink(flag.c_str());
      }
      ::_exit(overlaps == 0 ? 0 : 1);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal fails the test as well as one that counted an overlap.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

TEST(Files, ReadWriteSeekAndErrors) {
  TempDir dir;
  std::string path = dir / "R.DAT";
  File f;
  EXPECT_EQ(f.Open(path, kRw), error::kFileNotFound);
  // A missing directory on the way gives a different code from a missing file in a directory that
  // exists.
  EXPECT_EQ(f.Open(dir / "NOPE/R.DAT", kRw), error::kPathNotFound);
  EXPECT_EQ(f.Open(dir.path(), kRd), error::kAccessDenied);
  EXPECT_EQ(f.Open(path, 0x03), error::kBadAccessCode);
  ASSERT_EQ(f.Create(path, kRw | om::kDenyWrite), 0);
  const std::uint8_t data[] = {1, 2, 3, 4};
  EXPECT_EQ(f.Write(data), 0);
  EXPECT_EQ(f.Commit(), 0);
  // The write left the position at 4. From 1, a read of 8 bytes meets the end after 3, which is a
  // success with a short count and not an error.
  EXPECT_EQ(f.Seek(1), 0);
  std::uint8_t buf[8];
  std::size_t got = 0;
  EXPECT_EQ(f.Read(buf, got), 0);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(buf[0], 2);
  EXPECT_EQ(f.Size(), 4);
  EXPECT_EQ(f.Close(), 0);
  // Using the File after Close gives an error code, so a caller need not ask IsOpen first to learn
  // of it.
  EXPECT_EQ(f.Read(buf, got), error::kBadHandle);
}

TEST(Files, FullDiskIsAWriteError) {
  TempDir dir;
  std::string path = dir / "F.DAT";
  // Sixteen bytes cannot fit under a limit of 8. The result tells the steps apart: 1 for a failed
  // create, 2 for a write that gave any other answer than the disk error.
  int status = torvex::testing::RunWithFileSizeLimit(8, [&] {
    File f;
    if (f.Create(path, kRw | om::kDenyNone) != 0) return 1;
    const std::uint8_t data[16] = {};
    return f.Write(data) == error::kDiskWrite ? 0 : 2;
  });
  EXPECT_EQ(status, 0);
}

// Only a regular file is a file: a FIFO would hold the open for ever, a device would be read or
// written without end.
TEST(Files, AnythingButARegularFileCannotBeOpened) {
  TempDir dir;
  std::string fifo = dir / "P.DAT";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/full")}) {
    File f;
    // Both kinds of access are tried because a plain read-only open of a FIFO waits for a writer,
    // while Linux lets a read/write one through at once.
    EXPECT_EQ(f.Open(path, kRd | om::kDenyNone), error::kAccessDenied) << path;
    EXPECT_EQ(f.Open(path, kRw | om::kDenyNone), error::kAccessDenied) << path;
    EXPECT_FALSE(f.IsOpen()) << path;
  }
}

TEST(Files, ReadOnlyFileRefusesReadWriteForAnOrdinaryUser) {
  TempDir dir;
  std::string path = dir / "RO.DAT";
  torvex::testing::WriteBytes(path, {1});
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(path.c_str(), 0444);
  // Root passes over permission bits, so the check needs an ordinary user; mode 0755 on the
  // directory lets that user reach the file. Result 1 means read/write was not refused, 2 that
  // read-only failed.
  int status = torvex::testing::RunUnprivileged([&] {
    File f;
    if (f.Open(path, kRw | om::kDenyWrite) != error::kAccessDenied) return 1;
    if (f.Open(path, kRd | om::kDenyWrite) != 0) return 2;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

TEST(Files, HostPaths) {
  // The drive letter and colon go, backslashes turn into slashes and the case of the letters is
  // kept. A digit before the colon is no drive, so "1:odd" stays whole.
  EXPECT_EQ(HostPath("C:\\PCE\\PCEDOOR.DA1"), "/PCE/PCEDOOR.DA1");
  EXPECT_EQ(HostPath("text\\chatstart.ans"), "text/chatstart.ans");
  EXPECT_EQ(HostPath("/srv/pce/EXPRESS.CF0"), "/srv/pce/EXPRESS.CF0");
  EXPECT_EQ(HostPath("1:odd"), "1:odd");
}

TEST(Files, FileExistsSeesFilesNotDirectories) {
  TempDir dir;
  EXPECT_FALSE(FileExists(dir.path()));
  EXPECT_FALSE(FileExists(dir / "A"));
  EXPECT_FALSE(FileExists(""));
  // An empty file still exists; its length plays no part.
  torvex::testing::WriteBytes(dir / "A", {});
  EXPECT_TRUE(FileExists(dir / "A"));
}

TEST(Files, ErrnoTable) {
  struct Row {
    int err;
    FileOp op;
    std::uint16_t code;
  };
  // The same errno can give different codes by operation: EOVERFLOW is 100 on a read, 101 on a
  // write and 5 on an open. The codes are written as numbers, so a changed constant cannot hide a
  // wrong answer.
  const Row rows[] = {
      {ENOENT, FileOp::kOpen, 2},      {ENOTDIR, FileOp::kOpen, 3},
      {EMFILE, FileOp::kOpen, 4},      {EACCES, FileOp::kOpen, 5},
      {EPERM, FileOp::kOpen, 5},       {EBADF, FileOp::kRead, 6},
      {ENOSPC, FileOp::kWrite, 101},   {EDQUOT, FileOp::kWrite, 101},
      {EIO, FileOp::kRead, 162},       {EIO, FileOp::kWrite, 162},
      {EROFS, FileOp::kOpen, 150},     {EAGAIN, FileOp::kOpen, 32},
      {EOVERFLOW, FileOp::kRead, 100}, {EOVERFLOW, FileOp::kWrite, 101},
      {EOVERFLOW, FileOp::kOpen, 5},
  };
  for (const Row& r : rows) EXPECT_EQ(DosErrorFromErrno(r.err, r.op), r.code) << "errno " << r.err;
}

}  // namespace
}  // namespace torvex::dos
