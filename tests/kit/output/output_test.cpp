// SPDX-License-Identifier: MIT
#include "kit/output/output.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/output/local_screen.h"
#include "output_fixture.h"
#include "platform/dos/crt.h"
#include "support/screen_golden.h"

#define ESC "\x1B"

namespace torvex {
namespace {

using testing::captured;

constexpr char kNoCarrierShown[] = "No carrier..., Exiting with error level 99.";
constexpr char kNoCarrierEcho[] = "No carrier..., Exiting with error level 99.\n";

using PipelineTest = testing::OutputTest;

TEST_F(PipelineTest, EmptyLineSendsCrLfToBothSides) {
  StartRemote();
  PrintLine("");
  EXPECT_EQ(captured.local, "\r\n");
  EXPECT_EQ(captured.remote, "\r\n");
}

TEST_F(PipelineTest, BothSidesGetTheSameExpandedBytesInOrder) {
  StartRemote();
  Session.AnsiColour = true;
  PrintText("@X03cyan|15white");
  NewLine();
  const std::string expected = ESC "[0m" ESC "[0;36mcyan" ESC "[0;1;37mwhite\r\n";
  EXPECT_EQ(captured.local, expected);
  EXPECT_EQ(captured.remote, expected);
}

TEST_F(PipelineTest, LocalSessionSendsNothingAndTestsNoCarrier) {
  StartLocal();
  captured.port_open = true;  // even a port that reports no carrier is not asked
  PrintLine("hello");
  EXPECT_EQ(captured.local, "hello\r\n");
  EXPECT_EQ(captured.remote, "");
  EXPECT_EQ(captured.carrier_queries, 0);
}

TEST_F(PipelineTest, BeforeStartUpNoPortIsAskedForItsCarrier) {
  // Load-time state: CarrierCheck true, local mode, no port open.
  PrintLine("Run-time error");
  EXPECT_EQ(captured.local, "Run-time error\r\n");
  EXPECT_EQ(captured.carrier_queries, 0);
}

TEST_F(PipelineTest, LostCarrierEndsWithCode99BeforeAnythingIsShown) {
  StartRemote();
  captured.carrier = false;
  static bool exit_handler_ran;
  exit_handler_ran = false;
  int code = dos::RunProgram([] {
    dos::ExitProc = [] { exit_handler_ran = true; };
    PrintLine("@X03secret");
  });
  EXPECT_EQ(code, 99);
  EXPECT_TRUE(exit_handler_ran);
  EXPECT_EQ(testing::RowText(1), kNoCarrierShown);
  EXPECT_EQ(captured.local, "");
  EXPECT_EQ(captured.remote, "");
}

// The message is the door's standard output, not pipeline output: it reaches the screen
// through the window writer, whose line feed scrolls in a row of the current attribute where
// the interpreter's would clear its background.
TEST_F(PipelineTest, NoCarrierIsStandardOutputNotPipelineOutput) {
  SetLocalWriter(LocalWrite);
  dos::TextAttr = 0x1E;
  dos::GotoXY(1, 25);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(dos::RunProgram([] { NoCarrierExit(); }), 99);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), kNoCarrierEcho);
  EXPECT_EQ(testing::RowText(24), kNoCarrierShown);
  EXPECT_EQ(testing::RowAttrs(25), "1E:80");
  EXPECT_EQ(captured.remote, "");
}

TEST_F(PipelineTest, PipeCodesComeBeforeColourCodes) {
  StartRemote();
  Session.AnsiColour = true;
  // A pipe code's colour string may hold an @X code, which the later step still turns into
  // colour; an @X code's colour string is past the pipe step and keeps its "|".
  Session.BbsConfig.SetPromptColours(1, "@X04");
  Session.BbsConfig.SetPromptColours(2, "|04");
  PrintText("|51a@X92b");
  EXPECT_EQ(captured.local, ESC "[0m" ESC "[0;31ma|04b");
}

