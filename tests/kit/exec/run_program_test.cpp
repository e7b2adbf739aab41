// SPDX-License-Identifier: MIT
#include "kit/exec/run_program.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "exec_fixture.h"
#include "platform/dos/exec.h"

namespace torvex::testing {
namespace {

// Starts real children through RunProgram and checks the 16-bit result along with the arguments,
// redirections, environment and signal state they receive. An empty program name means the
// interpreter from COMSPEC, here /bin/sh, while a named program is started directly. Children
// report by writing files into the temporary directory, which the tests read once the call has
// returned. Tests may change COMSPEC freely, since the base TearDown puts the old value back.
class RunProgramTest : public ExecTest {
 protected:
  void SetUp() override {
    // Must come first: the base saves COMSPEC and then unsets it. Set earlier, /bin/sh would be
    // saved as the original value and then removed.
    ExecTest::SetUp();
    ::setenv("COMSPEC", "/bin/sh", 1);
  }
  // The 0xFFFF asks for swapping, so options has to allow a medium; with options 0 the call is
  // refused before a child starts.
  std::uint16_t Shell(const std::string& params, std::uint16_t options = swap_options::kShell,
                      bool pass_env = true) {
    return RunProgram("", params, options, 0xFFFF, pass_env);
  }
};

TEST_F(RunProgramTest, ResultsOfARealChild) {
  // The low byte of the result is the exit code or the signal number, the high byte how the child
  // ended: 0 for an exit, 1 for SIGINT, 2 for another signal. SIGTERM is 15, so that row expects
  // 0x020F.
  struct Case {
    std::string params;
    std::uint16_t result;
  };
  const Case cases[] = {
      {"-c \"exit 3\"", 0x0003},
      {"-c true", 0x0000},
      {"-c \"exit 255\"", 0x00FF},
      {"-c \"kill -INT $$\"", 0x0100 | SIGINT},    // ended as by Ctrl-C
      {"-c \"kill -TERM $$\"", 0x0200 | SIGTERM},  // ended otherwise
  };
  for (const Case& c : cases) EXPECT_EQ(Shell(c.params), c.result) << c.params;
}

TEST_F(RunProgramTest, InterpreterArgumentsComeFirstAndANamedProgramRunsItself) {
  // Each argument is written with a "|" after it, so the output shows where one ends: "two words"
  // has to come back as one piece.
  std::string script = Script("args.sh", "printf '%s|' \"$@\" > \"$0.out\"");
  ::setenv("COMSPEC", (script + " -x \"two words\"").c_str(), 1);
  EXPECT_EQ(Shell("tail"), 0);
  EXPECT_EQ(Read("args.sh.out"), "-x|two words|tail|");

  // Run by name, the script gets none of the arguments that COMSPEC carries.
  EXPECT_EQ(RunProgram(script, "direct", 0, 0, false), 0);
  EXPECT_EQ(Read("args.sh.out"), "direct|");
  // The low byte carries the DOS error: 2 when the file is missing from an existing directory, 3
  // when the directory itself is missing.
  EXPECT_EQ(RunProgram(dir_ / "missing", "", 0, 0, false), run_result::kNotStarted | 2);
  EXPECT_EQ(RunProgram(dir_ / "no/missing", "", 0, 0, false), run_result::kNotStarted | 3);
}

TEST_F(RunProgramTest, RedirectionsApplyToTheChild) {
  File("in.txt", "from a file\n");
  // Quotes do not hide a ">" from the redirection parser, so the work is in a script.
  std::string both = Script("both.sh", "cat; echo oops >&2");
  // "/" binds tighter than "+", so each dir_ / "name" is a finished path before it is joined to
  // the text. ">&" redirects standard error.
  EXPECT_EQ(
      Shell(both + " < " + dir_ / "in.txt" + " > " + dir_ / "out.txt" + " >& " + dir_ / "err.txt"),
      0);
  EXPECT_EQ(Read("out.txt"), "from a file\n");
  EXPECT_EQ(Read("err.txt"), "oops\n");
  // ">>" appends, so the line written by the previous child has to survive.
  EXPECT_EQ(Shell("-c \"echo more\" >>" + dir_ / "out.txt"), 0);
  EXPECT_EQ(Read("out.txt"), "from a file\nmore\n");

  // A "<" without a name has no error code to add; a file that cannot be opened adds its DOS
  // error, 2.
  EXPECT_EQ(Shell("-c true <"), run_result::kBadRedirection);
  EXPECT_EQ(Shell("-c true < " + dir_ / "missing.txt"), run_result::kBadRedirection | 2);
}

TEST_F(RunProgramTest, TheChildGetsTheCopyWithPromptOrTheDoorsEnvironment) {
  ::setenv("PROMPT", "from the door", 1);
  std::string show = Script("show.sh", "printf %s \"$PROMPT\"");
  // No copy exists yet, so the child inherits even though pass_env is true.
  EXPECT_EQ(Shell(show + " > " + dir_ / "plain.txt"), 0);
  EXPECT_EQ(Read("plain.txt"), "from the door");

  SetEnvVar("PROMPT=$p$g");
  EXPECT_EQ(Shell("-c env > " + dir_ / "env.txt"), 0);
  EXPECT_NE(Read("env.txt").find("\nPROMPT=$p$g\n"), std::string::npos) << Read("env.txt");
  EXPECT_EQ(Shell("-c env > " + dir_ / "env2.txt", swap_options::kShell, false), 0);
  EXPECT_NE(Read("env2.txt").find("PROMPT=from the door"), std::string::npos)
      << "without pass_env the door's own environment";
}

TEST_F(RunProgramTest, TheChildStartsWithDefaultSignalsAndNoneBlocked) {
  struct sigaction ignore {
  }, old_pipe{};
  // Ignored signals and the blocked mask both survive an exec. Setting one of each here shows
  // whether they leak into the child.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old_pipe);
  sigset_t usr1, old_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ::sigprocmask(SIG_BLOCK, &usr1, &old_mask);

  // exec turns the started shell itself into cat, so the status is that of the process RunProgram
  // made.
  EXPECT_EQ(Shell("-c \"exec cat /proc/self/status\" > " + dir_ / "status.txt"), 0);

  ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  // The C library keeps its two internal real-time signals (32, 33) as they are; every
  // ordinary signal must be at its default and unblocked.
  std::string status = Read("status.txt");
  // Reads the 16 hex digits after "Field:" and a tab, which the + 2 steps over. A missing field
  // gives all ones, so the mask checks fail as well.
  auto mask_of = [&](const std::string& field) {
    std::size_t at = status.find(field + ":\t");
    EXPECT_NE(at, std::string::npos) << field;
    return at == std::string::npos
               ? ~0ull
               : std::stoull(status.substr(at + field.size() + 2, 16), nullptr, 16);
  };
  // Bit n - 1 stands for signal n, so 0x7FFFFFFF covers signals 1 to 31. An ignored SIGPIPE,
  // number 13, would show as 0x1000.
  EXPECT_EQ(mask_of("SigIgn") & 0x7FFFFFFFull, 0u) << status;
  EXPECT_EQ(mask_of("SigBlk") & 0x7FFFFFFFull, 0u) << status;
}

TEST_F(RunProgramTest, ArgumentChecksBeforeAnyChild) {
  std::uint64_t started = dos::ProgramsStarted();
  EXPECT_EQ(Shell("-c true", 0), run_result::kNoSwapMedium) << "swapping with no medium allowed";
  EXPECT_EQ(RunProgram("", "-c true", 0, 0x1000, true), 0) << "no swap asked for: no medium needed";
  File("plain.sh", "exit 0\n", false);
  ::setenv("COMSPEC", (dir_ / "plain.sh").c_str(), 1);
  // An interpreter has already been looked up above; the reset lets the new COMSPEC count.
  ResetCommandSearch();
  EXPECT_EQ(Shell(""), run_result::kNotStarted | 5) << "not executable: access denied";
  // Of the three calls just the second started a program: the refused swap and the file without
  // execute permission add nothing.
  EXPECT_EQ(dos::ProgramsStarted(), started + 1);
}

TEST(SplitCommandTail, BlanksSeparateQuotesGroup) {
  // Quotes join with the text they touch, so e"f g"h is one argument, and "" is an empty argument.
  // A run of blanks makes none.
  EXPECT_EQ(SplitCommandTail("  a  b\t\"c d\" e\"f g\"h \"\""),
            (std::vector<std::string>{"a", "b", "c d", "ef gh", ""}));
  EXPECT_TRUE(SplitCommandTail("   ").empty());
}

}  // namespace
}  // namespace torvex::testing
