// SPDX-License-Identifier: MIT
#include "kit/output/macros.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_display_fixture.h"
#include "platform/dos/files.h"

// Exercises macro expansion against a filled caller record, a configuration record and small
// CONFER.CFG and BBS.DAT files in a scratch directory. Tests either expand a text directly through
// Expanded or print it and compare the captured ends. The conference read last stays in Conference
// and MessageBaseDir between expansions, so the order of ReadConference, ResetMacros and Expanded
// within a test matters. The call counters and the clock are looked up again at each use, so a
// test can change them between two expansions.
#define ESC "\x1B"

namespace torvex {
namespace {

using testing::captured;

// ExpandMacros rewrites its argument in place, so each call gets a fresh Text and the given string
// stays as it was.
std::string Expanded(std::string_view text) {
  Text t(text);
  ExpandMacros(t);
  return t.str();
}

// Gives a record's raw image as file content. The length is passed along because the image may
// hold zero bytes, which would end a plain C string early.
std::string Bytes(const auto& record) {
  return std::string(reinterpret_cast<const char*>(record.bytes().data()), record.bytes().size());
}

class MacroTest : public testing::FileOutputTest {
 protected:
  // The base set-up goes first: it resets all modules and points HomeDir at the scratch directory,
  // and only then are the records and files filled in.
  void SetUp() override {
    FileOutputTest::SetUp();
    DropFileRecord& d = Session.Caller();
    d.SetUserName("Johnny Walker");
    d.SetLocation("Oslo, Norway");
    d.SetPhoneNumber("555-0199");
    d.SetLastCallTime("21:14");
    d.SetLastCallDate("12-20-96");
    d.SetSecurityLevel(110);
    d.SetCallCount(321);
    // Computer types count from 0, so type 1 picks the second name set below, "Amiga".
    d.SetComputerType(1);
    // Conference numbers count from 1, so 2 names the second record of CONFER.CFG, "Programming".
    d.SetCurrentConference(2);
    d.SetNodeNumber(4);
    d.SetTimeLeft(-3);
    // A speed is stored although the session is local; @BAUD@ must still say "Local" until
    // LocalMode is cleared.
    d.SetBaudRate(28800);
    // Fields with no setter of their own, at their drop-file offsets.
    d.SetWord(1139, 42);          // MessagesPosted
    d.SetWord(1141, 17);          // MessagesReceived
    d.SetWord(1145, 3);           // LastConference
    d.SetWord(1149, 5);           // UploadCount
    d.SetWord(1151, 60000);       // DownloadCount: a word above 32767
    d.SetWord(1153, 7);           // Ratio
    d.SetWord(1155, 2);           // RatioType
    d.SetWord(1161, 90);          // MinutesPerDay
    d.SetLong(1165, 123456);      // BytesDownloadedToday
    d.SetLong(1173, 2000000000);  // BytesUploaded
    d.SetLong(1177, -5);          // BytesDownloaded: a long is signed
    d.SetWord(1260, 3400);        // TopUploadCps
    d.SetWord(1262, 65535);       // TopDownloadCps
    BbsConfigRecord& c = Session.BbsConfig;
    c.SetBbsName("Night Owl BBS");
    c.SetSysopName("Kari Nordmann");
    c.SetBbsLocation("Bergen");
    c.SetComputerTypeName(0, "IBM PC");
    c.SetComputerTypeName(1, "Amiga");
    WriteConferences({{"Main", "/bbs/main/", true}, {"Programming", "/bbs/prog/", true}});
    WriteCounters(1234567, 89);
  }