TEST_F(PipelineTest, EachStepCanBeSwitchedOff) {
  StartLocal();
  Session.AnsiColour = true;
  PipeCodesOn = false;
  PrintText("|04@X04");
  EXPECT_EQ(captured.local, "|04" ESC "[0m" ESC "[0;31m");
  captured.local.clear();
  PipeCodesOn = true;
  ColourCodesOn = false;
  PrintText("|04@X04");
  EXPECT_EQ(captured.local, ESC "[0;31m@X04");
}

TEST_F(PipelineTest, LineEndIsCutAt255) {
  StartRemote();
  struct {
    std::size_t length;
    const char* end;
  } rows[] = {{253, "\r\n"}, {254, "\r"}, {255, ""}, {300, ""}};
  for (const auto& r : rows) {
    captured = {};
    StartRemote();
    std::string text(r.length, 'x');
    PrintLine(text);
    const std::string expected = std::string(std::min<std::size_t>(r.length, 255), 'x') + r.end;
    EXPECT_EQ(captured.local, expected) << r.length;
    EXPECT_EQ(captured.remote, expected) << r.length;
  }
}

TEST_F(PipelineTest, TextIsCutAt255BeforeExpansion) {
  StartLocal();
  Session.AnsiColour = true;
  // The copy keeps "|0" of the code at bytes 255..257, which is no code any more.
  PrintText(std::string(253, 'x') + "|07");
  EXPECT_EQ(captured.local, std::string(253, 'x') + "|0");
}

TEST_F(PipelineTest, QuietModeRemovesBellsOnBothSides) {
  StartRemote();
  Session.QuietMode = true;
  PrintText("abcd\a");
  EXPECT_EQ(captured.local, "abcd");
  EXPECT_EQ(captured.remote, "abcd");
  captured.local.clear();
  captured.remote.clear();
  PrintLine("\a\aa\a\ab\a");
  EXPECT_EQ(captured.local, "ab\r\n");
  EXPECT_EQ(captured.remote, "ab\r\n");
}

TEST_F(PipelineTest, BellsStayWithoutQuietMode) {
  StartRemote();
  PrintText("abcd\a");
  EXPECT_EQ(captured.local, "abcd\a");
  EXPECT_EQ(captured.remote, "abcd\a");
}

TEST_F(PipelineTest, EchoLocalRemovesBellsFromTheGivenText) {
  Session.QuietMode = true;
  Text t("a\ab\a");
  EchoLocal(t);
  EXPECT_EQ(t.str(), "ab");
  EXPECT_EQ(captured.local, "ab");
  EXPECT_EQ(captured.remote, "");
}

TEST_F(PipelineTest, SetColourIsSilentWithoutAnsiColour) {
  StartRemote();
  Session.AnsiColour = false;
  SetColour(7);
  SetColour(132);
  EXPECT_EQ(captured.local, "");
  EXPECT_EQ(captured.remote, "");
  // The cursor and screen sequences go out whatever AnsiColour says.
  ClearScreen();
  SaveCursor();
  RestoreCursor();
  EXPECT_EQ(captured.local, ESC "[2J" ESC "[H" ESC "[s" ESC "[u");
  EXPECT_EQ(captured.remote, captured.local);
}

TEST_F(PipelineTest, SetColourSendsTheAttributeSequence) {
  StartRemote();
  Session.AnsiColour = true;
  SetColour(7);
  SetColour(9);
  SetColour(132);
  EXPECT_EQ(captured.local, ESC "[0;37m" ESC "[0;1;34m" ESC "[5;31m");
  EXPECT_EQ(captured.remote, captured.local);
}

TEST_F(PipelineTest, SendRemoteCharWaitsForRoomThroughTheEventLoop) {
  StartRemote();
  captured.busy_polls = 3;
  const auto passes = host::Loop().passes();
  SendRemoteChar('Z');
  EXPECT_EQ(captured.remote, "Z");
  EXPECT_EQ(host::Loop().passes() - passes, 3u);
  EXPECT_EQ(captured.room_queries, 4);
}

}  // namespace
}  // namespace torvex
