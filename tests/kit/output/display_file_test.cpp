// SPDX-License-Identifier: MIT
#include "kit/console/display_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "file_display_fixture.h"
#include "kit/output/local_screen.h"
#include "platform/bios/video.h"
#include "platform/dos/files.h"

#define ESC "\x1B"

namespace torvex {
namespace {

using testing::captured;

constexpr char kPrompt[] = ESC "[sMore [Y/n] >";
constexpr char kResume[] = ESC "[u";

// The output with each More prompt written as <MORE> and each return from it as <BACK>.
std::string Marked(std::string s) {
  for (auto [from, to] : {std::pair<std::string, std::string>{kPrompt, "<MORE>"},
                          std::pair<std::string, std::string>{kResume, "<BACK>"}})
    for (std::size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
  return s;
}

std::string Lines(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + "\r\n";
  return s;
}

class DisplayFileTest : public testing::FileOutputTest {
 protected:
  void SetUp() override {
    FileOutputTest::SetUp();
    StartLocal();
    Session.Caller().SetScreenLines(25);
  }
  std::string Show(std::string_view contents, bool pause_on = true) {
    dir.Write("FILE", contents);
    captured.local.clear();
    DisplayFile(dir / "FILE", pause_on);
    return Marked(captured.local);
  }
};

TEST_F(DisplayFileTest, AnsiCallersGetTheAnsVariantOthersTheAsc) {
  dir.Write("NEWS.ANS", "colour\r\n");
  dir.Write("NEWS.ASC", "plain\r\n");
  Session.AnsiColour = true;
  DisplayFile(dir / "NEWS", false);
  EXPECT_EQ(captured.local, "colour\r\n");
  captured.local.clear();
  Session.AnsiColour = false;
  DisplayFile(dir / "NEWS", false);
  EXPECT_EQ(captured.local, "plain\r\n");
}

TEST_F(DisplayFileTest, OnlyAnAnsVariantShowsNothingWithoutColour) {
  dir.Write("NEWS.ANS", "colour\r\n");
  DisplayFile(dir / "NEWS", false);
  EXPECT_EQ(captured.local, "");
  Session.AnsiColour = true;
  std::filesystem::remove(dir / "NEWS.ANS");
  dir.Write("NEWS.ASC", "plain\r\n");
  DisplayFile(dir / "NEWS", false);
  EXPECT_EQ(captured.local, "plain\r\n");
}

TEST_F(DisplayFileTest, ABaseNameThatIsAFileIsShownItself) {
  dir.Write("NEWS", "itself\r\n");
  dir.Write("NEWS.ANS", "colour\r\n");
  dir.Write("NEWS.ASC", "plain\r\n");
  Session.AnsiColour = true;
  DisplayFile(dir / "NEWS", false);
  EXPECT_EQ(captured.local, "itself\r\n");
}

TEST_F(DisplayFileTest, MissingFilesAndDirectoriesShowNothing) {
  DisplayFile(dir / "NONE", true);
  std::filesystem::create_directory(dir / "SUB");
  std::filesystem::create_directory(dir / "SUB2.ASC");
  DisplayFile(dir / "SUB", true);
  DisplayFile(dir / "SUB2", true);
  EXPECT_EQ(captured.local, "");
  EXPECT_FALSE(FileExists(dir / "SUB"));
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(FileExists(dir / "NEWS*"));
}

// Host paths are taken whole: a name past 79 characters is that name, not its first 79.
TEST_F(DisplayFileTest, FileExistsTakesTheWholeName) {
  std::string name = dir / "";
  name += std::string(79 - name.size(), 'n');
  dir.Write(name.substr(dir.prefix().size()), "cut");
  dir.Write(name.substr(dir.prefix().size()) + "tail", "whole");
  EXPECT_TRUE(FileExists(name + "tail"));
  EXPECT_FALSE(FileExists(name + "gone"));
  DisplayFile(name + "tail", false);
  EXPECT_EQ(captured.local, "whole\r\n");
}

TEST_F(DisplayFileTest, BytesAreSentAsStoredCodesIncluded) {
  Session.AnsiColour = true;
  const std::string art = "@USERNAME@ |04 @X1F " ESC "[1;31mred" ESC "[0m\tend\r\n";
  EXPECT_EQ(Show(art), art);
  EXPECT_EQ(Show("|\r\n@\r\n"), "|\r\n@\r\n");
  // Codes that straddle where the file's 128-byte buffer refills, in a line longer than it.
  for (std::size_t cut = 124; cut <= 129; ++cut) {
    std::string line =
        std::string(cut, 'x') + "|04@X1F@USERNAME@" ESC "[1;31m" + std::string(200, 'y');
    EXPECT_EQ(Show(line + "\r\n"), line + "\r\n") << cut;
  }
}

TEST_F(DisplayFileTest, LastLineWithoutLineEndStillGetsOne) {
  EXPECT_EQ(Show("one\r\ntwo"), "one\r\ntwo\r\n");
  EXPECT_EQ(Show(""), "");
}

TEST_F(DisplayFileTest, EndOfFileMarkEndsTheDisplay) {
  EXPECT_EQ(Show("abc\x1A"
                 "def\r\nghi\r\n"),
            "abc\r\n");
  EXPECT_EQ(Show("abc\r\n\x1A"
                 "def\r\n"),
            "abc\r\n");
  EXPECT_EQ(Show("\x1A"
                 "abc\r\n"),
            "");
}

TEST_F(DisplayFileTest, SixtyLinesPauseAfter24And48) {
  answers = {'Y', key::kEnter};
  EXPECT_EQ(Show(Lines(1, 60)),
            Lines(1, 24) + "<MORE><BACK>" + Lines(25, 48) + "<MORE><BACK>" + Lines(49, 60));
  EXPECT_TRUE(answers.empty());
}

TEST_F(DisplayFileTest, NoAfterTheFirstPageStopsWithALineEnd) {
  answers = {'n'};
  EXPECT_EQ(Show(Lines(1, 60)), Lines(1, 24) + "<MORE>\r\n");
}

TEST_F(DisplayFileTest, NoThrowsAwayWhatIsPendingOnBothSides) {
  StartRemote();
  line.bytes = {'N', 'x', 'y'};  // the answer, and keys typed after it
  std::string shown = Show(Lines(1, 30));
  EXPECT_EQ(shown, Lines(1, 24) + "<MORE>\r\n");
  EXPECT_EQ(Marked(captured.remote), shown);
  EXPECT_TRUE(line.bytes.empty());
  EXPECT_GE(line.discard_input, 1);
  EXPECT_GE(line.discard_output, 1);
}

TEST_F(DisplayFileTest, WithoutPauseAllSixtyLinesComeAtOnce) {
  EXPECT_EQ(Show(Lines(1, 60), false), Lines(1, 60));
}

TEST_F(DisplayFileTest, ScreenLinesZeroNeverPausesAndOnePausesEveryLine) {
  Session.Caller().SetScreenLines(0);
  EXPECT_EQ(Show(Lines(1, 300)), Lines(1, 300));
  Session.Caller().SetScreenLines(1);
  answers = {'y', 'y', 'y'};
  EXPECT_EQ(Show(Lines(1, 3)), Lines(1, 1) + "<MORE><BACK>" + Lines(2, 2) + "<MORE><BACK>" +
                                   Lines(3, 3) + "<MORE><BACK>");
}

struct CountCase {
  const char* file;
  const char* shown;  // with ScreenLines 3: a prompt after every second counted line
};

TEST_F(DisplayFileTest, EmptyLinesCountAsTheStepsDecide) {
  Session.Caller().SetScreenLines(3);
  const CountCase cases[] = {
      // An empty line after a line is passed on as its bytes, not counted.
      {"a\r\n\r\nb\r\nc\r\n", "a\r\n\r\nb\r\n<MORE><BACK>c\r\n"},
      // In a run of empty lines every second one counts.
      {"a\r\n\r\n\r\n\r\nb\r\n", "a\r\n\r\n\r\n<MORE><BACK>\r\nb\r\n"},
      {"\r\n\r\n\r\n\r\n\r\n", "\r\n\r\n\r\n\r\n<MORE><BACK>\r\n\r\n"},
      // A lone LF ends a line as CR LF does, and counts the same.
      {"a\nb\nc\nd\n", "a\r\nb\r\n<MORE><BACK>c\r\nd\r\n<MORE><BACK>"},
      {"a\n\nb\nc\n", "a\r\n\r\nb\r\n<MORE><BACK>c\r\n"},
      {"a\n\n\n\nb\n", "a\r\n\r\n\r\n<MORE><BACK>\r\nb\r\n"},
      {"a\r\nb\nc\r\nd\n", "a\r\nb\r\n<MORE><BACK>c\r\nd\r\n<MORE><BACK>"},
      // A CR without its LF: the skip runs to the next LF.
      {"a\rb\r\nc\r\nd\r\n", "a\r\nc\r\n<MORE><BACK>d\r\n"},
  };
  for (const CountCase& c : cases) {
    answers = {'y', 'y', 'y', 'y'};
    EXPECT_EQ(Show(c.file), c.shown) << c.file;
  }
}

TEST_F(DisplayFileTest, EnterLeavesTheTailOfThePromptVisible) {
  SetLocalWriter(LocalWrite);
  answers = {key::kEnter, key::kEnter};
  Session.Caller().SetScreenLines(2);
  dir.Write("FILE", "first\r\nshort\r\n");
  DisplayFile(dir / "FILE", true);
  auto row = [](int r) {
    std::string s;
    for (int c = 0; c < 20; ++c) s += static_cast<char>(bios::Screen().At(r, c).ch);
    return s;
  };
  EXPECT_EQ(row(0), "first               ");
  EXPECT_EQ(row(1), "short[Y/n] >        ");
  EXPECT_EQ(row(2), "More [Y/n] >        ");
}

// The carrier is tested before each run of a line's bytes: the display ends quietly at the
// first run after it went, the run under way finished whole.
TEST_F(DisplayFileTest, LostCarrierStopsQuietly) {
  StartRemote();
  static int room;
  room = 3;
  captured.carrier_now = [] { return captured.remote.size() < static_cast<size_t>(room); };
  dir.Write("FILE", "abcdef\r\nghi\r\n");
  DisplayFile(dir / "FILE", false);
  EXPECT_EQ(captured.remote, "abcdef\r\n");
  EXPECT_EQ(captured.local, "abcdef\r\n");
}

TEST_F(DisplayFileTest, AFileHeldExclusivelyIsTried101TimesThenSkipped) {
  dir.Write("FILE", "text\r\n");
  dos::File holder;
  ASSERT_EQ(holder.Open(dir / "FILE", dos::open_mode::kReadWrite | dos::open_mode::kDenyAll), 0);
  std::uint64_t before = dos::OpenAttempts();
  DisplayFile(dir / "FILE", false);
  EXPECT_EQ(dos::OpenAttempts() - before, 101u);
  EXPECT_EQ(captured.local, "");
}

TEST_F(DisplayFileTest, AFileOthersWriteIsStillShown) {
  dir.Write("FILE", "text\r\n");
  dos::File writer;
  ASSERT_EQ(writer.Open(dir / "FILE", dos::open_mode::kReadWrite | dos::open_mode::kDenyNone), 0);
  DisplayFile(dir / "FILE", false);
  EXPECT_EQ(captured.local, "text\r\n");
}

TEST_F(DisplayFileTest, ALongFileGoesThroughTheSmallBufferWhole) {
  std::string big;
  for (int i = 0; i < 2000; ++i)
    big += std::string(static_cast<std::size_t>(i % 97), 'a' + i % 26) + "\r\n";
  Session.Caller().SetScreenLines(0);
  EXPECT_EQ(Show(big), big);
}

// Lone LFs and CR LFs split across reads of the file, and an end-of-file mark far into it: the
// screen gets what a byte at a time would give, up to the mark.
TEST_F(DisplayFileTest, ALongFileWithLoneLineFeedsStopsAtAMarkFarIntoIt) {
  std::string file, shown;
  for (int i = 0; file.size() < 40000; ++i) {
    std::string text(static_cast<std::size_t>(i % 131), static_cast<char>('a' + i % 26));
    file += text + (i % 3 ? "\n" : "\r\n");
    shown += text + "\r\n";
  }
  file += "tail\x1A" + std::string(20000, 'z') + "\r\n";
  shown += "tail\r\n";
  Session.Caller().SetScreenLines(0);
  EXPECT_EQ(Show(file), shown);
}

// The idle time-out of key input shows the BBS's TIMEOUT screen before its last line.
TEST_F(DisplayFileTest, IdleTimeoutShowsTheTimeoutScreen) {
  Session.BbsConfig.SetTextFileDir(dir.prefix());
  Session.AnsiColour = true;
  dir.Write("TIMEOUT.ANS", ESC "[1;31mGoodbye, sleepy caller.\r\n");
  dir.Write("TIMEOUT.ASC", "plain goodbye\r\n");
  PipeCodesOn = false;
  int code = dos::RunProgram([] { GetKey(); });
  EXPECT_EQ(code, 0);
  const std::string expected_start = ESC "[1;31mGoodbye, sleepy caller.\r\n\r\n";
  std::size_t warning_end = captured.local.find(expected_start);
  ASSERT_NE(warning_end, std::string::npos) << captured.local;
  // 180 s after 9:05:07, give or take the half second the idle timer rounds.
  std::string last_line = captured.local.substr(warning_end + expected_start.size());
  const std::string head = ESC "[0;37mTORVeX: Inactivity occured at 9:08:0";
  EXPECT_EQ(last_line.substr(0, head.size()), head) << last_line;
  EXPECT_EQ(last_line.substr(head.size() + 1), " on Sunday January 5, 1997.") << last_line;
}

}  // namespace
}  // namespace torvex
