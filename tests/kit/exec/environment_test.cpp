// SPDX-License-Identifier: MIT
#include "kit/exec/environment.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "exec_fixture.h"

namespace torvex::testing {
namespace {

// Follows a variable from lookup to the block handed to a child, with and without a private copy
// of the environment. Until SetEnvVar makes the copy, GetEnvVar reads the process environment and
// BuildChildEnvironment reports kInherit. Once the copy exists, both answer from it. The copy
// outlasts the call that made it, so the tests rely on the base fixture's reset to begin without
// one.
class EnvironmentTest : public ExecTest {};

// Compares the whole "NAME=value" text, case included. A missing entry gives block.size(), so
// callers test against the size to tell found from absent.
std::size_t IndexOf(const std::vector<std::string>& block, const std::string& entry) {
  return static_cast<std::size_t>(std::find(block.begin(), block.end(), entry) - block.begin());
}

TEST_F(EnvironmentTest, WithoutACopyTheDoorsOwnEnvironmentAnswers) {
  ::setenv("TORVEX_TEST_VAR", "one", 1);
  ::setenv("torvex_lower", "two", 1);
  EXPECT_EQ(GetEnvVar("TORVEX_TEST_VAR"), "one");
  EXPECT_EQ(GetEnvVar("torvex_test_var"), "one") << "a lower-case name finds the upper-case one";
  EXPECT_EQ(GetEnvVar("torvex_lower"), "two") << "host names are case-sensitive: exact first";
  EXPECT_EQ(GetEnvVar("TORVEX_NOT_SET"), "");
  EXPECT_FALSE(EnvCopyPresent());
  std::vector<std::string> block;
  // With no copy there is nothing to build: the child simply inherits, and block is not needed.
  EXPECT_EQ(BuildChildEnvironment(block), ChildEnvironment::kInherit);
  ::unsetenv("TORVEX_TEST_VAR");
  ::unsetenv("torvex_lower");
}

TEST_F(EnvironmentTest, SetEnvVarMakesTheCopyAndReplacesInPlace) {
  ::setenv("TORVEX_TEST_VAR", "one", 1);
  // The name is stored in upper case, as the search for "PROMPT=$p$g" below shows; the value keeps
  // its spelling.
  SetEnvVar("prompt=$p$g");
  ASSERT_TRUE(EnvCopyPresent());
  EXPECT_EQ(GetEnvVar("PROMPT"), "$p$g");
  EXPECT_EQ(GetEnvVar("prompt"), "$p$g");
  std::vector<std::string> block;
  ASSERT_EQ(BuildChildEnvironment(block), ChildEnvironment::kBuilt);
  std::size_t at = IndexOf(block, "PROMPT=$p$g");
  ASSERT_LT(at, block.size());
  EXPECT_EQ(at, block.size() - 1) << "a new variable goes to the end";
  EXPECT_LT(IndexOf(block, "TORVEX_TEST_VAR=one"), block.size()) << "the door's variables stay";

  SetEnvVar("PROMPT=$g");
  ASSERT_EQ(BuildChildEnvironment(block), ChildEnvironment::kBuilt);
  EXPECT_EQ(IndexOf(block, "PROMPT=$g"), at) << "replaced in its place";
  // A count of 1 rules out an old PROMPT entry left beside the new one.
  EXPECT_EQ(std::count_if(block.begin(), block.end(),
                          [](const std::string& e) { return e.rfind("PROMPT=", 0) == 0; }),
            1);

  // From now on the copy answers: later changes of the process environment are not seen.
  ::setenv("TORVEX_TEST_VAR", "changed", 1);
  EXPECT_EQ(GetEnvVar("TORVEX_TEST_VAR"), "one");
  // Text without "=" adds no entry, so IndexOf runs to the end of the block.
  SetEnvVar("NO_EQUALS_SIGN");
  ASSERT_EQ(BuildChildEnvironment(block), ChildEnvironment::kBuilt);
  EXPECT_EQ(IndexOf(block, "NO_EQUALS_SIGN"), block.size());
  ::unsetenv("TORVEX_TEST_VAR");
}

TEST_F(EnvironmentTest, OutOfMemoryLeavesTheCopyAbsentOrTheEntryEmpty) {
  SetExecHeapLimit(0);
  SetEnvVar("PROMPT=$g");
  EXPECT_FALSE(EnvCopyPresent()) << "no room for the table: no copy";
  EXPECT_EQ(GetEnvVar("PROMPT"), "");

  // The limit of 0 has to be gone here. Otherwise the next SetEnvVar would make no copy, and the
  // empty answer for PROMPT would prove nothing about replacement.
  InitialiseExecution();
  SetEnvVar("PROMPT=$g");
  // The replacement's string does not fit: the entry stays empty and is left out of the block.
  SetExecHeapLimit(0);
  SetEnvVar("PROMPT=a much longer prompt than before");
  EXPECT_EQ(GetEnvVar("PROMPT"), "");
  // Lifts the limit again, as building the block needs memory of its own.
  SetExecHeapLimit(-1);
  std::vector<std::string> block;
  ASSERT_EQ(BuildChildEnvironment(block), ChildEnvironment::kBuilt);
  // rfind from position 0 is a prefix test: it gives 0 just when the entry starts with "PROMPT=".
  for (const std::string& e : block) EXPECT_NE(e.rfind("PROMPT=", 0), 0u);

  // The block itself cannot be allocated.
  SetExecHeapLimit(0);
  EXPECT_EQ(BuildChildEnvironment(block), ChildEnvironment::kNoMemory);
  // The same failure seen through RunProgram. pass_env is true because the copy is not used for
  // the child without it.
  EXPECT_EQ(RunProgram("", "-c true", swap_options::kShell, 0xFFFF, true),
            run_result::kNoEnvironmentMemory);
}

}  // namespace
}  // namespace torvex::testing
