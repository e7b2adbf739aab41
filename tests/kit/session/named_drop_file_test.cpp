// SPDX-License-Identifier: MIT
// --drop=PATH: another BBS's drop file read into the session, and the end of a door whose named
// drop file cannot be read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "kit/output/caller_charset.h"
#include "kit/output/macros.h"
#include "kit/session/caller_options.h"
#include "kit/session/session.h"
#include "kit/session/text_drop_format.h"
#include "platform/dos/program_args.h"
#include "support/session_fixture.h"

namespace torvex {
namespace {

// Runs doors against drop files in the formats of other BBS programs and checks what reaches the
// session. A test writes a file into the fixture's directory, starts Run() with or without --drop,
// and looks at Session inside the callback, which is the door's body; Run() returns the exit code.
// A named file that cannot be used ends the program before that body runs, while a start without
// --drop falls back to a local session. Session, Options and the TORVEX_COM1 variable outlive a
// run, so a test that runs twice calls ResetGlobals() in between and, where the line matters, also
// clears the variable.
class NamedDropFileTest : public testing::SessionFixture {
 protected:
  void WriteText(const std::string& name, const std::string& text) {
    testing::WriteBytes(dir_ / name, std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  std::string ReadText(const std::string& name) { return testing::Slurp(dir_ / name); }
  // Start-up can put the caller's line into the process environment, which ResetGlobals() is not
  // relied on to clear, so the variable is removed before the next test starts.
  void TearDown() override {
    ::unsetenv("TORVEX_COM1");
    SessionFixture::TearDown();
  }
};

const std::string kLocalDoor32 =
    "0\r\n0\r\n0\r\nMystic BBS 1.12\r\n4\r\nAnn Other\r\nann\r\n55\r\n30\r\n1\r\n37\r\n";

TEST_F(NamedDropFileTest, Door32SysFieldsReachTheSessionAndNothingIsWrittenBack) {
  WriteText("door32.sys", kLocalDoor32);
  // The switch spells the name in upper case while the file on disk is in lower case, so the
  // lookup has to ignore case.
  EXPECT_EQ(Run({"--drop=" + dir_ / "DOOR32.SYS"},
                [] {
                  EXPECT_TRUE(Session.DropFileLoaded);
                  EXPECT_FALSE(Session.ConfigLoaded) << "no EXPRESS.CF is needed";
                  EXPECT_TRUE(Session.LocalMode) << "comm type 0";
                  EXPECT_EQ(Session.Caller().UserName().view(), "Ann Other");
                  EXPECT_EQ(Session.Caller().SecurityLevel(), 55);
                  EXPECT_EQ(Session.TimeLimit, 30);
                  EXPECT_TRUE(Session.AnsiColour);
                  EXPECT_EQ(Session.FileNode, 37);
                  EXPECT_EQ(Session.BbsConfig.BbsName().view(), "") << "line 4 is the software";
                  // What DOOR32.SYS does not carry keeps the defaults.
                  EXPECT_EQ(Session.Caller().Location().view(), "");
                  EXPECT_EQ(Session.BbsConfig.PromptColours(1).view(), "\x1b[0;37m");
                  // The macros show the file's fields and, for the rest, the defaults.
                  Text t(
                      "@USERNAME@|@SECLEVELS@|@TIMELEFT@|@NODENR@|@BAUD@|@LOCATION@|@PHONENR@|"
                      "@UPS@|@BOARDNAME@");
                  ExpandMacros(t);
                  // @BAUD@ reads Local because the session is local. Location, phone number and
                  // board name are empty, which leaves the bare separators, and @UPS@ is a number
                  // and so shows 0.
                  EXPECT_EQ(t.str(), "Ann Other|55|30|37|Local|||0|");
                }),
            0);
  EXPECT_EQ(ReadText("door32.sys"), kLocalDoor32);
  // The exit writes native drop files back under names of this form, so either name, for node 37
  // or for node 0, would betray a write-back in the wrong format.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "PCEDOOR.DA37"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "PCEDOOR.DA0"));
}

TEST_F(NamedDropFileTest, TheSwitchNodeWinsAndGoesUpTo255) {
  WriteText("door32.sys", kLocalDoor32);
  // The file says node 37; the switch has to replace it, with a number that the native files would
  // not take.
  EXPECT_EQ(
      Run({"-N200", "--drop=" + dir_ / "door32.sys"}, [] { EXPECT_EQ(Session.FileNode, 200); }), 0);
  ResetGlobals();
  // 256 is one past the highest node and ends the program with 2. Without --drop the limit is
  // lower, so even 37 gives the same code.
  EXPECT_EQ(Run({"-N256", "--drop=" + dir_ / "door32.sys"}), 2);
  ResetGlobals();
  EXPECT_EQ(Run({"-N37"}), 2) << "the native files keep one digit";
}

TEST_F(NamedDropFileTest, ASocketHandleBecomesTheCallersLineWithTelnetUnlessTurnedOff) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  const std::string fd = std::to_string(sv[1]);
  WriteText("door32.sys", "2\r\n" + fd + "\r\n0\r\nx\r\n1\r\nBo\r\nb\r\n10\r\n20\r\n1\r\n1\r\n");
  // Both passes read the same file. The variable has to go before each of them, or the second pass
  // would find the value of the first and keep it as one set by the sysop.
  for (bool telnet : {true, false}) {
    ResetGlobals();
    ::unsetenv("TORVEX_COM1");
    std::vector<std::string> args = {"--drop=" + dir_ / "door32.sys", "-L"};
    if (!telnet) args.push_back("--no-telnet");
    EXPECT_EQ(Run(args,
                  [telnet, fd] {
                    EXPECT_EQ(Session.Caller().PortNumber(), 1);
                    EXPECT_FALSE(Session.Caller().LocalLogin());
                    EXPECT_EQ(dos::GetEnv("TORVEX_COM1"),
                              telnet ? "fd:" + fd + ",telnet" : "fd:" + fd);
                  }),
              0);
  }
  // A handle that is no socket (a pipe, a pty) carries no telnet; Mystic on Unix writes 1, the
  // door's standard input and output.
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  WriteText("pipe32.sys",
            "2\r\n" + std::to_string(p[0]) + "\r\n0\r\nx\r\n1\r\nBo\r\nb\r\n10\r\n20\r\n");
  WriteText("mystic32.sys", "2\r\n1\r\n0\r\nx\r\n1\r\nBo\r\nb\r\n10\r\n20\r\n");
  const std::pair<std::string, std::string> lines[] = {{"pipe32.sys", "fd:" + std::to_string(p[0])},
                                                       {"mystic32.sys", "stdio"}};
  // The pipe gives a plain fd:N although telnet is not turned off, and handle 1 gives "stdio"
  // rather than "fd:1".
  for (const auto& [file, line] : lines) {
    ResetGlobals();
    ::unsetenv("TORVEX_COM1");
    EXPECT_EQ(Run({"--drop=" + dir_ / file, "-L"}), 0);
    EXPECT_EQ(dos::GetEnv("TORVEX_COM1"), line) << file;
  }
  ::close(p[0]);
  ::close(p[1]);
  ::close(sv[0]);
  ::close(sv[1]);
  // A line the sysop set for the port stays his.
  ResetGlobals();
  ::setenv("TORVEX_COM1", "tcp:127.0.0.1:1", 1);
  // door32.sys still holds the number of the socket closed above. That does not matter here, as
  // the variable has to come out exactly as it was set before the run.
  EXPECT_EQ(Run({"--drop=" + dir_ / "door32.sys", "-L"},
                [] { EXPECT_EQ(dos::GetEnv("TORVEX_COM1"), "tcp:127.0.0.1:1"); }),
            0);
}

// DOOR32.SYS line 1 and 2: local; a serial line as a COM port number (a DOS-era BBS) or as a
// descriptor the BBS keeps open (no telnet on it, even a socket); a telnet socket.
TEST_F(NamedDropFileTest, EachCommTypeGivesItsLine) {
  int sv[2], p[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  struct Case {
    const char* what;
    std::string type_and_handle;
    bool local;
    // Compared for remote rows only, so the 0 of the local row is not checked.
    int port;
    std::string line;  // TORVEX_COM1 afterwards
  };
  // Built after the descriptors are opened, as their numbers go into both the file's text and the
  // expected line. Under comm type 1 the handle 2 means COM2 and leaves the variable empty, while
  // an open descriptor becomes port 1 with fd:N. The same socket appears under types 1 and 2 to
  // show that the type, not the descriptor alone, decides about telnet.
  const Case cases[] = {
      {"local", "0\r\n0", true, 0, ""},
      {"serial COM2", "1\r\n2", false, 2, ""},
      {"serial descriptor", "1\r\n" + std::to_string(p[0]), false, 1, "fd:" + std::to_string(p[0])},
      {"serial socket", "1\r\n" + std::to_string(sv[1]), false, 1, "fd:" + std::to_string(sv[1])},
      {"no handle given: standard input and output", "2\r\n-1", false, 1, "stdio"},
      {"telnet socket", "2\r\n" + std::to_string(sv[1]), false, 1,
       "fd:" + std::to_string(sv[1]) + ",telnet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetGlobals();
    ::unsetenv("TORVEX_COM1");
    // Two lines from the row and seven from here make nine, the fewest a DOOR32.SYS may have. The
    // lines for emulation and node are left out.
    WriteText("door32.sys", c.type_and_handle + "\r\n0\r\nx\r\n1\r\nBo\r\nb\r\n10\r\n20\r\n");
    EXPECT_EQ(Run({"--drop=" + dir_ / "door32.sys", "-L"},
                  [&] {
                    EXPECT_EQ(Session.Caller().LocalLogin(), c.local);
                    if (!c.local) {
                      EXPECT_EQ(Session.Caller().PortNumber(), c.port);
                    }
                    EXPECT_EQ(dos::GetEnv("TORVEX_COM1"), c.line);
                  }),
              0);
  }
  // Closed only after the loop, since several rows hand the same descriptor to separate runs.
  for (int fd : {sv[0], sv[1], p[0], p[1]}) ::close(fd);
}

TEST_F(NamedDropFileTest, ANamedFileThatCannotBeReadEndsTheDoorWithItsOwnCode) {
  std::filesystem::create_directory(dir_ / "adir");
  std::filesystem::create_directory(dir_ / "short");
  // This file gets a directory of its own because the other faulty DOOR32.SYS takes that name in
  // dir_.
  WriteText("short/door32.sys", "2\r\n7\r\n");
  WriteText("DOOR32.SYS", "5\r\n7\r\n0\r\nx\r\n1\r\nBo\r\nb\r\n10\r\n20\r\n");
  WriteText("notes.txt", "hello\r\n");
  ::mkfifo((dir_ / "fifo.sys").c_str(), 0644);
  // Opening a FIFO without a writer can block and /dev/zero has no end, so both have to be refused
  // by their kind before any reading. The link also shows that the kind of its target counts, not
  // that of the link.
  std::filesystem::create_symlink("/dev/zero", dir_ / "zero.sys");
  struct Case {
    std::string name;
    std::string reason;
  };
  const Case cases[] = {
      {"missing.sys", "No such file or directory"},
      {"adir", "Is a directory"},
      {"fifo.sys", "not a regular file"},
      {"zero.sys", "not a regular file"},
      {"short/door32.sys", "DOOR32.SYS has 2 lines, at least 9 are needed"},
      {"DOOR32.SYS", "DOOR32.SYS line 1: comm type \"5\" is not 0, 1 or 2"},
      {"notes.txt", "not a DOOR32.SYS, DOOR.SYS, DORINFO<n>.DEF or PCEDOOR file"},
  };
  for (const auto& c : cases) {
    ResetGlobals();
    std::string path = dir_ / c.name;
    // Set by the door's body, so it has to stay false: the program ends during start-up.
    bool door_ran = false;
    EXPECT_EQ(Run({"--drop=" + path}, [&] { door_ran = true; }), kDropFileUnreadable) << c.name;
    EXPECT_FALSE(door_ran) << c.name;
    std::string message = "TORVeX: cannot use the drop file " + path + ": " + c.reason;
    // Searched for rather than compared, as Stderr() can still hold the messages of earlier rows.
    EXPECT_NE(Stderr().find(message), std::string::npos) << Stderr();
  }
  EXPECT_EQ(ReadText("DOOR32.SYS"), "5\r\n7\r\n0\r\nx\r\n1\r\nBo\r\nb\r\n10\r\n20\r\n")
      << "nothing written";
  EXPECT_EQ(ReadText("short/door32.sys"), "2\r\n7\r\n");
  // The message stands on the local screen too.
  bool found = false;
  // The message may stand on any of the 25 rows. Only the part before the path is looked for, so a
  // long path that wraps to the next row does no harm.
  for (int r = 0; r < 25; ++r)
    found = found || ScreenRow(r).find("cannot use the drop file") != std::string::npos;
  std::string dump;
  for (int r = 0; r < 25; ++r) dump += ScreenRow(r) + "\n";
  EXPECT_TRUE(found) << dump;
}

TEST_F(NamedDropFileTest, AnUnreadableFileNamesTheHostsReason) {
  WriteText("door32.sys", kLocalDoor32);
  ::chmod((dir_ / "door32.sys").c_str(), 0);
  ::chmod(dir_.path().c_str(), 0755);
  std::string path = dir_ / "door32.sys";
  // Mode 0 stops an ordinary user but not root, hence the run without privileges. The directory is
  // set to 0755 so that the refusal comes from the file itself and not from the way to it. Exit
  // code and message are folded into the one status that is handed back.
  int status = testing::RunUnprivileged([&] {
    return Run({"--drop=" + path}) == kDropFileUnreadable &&
                   Stderr().find("door32.sys: Permission denied") != std::string::npos
               ? 0
               : 1;
  });
  EXPECT_EQ(status, 0) << Stderr();
}

TEST_F(NamedDropFileTest, DoorSysAndDorinfoMapTheirFields) {
  std::string door_sys;
  // Builds a 52-line DOOR.SYS in which only the lines the session reads here stand out: port in 1,
  // node in 4, name in 10, location in 11, security level in 15, minutes in 19 and graphics in 20.
  // COM0: is what makes the session local.
  for (int i = 1; i <= 52; ++i) {
    const char* v = i == 1    ? "COM0:"
                    : i == 4  ? "12"
                    : i == 10 ? "Joe Caller"
                    : i == 11 ? "Springfield"
                    : i == 15 ? "100"
                    : i == 19 ? "45"
                    : i == 20 ? "GR"
                              : "0";
    door_sys += std::string(v) + "\r\n";
  }
  WriteText("DOOR.SYS", door_sys);
  EXPECT_EQ(Run({"--drop=" + dir_ / "door.sys"},
                [] {
                  EXPECT_EQ(Session.Caller().UserName().view(), "Joe Caller");
                  EXPECT_EQ(Session.Caller().Location().view(), "Springfield");
                  EXPECT_EQ(Session.Caller().SecurityLevel(), 100);
                  EXPECT_EQ(Session.TimeLimit, 45);
                  EXPECT_EQ(Session.FileNode, 12);
                  EXPECT_TRUE(Session.LocalMode);
                }),
            0);
  ResetGlobals();
  WriteText(
      "dorinfo3.def",
      "Test BBS\r\nThe\r\nSysop\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nJose\r\nCanseco\r\nNY\r\n1\r\n"
      "20\r\n60\r\n-1\r\n");
  EXPECT_EQ(Run({"--drop=" + dir_ / "DORINFO3.DEF", "-L"},
                [] {
                  EXPECT_EQ(Session.Caller().UserName().view(), "Jose Canseco");
                  EXPECT_EQ(Session.Caller().PortNumber(), 1);
                  EXPECT_EQ(Session.BbsConfig.SysopName().view(), "The Sysop");
                  EXPECT_EQ(Session.FileNode, 3) << "the node of the file's name";
                  EXPECT_EQ(Session.TimeLimit, 60);
                }),
            0);
}

TEST_F(NamedDropFileTest, WithoutDropAnotherBbsFileInTheHomeDirectoryIsFound) {
  WriteText("door32.sys", kLocalDoor32);
  EXPECT_EQ(Run({},
                [] {
                  EXPECT_TRUE(Session.DropFileLoaded);
                  EXPECT_EQ(Session.Caller().UserName().view(), "Ann Other");
                  EXPECT_EQ(Session.FileNode, 37);
                }),
            0);
  EXPECT_EQ(Stderr().find("local session"), std::string::npos) << "a drop file was found";
  // A native pair beside it: DOOR32.SYS comes first, as the BBS that wrote it is running now.
  ResetGlobals();
  WriteDrop(0, NoisyDrop(31));
  WriteConfig(0, NoisyConfig(32));
  // The native record made by NoisyDrop carries another caller's name, so this one proves which
  // file was read.
  EXPECT_EQ(Run({}, [] { EXPECT_EQ(Session.Caller().UserName().view(), "Ann Other"); }), 0);
}

// Without --drop the native files keep their silent fallback to a local session: nothing on the
// screens, one line on standard error for the BBS's log that says why.
TEST_F(NamedDropFileTest, WithoutDropANativeFileThatCannotBeUsedGivesALocalSessionAndOneLineWhy) {
  // Cut to 100 of its 1704 bytes. The records in these rows describe a remote caller, so a local
  // session can only be the result of the fallback.
  std::vector<std::uint8_t> short_drop = BytesOf(NoisyDrop(5, /*remote=*/true));
  short_drop.resize(100);
  struct Case {
    const char* what;
    std::function<void()> files;
    std::string why;
  };
  const Case cases[] = {
      {"no files", [] {}, DropPath(0) + " is missing"},
      {"a short drop file",
       [&] {
         testing::WriteBytes(DropPath(0), short_drop);
         WriteConfig(0, NoisyConfig(6));
       },
       DropPath(0) + " is shorter than its 1704-byte record"},
      {"no configuration", [&] { WriteDrop(0, NoisyDrop(7, /*remote=*/true)); },
       ConfigPath(0) + " is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetGlobals();
    std::filesystem::remove(DropPath(0));
    std::filesystem::remove(ConfigPath(0));
    // Called after both native files are removed, so a row finds just the files it makes itself.
    c.files();
    // Stderr() grows from run to run. The offset marks where this run begins, which lets the
    // comparison below demand exactly one line and nothing else.
    std::size_t at = Stderr().size();
    EXPECT_EQ(Run({}, [] { EXPECT_TRUE(Session.LocalMode); }), 0);
    EXPECT_EQ(Stderr().substr(at), "TORVeX: local session: " + c.why + "\n");
  }
  // A drop file the door may not read: the host's reason.
  ResetGlobals();
  WriteDrop(0, NoisyDrop(8, /*remote=*/true));
  WriteConfig(0, NoisyConfig(9));
  ::chmod(DropPath(0).c_str(), 0);
  ::chmod(dir_.path().c_str(), 0755);
  std::size_t at = Stderr().size();
  int status = testing::RunUnprivileged([&] {
    bool local = false;
    // && evaluates Run() first, so local already holds what the door saw. The callback stores the
    // value instead of checking it, and the result travels in the status.
    return Run({}, [&] { local = Session.LocalMode; }) == 0 && local ? 0 : 3;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Stderr().substr(at),
            "TORVeX: local session: " + DropPath(0) + " cannot be opened: Permission denied\n");
}

TEST_F(NamedDropFileTest, BadLongSwitchValuesAreCommandLineErrors) {
  // A known switch with an unusable value ends with 1, unlike a node out of range, which ends with
  // 2. The name of the character set is also accepted in capitals, as the last run shows.
  EXPECT_EQ(Run({"--charset=latin1"}), 1);
  ResetGlobals();
  EXPECT_EQ(Run({"--drop="}), 1);
  ResetGlobals();
  EXPECT_EQ(Run({"--charset=UTF-8", "--what-is-this"},
                [] { EXPECT_EQ(Options.charset, Charset::kUtf8); }),
            0)
      << "an unknown long switch is ignored, as unknown letters are";
}

}  // namespace
}  // namespace torvex
