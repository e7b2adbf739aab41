// SPDX-License-Identifier: MIT
#include "kit/startup/exit_handler.h"

#include <gtest/gtest.h>

#include "kit/startup/start.h"

namespace torvex {
namespace {

// Pins the text with which a trapped runtime error is reported: the code's class, its message and
// its address make one line, and that line goes into an eleven-line report. Three tests call the
// formatting functions directly with a code and a location. The last one raises an error inside
// dos::RunProgram and reads the exit code and the dos::ErrorAddr globals it leaves, so it resets
// all modules before, between and after its runs.
TEST(RuntimeErrorReport, InformationLines) {
  struct Row {
    std::uint8_t code;
    dos::ErrorLocation at;
    const char* line;
  };
  // Segment and offset print as four upper-case hex digits, so {1, 2} becomes 0001:0002. A code
  // without a message of its own still keeps its class: 210 is a FATAL ERROR and 99 a DOS ERROR,
  // both with the fallback text.
  const Row rows[] = {
      {0, {0x0000, 0x0001}, "  UNKNOWN ERROR: Unkown. at 0000:0001"},
      {101, {0x1A2B, 0x0C3D}, "  I/O ERROR: Disk write error at 1A2B:0C3D"},
      {200, {0x0012, 0x00AB}, "  FATAL ERROR: Division by zero at 0012:00AB"},
      {210, {0xFFFF, 0xBEEF}, "  FATAL ERROR: Unkown. at FFFF:BEEF"},
      {2, {1, 2}, "  DOS ERROR: File not found at 0001:0002"},
      {162, {1, 2}, "  CRITICAL ERROR: Hardware failure at 0001:0002"},
      {99, {1, 2}, "  DOS ERROR: Unkown. at 0001:0002"},
      {250, {1, 2}, "  UNKNOWN ERROR: Unkown. at 0001:0002"},
  };
  for (const Row& r : rows) EXPECT_EQ(RuntimeErrorLine(r.code, r.at).view(), r.line);
}

TEST(RuntimeErrorReport, ClassBoundaries) {
  // The codes come in pairs around each border: 99 and 100, 149 and 150, 199 and 200.
  EXPECT_EQ(RuntimeErrorClass(1), "DOS ERROR");
  EXPECT_EQ(RuntimeErrorClass(99), "DOS ERROR");
  EXPECT_EQ(RuntimeErrorClass(100), "I/O ERROR");
  EXPECT_EQ(RuntimeErrorClass(149), "I/O ERROR");
  EXPECT_EQ(RuntimeErrorClass(150), "CRITICAL ERROR");
  EXPECT_EQ(RuntimeErrorClass(199), "CRITICAL ERROR");
  EXPECT_EQ(RuntimeErrorClass(200), "FATAL ERROR");
  EXPECT_EQ(RuntimeErrorClass(249), "FATAL ERROR");
  EXPECT_EQ(RuntimeErrorClass(255), "UNKNOWN ERROR");
  EXPECT_EQ(RuntimeErrorMessage(203), "Heap overflow (Not enough memory to run)");
  EXPECT_EQ(RuntimeErrorMessage(100), "Disk read error, read past eof on Typed File");
}

TEST(RuntimeErrorReport, WholeReport) {
  std::vector<Text> lines = RuntimeErrorReportLines(101, {0x1A2B, 0x0C3D});
  // Stops here on a wrong count, as the indexes up to 10 below would read past the vector.
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0].view(), "  * TORVeX has trapped a runtime error.");
  EXPECT_EQ(lines[1].view(), "");
  EXPECT_EQ(lines[2].view(), "  This is NOT a TORVeX error, TORVeX is just reporting the error so");
  EXPECT_EQ(lines[3].view(), "  you may inform the author of the error or take precautions not to");
  EXPECT_EQ(lines[4].view(), "  let an error in a door ruine your bbs.");
  EXPECT_EQ(lines[6].view(),
            "  " + std::string(7, '\xC4') + "[ ERROR INFORMATION ]" + std::string(37, '\xC4'));
  // 2 spaces, 7 dashes, 21 characters of title and 37 dashes make 67, the width of the closing
  // rule with its 2 + 65.
  EXPECT_EQ(lines[6].size(), 67u);
  EXPECT_EQ(lines[7].view(), "  I/O ERROR: Disk write error at 1A2B:0C3D");
  EXPECT_EQ(lines[8].view(), "  " + std::string(65, '\xC4'));
  EXPECT_EQ(lines[9].view(), "");
  EXPECT_EQ(lines[10].view(), "");
}

TEST(RuntimeErrorReport, FileRunErrorKeepsTheDosCodeAndAStableLocation) {
  ResetAllModules();
  // No session is started here, so the code comes back as 5 and ErrorAddrSet stays true; within a
  // session a reported error ends with 0 and the flag cleared.
  EXPECT_EQ(dos::RunProgram([] { FileRunError(dos::error::kAccessDenied); }), 5);
  EXPECT_TRUE(dos::ErrorAddrSet);
  dos::ErrorLocation first = dos::ErrorAddr;
  ResetAllModules();
  dos::RunProgram([] { FileRunError(dos::error::kAccessDenied); });
  EXPECT_EQ(dos::ErrorAddr.segment, first.segment);
  // The same code raised by two different calls: the offset has to tell them apart while the
  // segment stays equal.
  EXPECT_NE(dos::ErrorAddr.offset, first.offset);
  ResetAllModules();
}

}  // namespace
}  // namespace torvex