  struct Conf {
    std::string name, dir;
    bool has_base;
  };
  // Writes the records back to back with no header, so conference n is the n-th record. The file
  // is replaced whole, which lets a test call this again with a shorter list.
  void WriteConferences(const std::vector<Conf>& confs) {
    std::string bytes;
    for (const Conf& c : confs) {
      ConferenceRecord r;
      r.SetConferenceName(c.name);
      r.SetConferenceDir(c.dir);
      r.SetConferenceHasBase(c.has_base);
      bytes += Bytes(r);
    }
    dir.Write("CONFER.CFG", bytes);
  }
  // The total is signed and today's count is an unsigned word, so -1 and 65535 are both values a
  // test can store and expect back.
  void WriteCounters(std::int32_t total, std::uint16_t today) {
    BbsCounterRecord r;
    r.SetTotalCalls(total);
    r.SetTodayCalls(today);
    dir.Write("BBS.DAT", Bytes(r));
  }
};

struct MacroCase {
  const char* text;
  const char* expected;
};

TEST_F(MacroTest, EveryMacroGivesItsValue) {
  const MacroCase cases[] = {
      {"@USERNAME@", "Johnny Walker"},
      {"@LOCATION@", "Oslo, Norway"},
      {"@BOARDNAME@", "Night Owl BBS"},
      {"@SYSOP@", "Kari Nordmann"},
      {"@BBSLOCATION@", "Bergen"},
      {"@KITVERSION@", "2.67"},
      {"@SECLEVELS@", "110"},
      {"@PHONENR@", "555-0199"},
      {"@LASTTIME@", "21:14"},
      {"@LASTDATE@", "12-20-96"},
      {"@LASTCONF@", "3"},
      {"@MPOSTED@", "42"},
      {"@MRECIVED@", "17"},
      {"@UPS@", "5"},
      {"@DOWNS@", "60000"},
      {"@RATIO@", "7"},
      {"@RATIOTYPE@", "bytes only"},
      {"@COMPUTERTYPE@", "Amiga"},
      {"@TIMEDAY@", "90"},
      {"@TOPUPCPS@", "3400"},
      {"@TOPDOWNCPS@", "65535"},
      {"@DOWNBDAY@", "123456"},
      {"@UPK@", "2000000000"},
      {"@DOWNK@", "-5"},
      {"@CONFNAME@", "Programming"},
      {"@CALLS@", "321"},
      {"@TIMELEFT@", "-3"},
      {"@DATE@", "Sun 1997-01-05"},
      {"@TIME@", "9:05:07"},
      {"@NODENR@", "4"},
      {"@TOTALSCALLS@", "1234567"},
      {"@TODAYCALLS@", "89"},
      {"@BAUD@", "Local"},
      {"@MOREOFF@", ""},
      {"@MOREON@", ""},
      {"@CLS@", ""},
  };
  // Each macro is expanded on its own, so one that fails cannot stop the others. The angle
  // brackets show that an empty value removes the macro and nothing beside it: "<@CLS@>" must
  // become "<>".
  for (const MacroCase& c : cases)
    EXPECT_EQ(Expanded(std::string("<") + c.text + ">"), std::string("<") + c.expected + ">")
        << c.text;
}

TEST_F(MacroTest, NamesAreCaseInsensitive) {
  EXPECT_EQ(Expanded("@username@ @UserName@ @uSeRnAmE@"),
            "Johnny Walker Johnny Walker Johnny Walker");
  EXPECT_EQ(Expanded("@Baud@ @confname@"), "Local Programming");
}

TEST_F(MacroTest, BaudInARemoteSessionIsTheConnectSpeed) {
  Session.LocalMode = false;
  EXPECT_EQ(Expanded("@BAUD@"), "28800");
}

// Types past 3 have no name and give an empty value, not the macro's own text. 0xFFFF is tried as
// well because it would be -1 if the word were taken as signed.
TEST_F(MacroTest, RatioTypeNamesAndOutOfRangeValues) {
  const char* names[] = {"files+bytes", "files only", "bytes only", "disabled", "", ""};
  const std::uint16_t types[] = {0, 1, 2, 3, 4, 0xFFFF};
  for (int i = 0; i < 6; ++i) {
    Session.Caller().SetWord(1155, types[i]);
    EXPECT_EQ(Expanded("[@RATIOTYPE@]"), std::string("[") + names[i] + "]") << types[i];
  }
}

TEST_F(MacroTest, ComputerTypeOutsideTheTableIsEmpty) {
  Session.Caller().SetComputerType(35);
  // An empty value is not an unknown name: expansion goes on and the user name after it is still
  // filled in.
  EXPECT_EQ(Expanded("[@COMPUTERTYPE@] @USERNAME@"), "[] Johnny Walker");
  Session.Caller().SetComputerType(0xFFFF);
  EXPECT_EQ(Expanded("[@COMPUTERTYPE@]"), "[]");
}

// Expansion runs from left to right and stops at the first "@" that does not begin a known macro.
// What was replaced before that point stays replaced, and the rest is left as typed, even if it
// holds valid macros.
TEST_F(MacroTest, StopRules) {
  const MacroCase cases[] = {
      // An unknown name stops everything after it.
      {"@FOO@ @USERNAME@", "@FOO@ @USERNAME@"},
      {"Hello @USERNAME@, @X0Fwelcome", "Hello Johnny Walker, @X0Fwelcome"},
      {"@X0Fwelcome @USERNAME@", "@X0Fwelcome @USERNAME@"},
      // Only the first @CLREOL@ is turned; the second one is an unknown name.
      {"@CLREOL@a@CLREOL@ @USERNAME@", ESC "[0Ka@CLREOL@ @USERNAME@"},
      {"@USERNAME@@CLREOL@", "Johnny Walker" ESC "[0K"},
      // @CLREOL@ only in upper case.
      {"@clreol@ @USERNAME@", "@clreol@ @USERNAME@"},
      // A name that runs to the end of the text, or past 21 characters.
      {"hi @USERNAME", "hi @USERNAME"},
      {"@ABCDEFGHIJKLMNOPQRSTU@ @USERNAME@", "@ABCDEFGHIJKLMNOPQRSTU@ @USERNAME@"},
      {"mail me @ home", "mail me @ home"},
      {"@", "@"},
      {"@@", "@@"},
      // A value is written where its macro was, whatever its length.
      {"@USERNAME@ says hi", "Johnny Walker says hi"},
      {"@MOREON@@MOREOFF@x@CLS@y", "xy"},
      {"a@UPS@b@DOWNS@c", "a5b60000c"},
  };
  for (const MacroCase& c : cases) EXPECT_EQ(Expanded(c.text), c.expected) << c.text;
}

// After a replacement the scan goes on at the start of the value, not behind it. "@BAUD@" as a
// user name therefore becomes "Local", while the "@" in "me@home" begins an unknown name and keeps
// @NODENR@ from being expanded.
TEST_F(MacroTest, AnAtSignInAValueIsExaminedInTurn) {
  Session.Caller().SetUserName("@BAUD@");
  EXPECT_EQ(Expanded("@USERNAME@ @NODENR@"), "Local 4");
  Session.Caller().SetUserName("me@home");
  EXPECT_EQ(Expanded("@USERNAME@ @NODENR@"), "me@home @NODENR@");
}

// Since values are scanned again, a value holding its own macro could go round for ever. Replacing
// the macro by itself must end with the text unchanged.
TEST_F(MacroTest, AValueThatNamesItselfEnds) {
  Session.Caller().SetUserName("@USERNAME@");
  EXPECT_EQ(Expanded("hi @USERNAME@"), "hi @USERNAME@");
  Session.Caller().SetUserName("@USERNAME@x");
  Text t("@USERNAME@");
  ExpandMacros(t);
  // Each turn puts the macro back and adds one x, so the 10 characters grow to 10 + 245 = 255.
  // There the cut takes off each further x and expansion has to end.
  EXPECT_EQ(t.size(), 255u);
  EXPECT_EQ(std::string(t.substr(0, 11)), "@USERNAME@x");
}

TEST_F(MacroTest, ResultIsCutAt255) {
  std::string text = "@USERNAME@" + std::string(245, 'x');
  ASSERT_EQ(text.size(), 255u);
  // The value is 3 characters longer than its macro: 13 + 245 = 258, so the last three x's are
  // lost and 242 remain.
  EXPECT_EQ(Expanded(text), "Johnny Walker" + std::string(242, 'x'));
  // A value pushing a later macro past the cut: what fell off is not expanded.
  std::string tail = std::string(240, '.') + "@USERNAME@";
  // The name and the dots take 13 + 240 = 253 characters, which leaves room for just "@U" of the
  // second macro.
  EXPECT_EQ(Expanded("@USERNAME@" + tail), ("Johnny Walker" + tail).substr(0, 255));
}

// The screen is cleared while the text is being expanded, before any of it is sent. That is why
// the sequence comes ahead of "top", although the macro stands behind that word.
TEST_F(MacroTest, ClsClearsTheScreenBeforeTheText) {
  StartRemote();
  PrintText("top@CLS@ of page");
  EXPECT_EQ(captured.local, ESC "[2J" ESC "[Htop of page");
  EXPECT_EQ(captured.remote, ESC "[2J" ESC "[Htop of page");
  // Emptying the captured ends also closes the port and drops the carrier, so StartRemote has to
  // run again.
  captured = {};
  StartRemote();
  PrintLine("@CLS@@CLS@x");
  // Two macros clear the screen twice; they are not merged.
  EXPECT_EQ(captured.local, ESC "[2J" ESC "[H" ESC "[2J" ESC "[Hx\r\n");
}

TEST_F(MacroTest, PipelineExpandsMacrosBetweenPipeAndColourCodes) {
  Session.AnsiColour = true;
  PrintText("|04@USERNAME@@X0F!");
  // The macro step reaches the name first and then stops at @X0F, which is no macro. The colour
  // step after it turns that code into its sequences.
  EXPECT_EQ(captured.local, ESC "[0;31mJohnny Walker" ESC "[0m" ESC "[1;37m!");
  captured = {};
  MacrosOn = false;
  PrintText("@USERNAME@");
  EXPECT_EQ(captured.local, "@USERNAME@");
}

// ---- CONFER.CFG ----

TEST_F(MacroTest, ConferencesZeroAndOneBothReadTheFirstRecord) {
  for (std::uint8_t n : {0, 1}) {
    // Forgets the name and directory from the round before, which would otherwise let the second
    // round pass without reading the file.
    ResetMacros();
    Session.Caller().SetCurrentConference(n);
    EXPECT_EQ(Expanded("@CONFNAME@"), "Main") << int{n};
    EXPECT_EQ(MessageBaseDir, "/bbs/main/MSGBASE/");
  }
  Session.Caller().SetCurrentConference(2);
  EXPECT_EQ(Expanded("@CONFNAME@"), "Programming");
  EXPECT_EQ(MessageBaseDir, "/bbs/prog/MSGBASE/");
}

// A number above 200 is not looked up at all, so even MessageBaseDir keeps its value. That differs
// from a failed read, which sets it to "NODIR".
TEST_F(MacroTest, ConferenceAbove200LeavesEverythingAsItWas) {
  Session.Caller().SetCurrentConference(201);
  EXPECT_EQ(Expanded("[@CONFNAME@]"), "[]");
  EXPECT_EQ(MessageBaseDir, "");
  // Loads a known conference, so that values left alone can be told from values emptied.
  ReadConference(2);
  Session.Caller().SetCurrentConference(255);
  EXPECT_EQ(Expanded("@CONFNAME@"), "Programming");
  EXPECT_EQ(MessageBaseDir, "/bbs/prog/MSGBASE/");
}

TEST_F(MacroTest, ConferencePastTheEndKeepsTheNameReadLast) {
  ReadConference(1);
  ReadConference(3);  // the file holds two
  EXPECT_EQ(Conference.ConferenceName().str(), "Main");
  EXPECT_EQ(MessageBaseDir, "NODIR");
  // 200 is not above the limit, but the file has no such record. The old name is used and the
  // macro after it is still expanded.
  Session.Caller().SetCurrentConference(200);
  EXPECT_EQ(Expanded("@CONFNAME@ @NODENR@"), "Main 4");
}

// A base directory is given only when the record has both a directory and the base flag; otherwise
// the result is "NODIR". "MSGBASE/" is appended to the directory as it stands, with no separator
// added or changed.
TEST_F(MacroTest, MessageBaseDirNeedsADirectoryAndABase) {
  WriteConferences({{"NoBase", "/bbs/x/", false}, {"NoDir", "", true}, {"Both", "D:\\C\\", true}});
  ReadConference(1);
  EXPECT_EQ(MessageBaseDir, "NODIR");
  ReadConference(2);
  EXPECT_EQ(MessageBaseDir, "NODIR");
  ReadConference(3);
  EXPECT_EQ(MessageBaseDir, "D:\\C\\MSGBASE/");
  // A host path past 79 characters is kept whole.
  WriteConferences({{"Long", std::string(75, 'd'), true}});
  ReadConference(0);
  // 75 + 8 = 83 characters, and no separator is put between the two parts.
  EXPECT_EQ(MessageBaseDir, std::string(75, 'd') + "MSGBASE/");
}

TEST_F(MacroTest, MissingOrLockedConferenceFileGivesNoDir) {
  // Puts a name in memory first, since the failed reads below must keep the name and change only
  // the directory.
  ReadConference(2);
  std::filesystem::remove(dir / "CONFER.CFG");
  EXPECT_EQ(Expanded("@CONFNAME@!"), "Programming!");
  EXPECT_EQ(MessageBaseDir, "NODIR");

  WriteConferences({{"Other", "/o/", true}});
  dos::File holder;
  ASSERT_EQ(holder.Open(dir / "CONFER.CFG", dos::open_mode::kReadWrite | dos::open_mode::kDenyAll),
            0);
  std::uint64_t before = dos::OpenAttempts();
  // A marker value: "NODIR" afterwards can only come from this failed read, not from the one
  // before.
  MessageBaseDir = "something";
  EXPECT_EQ(Expanded("@CONFNAME@!"), "Programming!");
  EXPECT_EQ(MessageBaseDir, "NODIR");
  // A locked file is tried again before it is given up: one expansion makes 21 attempts to open
  // it.
  EXPECT_EQ(dos::OpenAttempts() - before, 21u);
  holder.Close();
  // The new file holds a single record, so the conference must be 1 for the read to succeed once
  // the lock is gone.
  Session.Caller().SetCurrentConference(1);
  EXPECT_EQ(Expanded("@CONFNAME@!"), "Other!");
}

TEST_F(MacroTest, ConferenceFileIsOpenedDenyingOthersWrite) {
  // A reader that lets others write does not stop us.
  dos::File reader;
  ASSERT_EQ(reader.Open(dir / "CONFER.CFG", dos::open_mode::kRead | dos::open_mode::kDenyNone), 0);
  EXPECT_EQ(Expanded("@CONFNAME@"), "Programming");
  // One that denies writing does: we open for reading and writing.
  ResetMacros();
  dos::File guard;
  // The first reader is still open, but it only reads and denies nothing, so this open can succeed
  // beside it.
  ASSERT_EQ(guard.Open(dir / "CONFER.CFG", dos::open_mode::kRead | dos::open_mode::kDenyWrite), 0);
  EXPECT_EQ(Expanded("[@CONFNAME@]"), "[]");
  EXPECT_EQ(MessageBaseDir, "NODIR");
}

// ---- BBS.DAT ----

TEST_F(MacroTest, CallCountersAreReadAgainAtEveryUse) {
  EXPECT_EQ(Expanded("@TOTALSCALLS@/@TODAYCALLS@"), "1234567/89");
  // Rewriting the file between two expansions shows that no counter is kept in memory.
  WriteCounters(-1, 65535);
  EXPECT_EQ(Expanded("@TOTALSCALLS@/@TODAYCALLS@"), "-1/65535");
}

TEST_F(MacroTest, UnreadableCallCountersGiveZeroAndExpansionGoesOn) {
  std::filesystem::remove(dir / "BBS.DAT");
  EXPECT_EQ(Expanded("@TOTALSCALLS@ @TODAYCALLS@ @NODENR@"), "0 0 4");
  // The counts are not zero, so the zeros expected below cannot have come from the file.
  WriteCounters(5, 6);
  dos::File holder;
  ASSERT_EQ(holder.Open(dir / "BBS.DAT", dos::open_mode::kReadWrite | dos::open_mode::kDenyAll), 0);
  EXPECT_EQ(Expanded("@TOTALSCALLS@ @TODAYCALLS@"), "0 0");
}

// A BBS on Linux may write its files in lower case: they are found as DOS finds them.
TEST_F(MacroTest, LowerCaseConferenceAndCounterFilesAreRead) {
  std::filesystem::rename(dir / "CONFER.CFG", dir / "confer.cfg");
  std::filesystem::rename(dir / "BBS.DAT", dir / "bbs.dat");
  Session.Caller().SetCurrentConference(2);
  EXPECT_EQ(Expanded("@CONFNAME@ @TOTALSCALLS@/@TODAYCALLS@"), "Programming 1234567/89");
  EXPECT_EQ(MessageBaseDir, "/bbs/prog/MSGBASE/");
}

// A short file holds no counters: it counts as a missing one, so that a stored macro cannot end
// every door that shows it.
TEST_F(MacroTest, ShortCallCounterFileCountsAsMissing) {
  dir.Write("BBS.DAT", "short");
  EXPECT_EQ(Expanded("@TOTALSCALLS@ @TODAYCALLS@"), "0 0");
}

// ---- Dates, times and text helpers ----

struct ClockCase {
  // Year, month, day, weekday with Sunday as 0, hour, minute, second, and a last part that none of
  // the expected texts show.
  host::LocalDateTime at;
  const char* time;
  const char* long_date;
  const char* short_date;
};

// The hour is written without a leading zero, while minutes and seconds have two digits. The long
// date leaves the day unpadded, and the short one pads month and day: January 5 gives
// "1997-01-05".
TEST_F(MacroTest, DateAndTimeFormats) {
  const ClockCase cases[] = {
      {{1997, 1, 5, 0, 9, 5, 7, 0}, "9:05:07", "Sunday January 5, 1997", "Sun 1997-01-05"},
      {{2026, 12, 22, 2, 14, 30, 0, 0}, "14:30:00", "Tuesday December 22, 2026", "Tue 2026-12-22"},
      {{2000, 10, 31, 2, 0, 0, 9, 0}, "0:00:09", "Tuesday October 31, 2000", "Tue 2000-10-31"},
      {{2000, 1, 1, 6, 23, 59, 59, 99}, "23:59:59", "Saturday January 1, 2000", "Sat 2000-01-01"},
      {{2025, 5, 14, 3, 10, 10, 10, 0}, "10:10:10", "Wednesday May 14, 2025", "Wed 2025-05-14"},
  };
  for (const ClockCase& c : cases) {
    // The fixture has installed this clock as the host's, so setting it changes what the format
    // functions and the macros read.
    clock.Set(c.at);
    EXPECT_EQ(FormatTime().str(), c.time);
    EXPECT_EQ(FormatDate(DateStyle::kLong).str(), c.long_date);
    EXPECT_EQ(FormatDate(DateStyle::kShort).str(), c.short_date);
    EXPECT_EQ(Expanded("@DATE@ @TIME@"), std::string(c.short_date) + " " + c.time);
  }
}

TEST(TextHelpers, LeftStrAndUpperStr) {
  EXPECT_EQ(LeftStr("abc", 2).str(), "ab");
  EXPECT_EQ(LeftStr("abc", 3).str(), "abc");
  EXPECT_EQ(LeftStr("abc", 9).str(), "abc");
  EXPECT_EQ(LeftStr("abc", 0).str(), "");
  // Only a to z change. The characters next to both letter ranges are included to catch a bound
  // that is off by one, and bytes above 127 must pass through unchanged.
  EXPECT_EQ(UpperStr("azAZ09 {`@[\x84\x94\xFF").str(), "AZAZ09 {`@[\x84\x94\xFF");
  EXPECT_EQ(UpperStr(std::string(300, 'q')).str(), std::string(255, 'Q'));
}

}  // namespace
}  // namespace torvex
