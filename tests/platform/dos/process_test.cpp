// SPDX-License-Identifier: MIT
#include "platform/dos/process.h"

#include <gtest/gtest.h>

#include <string>

namespace torvex::dos {
namespace {

std::string trail;
ExitProcedure saved_a, saved_b;

void ProcA() {
  ExitProc = saved_a;
  trail += "A";
}
void ProcB() {
  ExitProc = saved_b;
  trail += "B";
  Halt(99);  // an end asked for while the chain runs: A still runs once, B never again
}

TEST(ExitChain, RunsEachProcedureOnceLatestFirst) {
  ResetRuntime();
  trail.clear();
  int code = RunProgram([] {
    saved_a = ExitProc;
    ExitProc = ProcA;
    saved_b = ExitProc;
    ExitProc = ProcB;
    Halt(3);
  });
  EXPECT_EQ(trail, "BA");
  EXPECT_EQ(code, 99);
}

TEST(ExitChain, RunErrorKeepsCodeAndStableLocation) {
  ResetRuntime();
  int code = RunProgram([] { RunError(101); });
  EXPECT_EQ(code, 101);
  EXPECT_TRUE(ErrorAddrSet);
  ErrorLocation first = ErrorAddr;
  ResetRuntime();
  RunProgram([] { RunError(101); });
  EXPECT_EQ(first.segment, ErrorAddr.segment);
  EXPECT_NE(first.offset, ErrorAddr.offset);  // another line of the same file
}

TEST(ExitChain, ExitCodeIsLowByte) {
  ResetRuntime();
  EXPECT_EQ(RunProgram([] { Halt(0x1CA); }), 0xCA);
}

}  // namespace
}  // namespace torvex::dos
