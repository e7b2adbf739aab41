// SPDX-License-Identifier: MIT
#include "app/lastcallers/lastcallers.h"

#include <sys/stat.h>

#include <string>

#include "kit/console/display_file.h"
#include "kit/console/keys.h"
#include "kit/console/status_bar.h"
#include "kit/output/colour_codes.h"
#include "kit/output/format.h"
#include "kit/output/macros.h"
#include "kit/output/output.h"
#include "kit/session/session.h"
#include "platform/dos/crt.h"
#include "platform/dos/datetime.h"
#include "platform/dos/process.h"

namespace torvex::lastcallers {

const char* const kListName = "LASTCALL.DAT";
const char* const kHeaderName = "LASTCALL";
const char* const kBanner = "^TORVeX Last Callers^ 1.0  -  who called this door before you";
const char* const kLeavePrompt = "|08[|07Press any key to leave|08]";

namespace {

constexpr std::uint8_t kNameWidth = 25;
constexpr std::uint8_t kLocationWidth = 24;

const char kTitle[] = "|15The last |1410|15 callers of this door";
const char kColumns[] =
    "|03 #  Name                      Location                 Date       Time  Node";
const char kRule[] =
    "|01-------------------------------------------------------------------------------";
// Macros from the drop file, coloured with pipe codes: an @X code in front of a macro would
// stop the expansion at its own "@".
const char kFooter[] = "|07You are |11@USERNAME@|07 of |11@LOCATION@|07, on @DATE@ at @TIME@.";

// Text from a caller (a name, a location) shown as it is: no colour codes, pipe codes or
// macros of theirs reach the other callers' screens.
void PrintPlain(std::string_view text) {
  bool pipes = PipeCodesOn, macros = MacrosOn, colours = ColourCodesOn;
  PipeCodesOn = MacrosOn = ColourCodesOn = false;
  PrintText(text);
  PipeCodesOn = pipes;
  MacrosOn = macros;
  ColourCodesOn = colours;
}

// The end of a list the door cannot open or create.
[[noreturn]] void FatalDiskError() {
  dos::WriteStandardOutput("Fatal disk I/O error!\r\n");
  dos::Halt(99);
}

bool Exists(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0;
}

// Counts the lines of a page and asks for more when the caller's screen is full.
class Pager {
 public:
  Pager() {
    // ScreenLines 0 gives 65535: the prompt never comes, as in file display.
    per_page_ = static_cast<std::uint16_t>(Session.Caller().ScreenLines() - 1);
  }
  // Before a line: false when the caller has seen enough.
  bool Room() {
    if (lines_ < per_page_) return true;
    lines_ = 0;
    return MorePrompt();
  }
  void Line() { ++lines_; }

 private:
  std::uint16_t per_page_;
  std::uint16_t lines_ = 0;
};

void ShowEntry(std::size_t number, const CallEntry& e) {
  SetColour(3);
  PrintText(NumToStr(static_cast<std::int32_t>(number), 2).view());
  PrintText("  ");
  SetColour(11);
  PrintPlain(PadStr(LeftStr(e.name, kNameWidth), kNameWidth, ' ').view());
  PrintText(" ");
  SetColour(3);
  PrintPlain(PadStr(LeftStr(e.location, kLocationWidth), kLocationWidth, ' ').view());
  PrintText(" ");
  SetColour(7);
  PrintPlain(PadStr(LeftStr(e.date, 10), 10, ' ').view());
  PrintText(" ");
  PrintPlain(PadStr(LeftStr(e.time, 5), 5, ' ').view());
  SetColour(13);
  PrintLine(NumToStr(e.node, 5).view());
}

}  // namespace

CallEntry ThisCall() {
  CallEntry e;
  dos::DosDate d = dos::GetDate();
  dos::DosTime t = dos::GetTime();
  e.date = std::to_string(d.year) + "-" + ZeroPad2(d.month).str() + "-" + ZeroPad2(d.day).str();
  e.time = ZeroPad2(t.hour).str() + ":" + ZeroPad2(t.minute).str();
  e.node = Session.FileNode;
  e.name = Session.Caller().UserName().str();
  if (e.name.empty()) e.name = "Sysop";
  e.location = Session.Caller().Location().str();
  return e;
}

CallList AddThisCaller() {
  CallList list;
  bool opened = false;
  ListStatus read = ReadList(kListName, list, &opened);
  // A list that opens but cannot be read is a run-time error: replacing it would lose it.
  if (read != 0 && opened) dos::RunError(static_cast<std::uint8_t>(read));
  // Only a missing list is made afresh; one that is there but cannot be opened is left alone.
  if (read != 0 && read != 2) FatalDiskError();
  if (ListStatus st = AddCall(kListName, ThisCall(), list)) {
    if (!Exists(kListName)) FatalDiskError();
    dos::RunError(static_cast<std::uint8_t>(st));
  }
  return list;
}

void ShowHeader() {
  std::string base = kHeaderName;
  bool header = (Session.AnsiColour && FileExists(base + ".ANS")) || FileExists(base + ".ASC");
  if (header) {
    DisplayFile(base, false);
  } else {
    PrintLine(kTitle);
  }
}

bool ShowList(const CallList& list) {
  Pager pager;
  const char* const top[] = {kColumns, kRule};
  for (const char* line : top) {
    if (!pager.Room()) return false;
    PrintLine(line);
    pager.Line();
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!pager.Room()) return false;
    ShowEntry(i + 1, list[i]);
    pager.Line();
  }
  const char* const bottom[] = {kRule, kFooter};
  for (const char* line : bottom) {
    if (!pager.Room()) return false;
    PrintLine(line);
    pager.Line();
  }
  return true;
}

void RunLastCallers() {
  AboutText = kBanner;
  // The bar takes the top two rows; the door's window starts below it.
  ShowStatusPage(9);
  // The sysop's own screen always shows colour; a caller has it when the BBS says so.
  if (Session.LocalMode) Session.AnsiColour = true;
  ClearScreen();
  CallList list = AddThisCaller();
  ShowHeader();
  ShowList(list);
  PrintText(kLeavePrompt);
  GetKey();
  NewLine();
  dos::Halt(0);
}

}  // namespace torvex::lastcallers
