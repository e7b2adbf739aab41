// SPDX-License-Identifier: MIT
// Start-up, the loads and the write-back, and every way a session ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>

#include "kit/console/keys.h"
#include "kit/output/caller_charset.h"
#include "kit/session/caller_options.h"
#include "kit/session/command_line.h"
#include "kit/session/drop_files.h"
#include "kit/session/shared_files.h"
#include "kit/startup/exit_handler.h"
#include "platform/dos/crt.h"
#include "platform/host/event_loop.h"
#include "support/session_fixture.h"

namespace torvex {
namespace {

using testing::LockHolder;
using testing::ReadBytes;
using testing::WriteBytes;
namespace om = dos::open_mode;

// Drives whole sessions with the native pair of files, a drop file and a configuration, and checks
// what is left on disk and in the globals. Start-up loads the records into Session, the door's
// body passed to Run() may change them, and the exit chain writes back what was loaded and
// restores screen and open mode. A file that was missing, short or locked at start-up therefore
// has to stay as it was. Tests that compare whole drop files pass -T, which keeps the exit from
// rewriting TimeLeft. ResetGlobals() separates several runs in one test.
class SessionTest : public testing::SessionFixture {};

// Every byte but TimeLeft, which the exit rewrites.
std::vector<std::uint8_t> WithoutTimeLeft(std::vector<std::uint8_t> b) {
  // TimeLeft takes two bytes. Both sides of a comparison go through this function, so a difference
  // there cannot hide or cause a failure elsewhere.
  b[DropFileRecord::kTimeLeft] = b[DropFileRecord::kTimeLeft + 1] = 0;
  return b;
}

TEST_F(SessionTest, BothFilesLoadedAndWrittenBackWithEveryOtherByteAsItWas) {
  DropFileRecord d = NoisyDrop(1);
  BbsConfigRecord c = NoisyConfig(2);
  WriteDrop(0, d);
  WriteConfig(0, c);
  EXPECT_EQ(Run({},
                [] {
                  EXPECT_TRUE(Session.DropFileLoaded);
                  EXPECT_TRUE(Session.ConfigLoaded);
                  EXPECT_EQ(Session.Caller().UserName().view(), "Joe Caller");
                  EXPECT_EQ(Session.TimeLimit, 45);
                  EXPECT_TRUE(Session.AnsiColour);
                  // The fixture's clock stands at 10:20 when the session starts, which later time
                  // checks build on.
                  EXPECT_EQ(Session.SessionStart.hour, 10);
                  EXPECT_EQ(Session.SessionStart.minute, 20);
                  // The configuration's own colours stand.
                  EXPECT_EQ(Session.BbsConfig.PromptColours(1).view(), "\x1b[0;31m");
                }),
            0);
  EXPECT_EQ(WithoutTimeLeft(ReadBytes(DropPath(0))), WithoutTimeLeft(BytesOf(d)));
  EXPECT_EQ(ReadBytes(ConfigPath(0)), BytesOf(c));
}

TEST_F(SessionTest, WithoutTimeCheckTheDropFileComesBackByteForByte) {
  DropFileRecord d = NoisyDrop(3);
  WriteDrop(0, d);
  WriteConfig(0, NoisyConfig(4));
  EXPECT_EQ(Run({"-T"}), 0);
  EXPECT_EQ(ReadBytes(DropPath(0)), BytesOf(d));
}

TEST_F(SessionTest, TheSysopsChangesGoBack) {
  WriteDrop(0, NoisyDrop(5));
  WriteConfig(0, NoisyConfig(6));
  EXPECT_EQ(Run({"-T"},
                [] {
                  Session.Caller().SetSecurityLevel(55);
                  Session.Caller().SetVipFlag(true);
                  Session.Caller().SetKillUserFlag(true);
                }),
            0);
  DropFileRecord back;
  auto bytes = ReadBytes(DropPath(0));
  // The copy below has no limit of its own, so a file longer than the record would overrun it.
  ASSERT_EQ(bytes.size(), DropFileRecord::kSize);
  std::copy(bytes.begin(), bytes.end(), back.bytes().begin());
  EXPECT_EQ(back.SecurityLevel(), 55);
  EXPECT_TRUE(back.VipFlag());
  EXPECT_TRUE(back.KillUserFlag());
}

TEST_F(SessionTest, TimeLeftGoesBackAsTheMinutesLeft) {
  WriteDrop(0, NoisyDrop(7));
  WriteConfig(0, NoisyConfig(8));
  std::int16_t left = -1;
  EXPECT_EQ(Run({},
                [&] {
                  // The record grants 45 minutes. After 12 of them 45 - 12 = 33 are left, both for
                  // the door and in the file after the exit.
                  clock_.AdvanceSeconds(12 * 60);  // 10:20 to 10:32
                  left = MinutesLeft();
                }),
            0);
  EXPECT_EQ(left, 33);
  DropFileRecord back;
  auto bytes = ReadBytes(DropPath(0));
  std::copy(bytes.begin(), bytes.end(), back.bytes().begin());
  EXPECT_EQ(back.TimeLeft(), 33);
}

TEST_F(SessionTest, ShortMissingAndOversizedFiles) {
  struct Row {
    const char* what;
    std::size_t drop_size, config_size;  // 0: no file
    bool drop_loaded, config_loaded;
  };
  // The sizes lie around the two record lengths, 1704 and 15211 bytes. One byte less means not
  // loaded, while a longer file is loaded from its first bytes. The row for empty files uses one
  // byte, as 0 already stands for no file.
  const Row rows[] = {
      {"both missing", 0, 0, false, false},
      {"drop file one byte short", 1703, 15211, false, true},
      {"configuration one byte short", 1704, 15210, true, false},
      {"empty files", 1, 1, false, false},
      {"longer files", 1800, 16000, true, true},
  };
  for (const Row& r : rows) {
    ResetGlobals();
    std::remove(DropPath(0).c_str());
    std::remove(ConfigPath(0).c_str());
    std::vector<std::uint8_t> drop = BytesOf(NoisyDrop(9)), config = BytesOf(NoisyConfig(10));
    // resize() cuts the record short or pads it, and the padding bytes make it visible if the
    // write-back touches what lies behind the record.
    drop.resize(r.drop_size, 0xAA);
    config.resize(r.config_size, 0xBB);
    if (r.drop_size) WriteBytes(DropPath(0), drop);
    if (r.config_size) WriteBytes(ConfigPath(0), config);
    EXPECT_EQ(Run({"-T"}), 0) << r.what;
    EXPECT_EQ(Session.DropFileLoaded, r.drop_loaded) << r.what;
    EXPECT_EQ(Session.ConfigLoaded, r.config_loaded) << r.what;
    // Holds in each row: a file that is not loaded forces a local session, and where both are
    // loaded the record itself describes a local caller.
    EXPECT_TRUE(Session.LocalMode) << r.what;
    EXPECT_FALSE(Session.CarrierCheck) << r.what;
    // Time limit and start time are set from a loaded drop file only, so both keep their zero
    // here.
    if (!r.drop_loaded) {
      EXPECT_EQ(Session.TimeLimit, 0) << r.what;
      EXPECT_EQ(Session.SessionStart.hour, 0) << r.what;
    }
    // Never a record written over a file of another format, never a byte behind the record.
    if (r.drop_size) {
      EXPECT_EQ(ReadBytes(DropPath(0)), drop) << r.what;
    }
    if (r.config_size) {
      EXPECT_EQ(ReadBytes(ConfigPath(0)), config) << r.what;
    }
  }
}

TEST_F(SessionTest, DropFileRemoteButNoConfigurationIsLocalWithDefaultColours) {
  WriteDrop(0, NoisyDrop(11, /*remote=*/true));
  EXPECT_EQ(Run({}), 0);
  // The drop file is loaded and names a remote caller, yet the session is local: with the native
  // files it takes both of them to serve a remote one.
  EXPECT_TRUE(Session.DropFileLoaded);
  EXPECT_FALSE(Session.ConfigLoaded);
  EXPECT_TRUE(Session.LocalMode);
  EXPECT_FALSE(Session.CarrierCheck);
  const BbsConfigRecord& c = Session.BbsConfig;
  EXPECT_EQ(c.PromptColours(1).view(), "\x1b[0;37m");
  EXPECT_EQ(c.PromptColours(2).view(), "\x1b[0;1;34m");
  EXPECT_EQ(c.PromptColours(3).view(), "\x1b[0;1;37m");
  EXPECT_EQ(c.PromptColours(4).view(), "\x1b[0;34m");
  EXPECT_EQ(c.SysopChatColour().view(), "\x1b[0;1;33m");
  EXPECT_EQ(c.UserChatColour().view(), "\x1b[0;1;36m");
  EXPECT_FALSE(std::ifstream(ConfigPath(0)).good());  // nothing written that was not read
}

TEST_F(SessionTest, OtherNodeHoldsTheDropFileExclusivelyForTheWholeStartUp) {
  DropFileRecord d = NoisyDrop(12);
  WriteDrop(0, d);
  WriteConfig(0, NoisyConfig(13));
  LockHolder other_node(DropPath(0), om::kReadWrite | om::kDenyAll);
  ASSERT_EQ(other_node.open_error(), 0);
  std::uint64_t before = dos::OpenAttempts(), attempts = 0;
  // OpenAttempts() is a running counter, so only the difference counts. It is read inside the
  // door, before the exit can open files again for its write-back.
  EXPECT_EQ(Run({}, [&] { attempts = dos::OpenAttempts() - before; }), 0);
  EXPECT_EQ(attempts, 21u + 1u);  // the drop file's 21, the configuration's one
  EXPECT_FALSE(Session.DropFileLoaded);
  EXPECT_TRUE(Session.ConfigLoaded);
  EXPECT_TRUE(Session.LocalMode);
  other_node.Release();
  EXPECT_EQ(ReadBytes(DropPath(0)), BytesOf(d));
}

TEST_F(SessionTest, LoadMakesExactly21AttemptsOnAHeldFile) {
  WriteDrop(0, NoisyDrop(14));
  // The holder denies others only writing, which is already enough to refuse the load.
  LockHolder other_node(DropPath(0), om::kReadWrite | om::kDenyWrite);
  std::uint64_t before = dos::OpenAttempts();
  // These steps of start-up are called by hand, in this order, so that the open of the
  // configuration is not counted: 21 here against 22 for a full start.
  ResetSession();
  SetHomeDirFromEnvironment();
  LoadDropFile();
  EXPECT_EQ(dos::OpenAttempts() - before, 21u);
  EXPECT_FALSE(Session.DropFileLoaded);
}

TEST_F(SessionTest, OtherNodeHoldsTheDropFileDuringTheExit) {
  DropFileRecord d = NoisyDrop(15);
  WriteDrop(0, d);
  WriteConfig(0, NoisyConfig(16));
  std::unique_ptr<LockHolder> other_node;
  int code = Run({}, [&] {
    // Taken after the load, so the drop file counts as loaded and the exit does try to write it.
    // The refusal must lose the changed security level without stopping the exit.
    other_node = std::make_unique<LockHolder>(DropPath(0), om::kReadWrite | om::kDenyAll);
    Session.Caller().SetSecurityLevel(1);
    // The small font changes the number of rows, so 25 rows after the run prove that the exit put
    // the screen back.
    bios::Screen().LoadFont8x8();
  });
  other_node.reset();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadBytes(DropPath(0)), BytesOf(d));
  EXPECT_EQ(bios::Screen().Rows(), 25);  // the rest of the exit still ran
}

TEST_F(SessionTest, ReadOnlyDropFileCountsAsMissing) {
  WriteDrop(0, NoisyDrop(17));
  WriteConfig(0, NoisyConfig(18));
  ::chmod(dir_.path().c_str(), 0755);
  ::chmod(DropPath(0).c_str(), 0444);
  ::chmod(ConfigPath(0).c_str(), 0666);
  // The load also needs write access, so a file that can only be read is not used. The
  // configuration is writable and loads in the same run, which rules out a general failure. Root
  // would pass over mode 0444, hence the run without privileges.
  int status = testing::RunUnprivileged([&] {
    int code = Run({});
    return code == 0 && !Session.DropFileLoaded && Session.ConfigLoaded ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}

TEST_F(SessionTest, AFailedWriteBackIsReportedAndTheExitStillRestores) {
  // A disk that takes only 64 bytes of a file: the write-back of the 1704-byte record fails.
  WriteDrop(0, NoisyDrop(19));
  WriteConfig(0, NoisyConfig(19));
  BbsConfigRecord c = NoisyConfig(19);
  // Both files are written before the limit applies, so only the write-back can run into it.
  int status = testing::RunWithFileSizeLimit(64, [&] {
    bool loaded = false;
    int code = Run({}, [&] {
      loaded = Session.DropFileLoaded;
      bios::Screen().LoadFont8x8();
      // Leaves OpenMode at 0x12, so the last check can tell whether the exit has put the default
      // back.
      SetShareMode(false, false);
      // On its own this would end with 1. The failed write-back raises a run-time error during the
      // exit, and once that is reported the code becomes 0.
      dos::Halt(1);
    });
    // A reported run-time error ends with 0; nothing is left pending.
    if (!loaded) return 1;
    if (code != 0) return 2;
    if (dos::ErrorAddrSet) return 3;
    if (bios::Screen().Rows() != 25) return 4;
    return OpenMode == kDefaultOpenMode ? 0 : 5;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadBytes(ConfigPath(0)), BytesOf(c));
}

TEST_F(SessionTest, ExitCodes) {
  struct Row {
    const char* what;
    void (*door)();
    int code;
  };
  // A code given to Halt or FatalError passes through unchanged. Run-time errors and the exception
  // are reported by the session and end with 0, whatever their own number was.
  const Row rows[] = {
      {"normal end", [] {}, 0},
      {"thrown out", [] { dos::Halt(1); }, 1},
      {"no carrier", [] { FatalError(99, "No carrier..."); }, 99},
      {"port status", [] { FatalError(0x03, "Failed to open port..."); }, 3},
      {"division by zero", [] { dos::RunError(200); }, 0},
      {"disk write error", [] { FileRunError(101); }, 0},
      {"out of memory", [] { throw std::bad_alloc(); }, 0},
  };
  WriteDrop(0, NoisyDrop(20));
  WriteConfig(0, NoisyConfig(21));
  for (const Row& r : rows) {
    ResetGlobals();
    EXPECT_EQ(Run({"-T"}, r.door), r.code) << r.what;
    EXPECT_FALSE(dos::ErrorAddrSet) << r.what;
  }
}

TEST_F(SessionTest, FatalErrorWritesItsReportToTheLocalScreenOnly) {
  EXPECT_EQ(Run({}, [] { FatalError(99, "No carrier..."); }), 99);
  // After the one line that says why the session is local (no drop file here).
  EXPECT_EQ(Stderr(), "TORVeX: local session: " + dir_ / "PCEDOOR.DA0" +
                          " is missing\n\nNo carrier...\nError code: 99\n");
  // The report begins with an empty line, so its text stands on rows 1 and 2, counted from 0.
  EXPECT_EQ(ScreenRow(1), "No carrier...");
  EXPECT_EQ(ScreenRow(2), "Error code: 99");
}

TEST_F(SessionTest, MonochromeDisplayGivesTheBarItsColours) {
  // Set before the run, because start-up records the mode it finds and derives the bar's colours
  // from it.
  bios::Screen().SetMode(7);
  EXPECT_EQ(Run({}), 0);
  EXPECT_TRUE(MonoDisplay);
  EXPECT_EQ(StartupVideoMode, 7);
  EXPECT_EQ(BarTextColour, 0);
  EXPECT_EQ(BarHighlightColour, 0);
  EXPECT_EQ(BarBackColour, 15);
  EXPECT_EQ(bios::Screen().Mode(), 7);  // the exit keeps the mode it found

  // A second run from the reset state: the monochrome flag and colours of the first must not carry
  // over.
  ResetAllModules();
  ResetGlobals();
  EXPECT_EQ(Run({}), 0);
  EXPECT_FALSE(MonoDisplay);
  EXPECT_EQ(BarHighlightColour, 4);
}

// What a test or fuzz target starts from: the caller's options and character set of a session
// before must not carry over.
TEST_F(SessionTest, ResetAllModulesForgetsTheCallersOptionsAndCharset) {
  // Asserted, as the checks after the reset would prove nothing if these switches had not been
  // accepted first.
  ASSERT_TRUE(ReadLongSwitch("--charset=utf-8"));
  ASSERT_TRUE(ReadLongSwitch("--no-telnet"));
  ASSERT_TRUE(ReadLongSwitch("--drop=/tmp/DOOR32.SYS"));
  SetCallerCharset(Charset::kUtf8);
  ResetAllModules();
  EXPECT_FALSE(Options.charset.has_value());
  EXPECT_TRUE(Options.telnet);
  EXPECT_TRUE(Options.drop_path.empty());
  EXPECT_EQ(CallerCharset(), Charset::kCp437);
}

TEST_F(SessionTest, StartupAttributeComesFromUnderTheCursorWithoutBlink) {
  // Bit 7 of the attribute is blink: 0x9E without 0x80 is 0x1E. The door's own 0x4F has to be gone
  // after the exit, replaced by this value.
  bios::Screen().Poke(0, 0, {' ', 0x9E});
  ResetGlobals();
  EXPECT_EQ(Run({}, [] { dos::TextAttr = 0x4F; }), 0);
  EXPECT_EQ(StartupTextAttr, 0x1E);
  EXPECT_EQ(dos::TextAttr, 0x1E);
}

// The exit procedure takes no arguments, so the previous link of the chain and the mode it sees
// pass through these two variables.
dos::ExitProcedure saved_before_session;
std::uint8_t open_mode_seen_later = 0;
void LaterExitProcedure() {
  // Puts the previous procedure back, so that the chain goes on with it after this one.
  dos::ExitProc = saved_before_session;
  open_mode_seen_later = OpenMode;
}

TEST_F(SessionTest, AnExitProcedureAfterTheHandlerSeesTheDefaultOpenMode) {
  dos::SetCommandLine({});
  open_mode_seen_later = 0;
  // The chain runs the newest procedure first. This one is installed before StartSession() adds
  // the session's handler and therefore runs after it, when OpenMode must be back at 0x02 although
  // the door left 0x12. RunProgram is called directly, which is why the command line is cleared by
  // hand above.
  int code = dos::RunProgram([] {
    saved_before_session = dos::ExitProc;
    dos::ExitProc = LaterExitProcedure;
    StartSession();
    SetShareMode(false, false);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(open_mode_seen_later, 0x02);
}

TEST_F(SessionTest, SignalsEndTheDoorThroughTheExitChain) {
  struct Row {
    int sig;
    int code;
  };
  // A hang-up ends with 99, the code used for a lost carrier; the other two count as an orderly
  // end with 0.
  for (Row r : {Row{SIGTERM, 0}, Row{SIGHUP, 99}, Row{SIGINT, 0}}) {
    ResetGlobals();
    WriteDrop(0, NoisyDrop(22));
    WriteConfig(0, NoisyConfig(23));
    bool after_wait = false;
    int code = Run({"-T"}, [&] {
      Session.Caller().SetSecurityLevel(77);
      ::raise(r.sig);
      // The door must not get past this wait, so after_wait stays false.
      host::Loop().RunOnce(false);  // the door waiting at its prompt
      after_wait = true;
    });
    EXPECT_EQ(code, r.code) << r.sig;
    EXPECT_FALSE(after_wait) << r.sig;
    DropFileRecord back;
    auto bytes = ReadBytes(DropPath(0));
    std::copy(bytes.begin(), bytes.end(), back.bytes().begin());
    // The level set just before the signal is in the file, so this way out runs the write-back
    // too.
    EXPECT_EQ(back.SecurityLevel(), 77) << r.sig;
  }
}

dos::ExitProcedure saved_for_signal;
void SignalDuringTheChain() {
  // Relinked before the signal is raised, so that the session's handler is next in the chain.
  dos::ExitProc = saved_for_signal;
  ::raise(SIGTERM);
  host::Loop().RunOnce(false);
}

TEST_F(SessionTest, ASignalWhileTheChainRunsDoesNotCutTheWriteBack) {
  WriteDrop(0, NoisyDrop(24));
  WriteConfig(0, NoisyConfig(25));
  int code = Run({"-T"}, [] {
    Session.Caller().SetSecurityLevel(66);
    // Runs before the exit handler, as a procedure installed after it.
    saved_for_signal = dos::ExitProc;
    dos::ExitProc = SignalDuringTheChain;
    dos::Halt(1);
  });
  // The code of Halt stands. SIGTERM by itself would have ended with 0, so the late signal has
  // changed neither the code nor the write-back.
  EXPECT_EQ(code, 1);
  DropFileRecord back;
  auto bytes = ReadBytes(DropPath(0));
  std::copy(bytes.begin(), bytes.end(), back.bytes().begin());
  EXPECT_EQ(back.SecurityLevel(), 66);
}

}  // namespace
}  // namespace torvex
