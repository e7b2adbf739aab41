// SPDX-License-Identifier: MIT
#include "kit/exec/command_search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "exec_fixture.h"

namespace torvex::testing {
namespace {

using namespace check_path;

// Adds nothing to ExecTest but a suite name of its own.
class CommandSearchTest : public ExecTest {};

TEST_F(CommandSearchTest, CheckPathOfAnExistingDirectory) {
  std::filesystem::create_directories(dir_ / "temp");
  PathParts parts;
  std::int16_t r = CheckPath(dir_ / "temp", 0, parts);
  // A result above 0 is a set of flags and one below 0 an error, so the sign is checked before any
  // bit is read.
  ASSERT_GT(r, 0);
  EXPECT_EQ(parts.directory.str(), dir_ / "temp/");
  EXPECT_EQ(parts.full.str(), dir_ / "temp/");
  EXPECT_TRUE(parts.name.empty());
  // kExists and kName are in the mask but not in the expected value, so this also checks that they
  // are clear: a directory is not reported as an existing file.
  EXPECT_EQ(r & (kDirectoryAttr | kDirectory | kExists | kName), kDirectoryAttr | kDirectory);

  // With option 1 a directory stays a name and is no file.
  r = CheckPath(dir_ / "temp", kKeepDirectoryName, parts);
  ASSERT_GT(r, 0);
  EXPECT_EQ(r & kExists, 0);
  EXPECT_EQ(parts.name.str(), "temp");
  // With the last part kept as a name, the directory is its parent, again with a closing slash.
  EXPECT_EQ(parts.directory.str(), dir_.path() + "/");
}

TEST_F(CommandSearchTest, CheckPathCases) {
  File("LONGFILENAME.TXT");
  File("sub/.hidden");
  std::filesystem::create_directories(dir_ / "a/b/c");
  // A name given without a directory is completed with the current one, so the "FOO.TXT" row needs
  // it for its expected path.
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    std::string path;
    std::int16_t result;  // exact for errors; for flags the bits in mask
    // Limits the comparison to the bits a row cares about: 0xFF looks at the low byte alone,
    // 0x7FFF at everything but the sign. Error rows do not use it.
    std::int16_t mask;
    std::string name, ext, full;
  };
  const std::string d = dir_.path();
  const Case cases[] = {
      // Names are not cut to 8.3; the extension follows the last dot.
      {d + "/LONGFILENAME.TXT", kExists | kName | kExtension | kDirectory, 0xFF, "LONGFILENAME",
       ".TXT", d + "/LONGFILENAME.TXT"},
      {"  " + d + "/LONGFILENAME.TXT", kExists | kName | kExtension | kDirectory, 0xFF,
       "LONGFILENAME", ".TXT", d + "/LONGFILENAME.TXT"},
      // "\" separates too, a drive letter counts but falls away.
      {"c:" + d + "\\LONGFILENAME.TXT", kExists | kName | kExtension | kDirectory | kDrive, 0xFF,
       "LONGFILENAME", ".TXT", d + "/LONGFILENAME.TXT"},
      {"1:FOO", kBadDriveLetter, 0, "", "", ""},
      {d + "/nowhere/FOO.TXT", kNoDirectory, 0, "", "", ""},
      {d + "/*.TXT", kWildcard | kName | kExtension | kDirectory, 0xFF, "*", ".TXT", d + "/*.TXT"},
      {d + "/missing.txt", kName | kExtension | kDirectory, 0xFF, "missing", ".txt",
       d + "/missing.txt"},
      // A leading dot is a hidden file's name, with the hidden attribute.
      {d + "/sub/.hidden", kExists | kName | kDirectory | 0x2200, 0x7FFF, ".hidden", "",
       d + "/sub/.hidden"},
      // Three dots climb two levels.
      {d + "/a/b/c/...", kDirectory | kDirectoryAttr, 0x1FFF, "", "", d + "/a/"},
      {"/", kDirectory | kDirectoryAttr, 0x1FFF, "", "", "/"},
      {"FOO.TXT", kName | kExtension, 0xFF, "FOO", ".TXT", cwd + "/FOO.TXT"},
      {std::string(kMaxDirectory, 'x') + "/y", kTooLong, 0, "", "", ""},
  };
  for (const Case& c : cases) {
    PathParts parts;
    std::int16_t r = CheckPath(c.path, 0, parts);
    if (c.result < 0) {
      EXPECT_EQ(r, c.result) << c.path;
      // After an error the full path must be empty, and the other parts are not checked.
      EXPECT_TRUE(parts.full.empty()) << c.path;
      continue;
    }
    EXPECT_EQ(r & c.mask, c.result) << c.path << " gave " << std::hex << r;
    EXPECT_EQ(parts.name.str(), c.name) << c.path;
    EXPECT_EQ(parts.extension.str(), c.ext) << c.path;
    EXPECT_EQ(parts.full.str(), c.full) << c.path;
  }
}

struct ProcessorCase {
  const char* what;
  std::string comspec;  // "" unset
  std::string shell;    // "" unset
  std::string path;     // PATH
  std::string processor;
  // The arguments come back with the blanks before them removed and one blank after: "  /E:1024"
  // becomes "/E:1024 ".
  std::string args;
};

TEST_F(CommandSearchTest, FindCommandProcessorTable) {
  const std::string d = dir_.path();
  // The directory comes back canonical: /bin may be a link to /usr/bin.
  const std::string sh = std::filesystem::canonical("/bin").string() + "/sh";
  Script("4DOS/4DOS.COM", "exit 0");
  Script("bin/myshell", "exit 0");
  // Both extensions stand side by side here so that the order of trial shows; bin3 gets the batch
  // file alone.
  Script("bin2/SHELL.EXE", "exit 0");
  Script("bin2/SHELL.BAT", "exit 0");
  Script("bin3/SHELL.BAT", "exit 0");
  Script("dos/COMMAND", "exit 0");
  // The rows follow the order of the search: COMSPEC, then SHELL, then /bin/sh. Arguments belong
  // to the variable whose program was found and are not carried over to the next choice.
  const ProcessorCase cases[] = {
      {"COMSPEC with its full path", d + "/4DOS/4DOS.COM", "", "/usr/bin", d + "/4DOS/4DOS.COM",
       ""},
      {"COMSPEC with arguments: one blank after them", "C:" + d + "\\4DOS\\4DOS.COM  /E:1024", "",
       "/usr/bin", d + "/4DOS/4DOS.COM", "/E:1024 "},
      {"a program name without directory is looked for along PATH, missing elements skipped",
       "myshell", "", d + "/nowhere:" + d + "/bin", d + "/bin/myshell", ""},
      {"no extension: .EXE before .BAT", d + "/bin2/SHELL", "", "", d + "/bin2/SHELL.EXE", ""},
      {"only a batch file counts as found too", d + "/bin3/SHELL", "", "", d + "/bin3/SHELL.BAT",
       ""},
      {"COMSPEC in a missing directory: SHELL", d + "/nowhere/COMMAND.COM", d + "/bin/myshell", "",
       d + "/bin/myshell", ""},
      {"SHELL when COMSPEC is unset, its arguments too", "", d + "/bin/myshell -l", "",
       d + "/bin/myshell", "-l "},
      {"neither: /bin/sh", "", "", "", sh, ""},
      {"COMSPEC's arguments are dropped when its program is not found", d + "/no/x /E:1", "", "",
       sh, ""},
  };
  for (const ProcessorCase& c : cases) {
    // Each row starts afresh, so a processor found for the row before cannot pass for this one's
    // result.
    ResetCommandSearch();
    if (c.comspec.empty())
      ::unsetenv("COMSPEC");
    else
      ::setenv("COMSPEC", c.comspec.c_str(), 1);
    if (c.shell.empty())
      ::unsetenv("SHELL");
    else
      ::setenv("SHELL", c.shell.c_str(), 1);
    ::setenv("PATH", c.path.c_str(), 1);
    FindCommandProcessor();
    EXPECT_EQ(CommandProcessor.str(), c.processor) << c.what;
    EXPECT_EQ(CommandProcessorArgs.str(), c.args) << c.what;
  }
}

// FindCommand replaces the command with the full path it found and tells the kind by its result.
// PATH is separated by ";" here, where the table above uses ":".
TEST_F(CommandSearchTest, FindCommandResults) {
  const std::string d = dir_.path();
  Script("bin/tool", "exit 0");
  File("bin/notes.txt");
  File("bin/RUN.BAT");
  ::setenv("PATH", ("/nowhere;" + d + "/bin").c_str(), 1);
  struct Case {
    std::string command;
    // 1 is a program or another existing file, 2 a batch file, 0 not found; the named constants
    // are for names that cannot be looked up.
    std::int16_t result;
    std::string full;
  };
  const Case cases[] = {
      {"tool", 1, d + "/bin/tool"},
      {"notes.txt", 1, d + "/bin/notes.txt"},  // a file with an extension only has to exist
      {"run.bat", 0, ""},                      // names are looked up as written
      {"RUN.BAT", 2, d + "/bin/RUN.BAT"},
      {"RUN", 2, d + "/bin/RUN.BAT"},
      {d + "/tool", 0, d + "/tool"},  // a directory given: PATH is not searched
      {"*.txt", kBadName, ""},
      {d + "/bin/", kBadName, ""},
      {d + "/no/tool", kNoDirectory, ""},
  };
  for (const Case& c : cases) {
    Text command(c.command);
    EXPECT_EQ(FindCommand(command), c.result) << c.command;
    // An empty path in a row means that the text left in the command is not checked.
    if (!c.full.empty()) {
      EXPECT_EQ(command.str(), c.full) << c.command;
    }
  }
  // An empty command asks for the interpreter itself. The first call must come before
  // CommandProcessor is set, since the same call afterwards gives 3.
  Text empty;
  EXPECT_EQ(FindCommand(empty), kNoInterpreter);
  CommandProcessor = "/bin/sh";
  EXPECT_EQ(FindCommand(empty), 3);
}

TEST_F(CommandSearchTest, NoInterpreterAnywhere) {
  ::setenv("COMSPEC", (dir_ / "missing").c_str(), 1);
  FallbackInterpreter = dir_ / "also-missing";
  FindCommandProcessor();
  EXPECT_TRUE(CommandProcessor.empty());
  // The empty program name asks for a shell, and with no processor found the run reports that as
  // its result.
  EXPECT_EQ(RunProgram("", "", swap_options::kShell, 0xFFFF, true), run_result::kNoInterpreter);
}

TEST_F(CommandSearchTest, ParseRedirection) {
  struct Case {
    std::string params;
    bool ok;
    std::string rest, input, output, error;
  };
  // A second ">" stays at the front of the name, so ">>LOG.TXT" gives ">LOG.TXT", and ">&" names
  // the error output. Text after the file name is dropped. A missing name or a second output file
  // makes the whole parse fail.
  const Case cases[] = {
      {"/C DIR > OUT.TXT < IN.TXT", true, "/C DIR ", "IN.TXT", "OUT.TXT", ""},
      {"SORT >>LOG.TXT", true, "SORT ", "", ">LOG.TXT", ""},
      {"make >& err.log>out.log", true, "make ", "", "out.log", "err.log"},
      {"make >&>err.log", true, "make ", "", "", ">err.log"},
      {"cat </tmp/in.txt", true, "cat ", "/tmp/in.txt", "", ""},  // "/" is part of a name
      {"x > a.txt trailing text", true, "x ", "", "a.txt", ""},
      {"x >", false, "", "", "", ""},
      {"x > |", false, "", "", "", ""},
      {"x > a > b", false, "", "", "", ""},
  };
  for (const Case& c : cases) {
    Text params(c.params);
    Redirections r;
    // The parser is told where the first sign stands, so every row must contain "<" or ">". What
    // stands before it, with its blank, is what remains.
    bool ok = ParseRedirection(params, params.view().find_first_of("<>"), r);
    EXPECT_EQ(ok, c.ok) << c.params;
    if (!ok) {
      EXPECT_EQ(params.str(), c.params) << "a failure leaves the parameters alone";
      continue;
    }
    EXPECT_EQ(params.str(), c.rest) << c.params;
    EXPECT_EQ(r.input.str(), c.input) << c.params;
    EXPECT_EQ(r.output.str(), c.output) << c.params;
    EXPECT_EQ(r.error.str(), c.error) << c.params;
  }
}

TEST_F(CommandSearchTest, RedirectionNameWithoutMemoryFails) {
  // The ">" stands at offset 2. The failed call leaves the text alone, so the second call can use
  // the same string and offset.
  Text params("x > out.txt");
  Redirections r;
  SetExecHeapLimit(4);  // "out.txt" and its zero need 8
  EXPECT_FALSE(ParseRedirection(params, 2, r));
  // Exactly the seven characters and the closing zero, so a limit equal to the need must be
  // enough.
  SetExecHeapLimit(8);
  EXPECT_TRUE(ParseRedirection(params, 2, r));
}

}  // namespace
}  // namespace torvex::testing
