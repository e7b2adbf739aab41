// SPDX-License-Identifier: MIT
// The sysop's status bar. It is drawn straight onto the local screen with the window writer,
// never through the output pipeline or the ANSI interpreter, so the caller never sees it.
#include "kit/console/status_bar.h"

#include <string_view>

#include "kit/console/keys.h"
#include "kit/output/format.h"
#include "kit/output/local_screen.h"
#include "kit/session/session.h"
#include "platform/dos/crt.h"

namespace torvex {

// Draws the sysop's bar on the top two rows of the local screen and keeps the door's text in a
// window below it. A page function builds two caret-marked rows from the session's caller record,
// and ShowBarLines writes them and moves the window down if the bar was hidden. Marks that blink
// are laid over the finished rows by ShowBarField. Each drawing notes the cursor and attribute in
// one shared slot and puts them back at its end, so one save must be restored before the next
// begins.
bool BarVisible = false;
std::uint8_t BarPage = 0;
std::uint8_t BarTextColour = 0;
std::uint8_t BarHighlightColour = 4;
std::uint8_t BarBackColour = 15;
Text AboutText;
bool MonoDisplay = false;

namespace {

namespace crt = torvex::dos;

constexpr char kDiamond = 0x04;
constexpr char kHorizontalLine = static_cast<char>(0xC4);
// Bit 7 asks for blinking; the low four bits are the colour.
constexpr std::uint8_t kBlinkingLightGreen = 0x8A;
constexpr std::uint8_t kBlinkingLightRed = 0x8C;

// The -D switch decides how the bar reaches the video memory, as for the door's own text.
void SyncWriteMode() {
  // Copied at the start of each drawing, so a change of the session's setting takes effect with
  // the next one.
  crt::DirectVideo = Session.DirectScreenWrites;
}

// Every kit text has an even number of carets per line, so the state is never reset.
bool caret_highlighted = false;

struct ScreenState {
  // The position counts from the corner of the current window, not of the screen, so moving the
  // window means correcting y.
  int x = 1, y = 1;
  std::uint8_t attr = 0x07;
};
ScreenState saved;

// Each "^" flips between plain and highlighted text and is not shown.
void WriteCaretText(std::string_view text) {
  // The flag carries over from one row to the next, while ShowBarLines sets the plain colour just
  // once. A row with an odd number of carets would therefore swap the colours of the row after it.
  for (char c : text) {
    if (c == '^') {
      caret_highlighted = !caret_highlighted;
      crt::TextColor(caret_highlighted ? BarHighlightColour : BarTextColour);
    } else {
      crt::WriteChar(static_cast<std::uint8_t>(c));
    }
  }
  // Fills the rest of the row with the bar's background and removes what a longer row left there.
  crt::ClrEol();
}

Text Num(std::int32_t value, int width) {
  return NumToStr(value, width);
}

// The credits of the about line: 42 printed characters with one highlighted name.
constexpr std::string_view kCredits = "1996-2026 ^Torvald Vex^ * doors that stay up";

// Prints 77 columns: 31 up to the credits, 42 of credits and 4 behind them. Its eight carets leave
// the highlight off.
Text AboutLine() {
  Text t(" ");
  t.append(2, kHorizontalLine);
  t += "^[^ Using ^TORVeX^ Version 2.67 ";
  t += kCredits;
  t += " ^]^";
  t.append(2, kHorizontalLine);
  return t;
}

void ShowPage1() {
  const DropFileRecord& d = Session.Caller();
  // PadStr gives the texts fixed widths, which keeps the brackets in place: 7 + 30 + 2 + 30
  // columns, then "]  Vip [" brings the blank to column 78.
  Text row1 = Text(" User [^") + PadStr(d.UserName(), 30, ' ') + "^][^" +
              PadStr(d.Location(), 30, ' ') + "^]  Vip [ ]";
  Text row2 = Text(" Comment [^") + PadStr(d.SysopComment(), 45, ' ') + "^]  Help F5-F8   Chat [ ]";
  ShowBarLines(row1, row2);
  // Column 78 is the blank between the brackets of "Vip [ ]" and "Chat [ ]".
  if (d.VipFlag()) ShowBarField(kBlinkingLightGreen, BarBackColour, 78, 1, {&kDiamond, 1});
  if (d.ChatFlag()) ShowBarField(kBlinkingLightRed, BarBackColour, 78, 2, {&kDiamond, 1});
}

void ShowPage2() {
  const DropFileRecord& d = Session.Caller();
  // The level starts at column 7, behind " LvL [", and the minutes stand at the same column in row
  // 2. The hot keys rewrite these fields by column, so a changed label here needs the same change
  // there.
  Text row1 = Text(" LvL [^") + Num(d.SecurityLevel(), 3) + "^] UL(#/Mb) [^" +
              Num(d.UploadCount(), 5) + "^/^" + Num(d.BytesUploaded() / 1000000, 5) +
              "^] Posted  [^" + Num(d.MessagesPosted(), 5) + "^] Calls [^" + Num(d.CallCount(), 5) +
              "^]";
  Text row2 = Text(" Min [^") + Num(MinutesLeft(), 3) + "^] DL(#/Mb) [^" +
              Num(d.DownloadCount(), 5) + "^/^" + Num(d.BytesDownloaded() / 1000000, 5) +
              "^] Recived [^" + Num(d.MessagesReceived(), 5) + "^] Kill User [ ]";
  ShowBarLines(row1, row2);
  // Column 62 is the blank between the brackets of "Kill User [ ]", as long as the numbers before
  // it keep to their widths.
  if (d.KillUserFlag()) ShowBarField(kBlinkingLightRed, BarBackColour, 62, 2, {&kDiamond, 1});
}

void ShowPage3() {
  const DropFileRecord& d = Session.Caller();
  // Eleven columns hold every 32-bit value, down to -2147483648.
  Text row1 = Text(" UL Week [^") + Num(d.BytesUploadedWeek(), 11) + "^]      UL Month [^" +
              Num(d.BytesUploadedMonth(), 11) + "^]      Byte Cred [^" + Num(d.ByteCredit(), 11) +
              "^]";
  Text row2 = Text(" DL Week [^") + Num(d.BytesDownloadedWeek(), 11) + "^]      DL Month [^" +
              Num(d.BytesDownloadedMonth(), 11) + "^]      File Cred [^" + Num(d.FileCredit(), 11) +
              "^]";
  ShowBarLines(row1, row2);
}

void ShowPage4() {
  const DropFileRecord& d = Session.Caller();
  Text row1 = Text(" Baud rate  [^") + Num(d.BaudRate(), 5) + "^] Top UL CPS [^" +
              Num(d.TopUploadCps(), 4) + "^] Lastdate [^" + d.LastCallDate() + "^] First date [^" +
              d.FirstCallDate() + "^]";
  Text row2 = Text(" Lock rate [^") + Num(d.LockedRate(), 6) + "^] Top DL CPS [^" +
              Num(d.TopDownloadCps(), 4) + "^] Lasttime [^" + d.LastCallTime() +
              "^] Birthdate  [^" + d.BirthDate() + "^]";
  ShowBarLines(row1, row2);
}

void ShowPage6() {
  // 0x18 to 0x1B are the up, down, right and left arrows of the PC character set.
  Text row1 = Text(" Shift: [^") + "\x18" + "^] Inc Time 1 Min    [^" + "\x1A" +
              "^] Inc Time 5 Min    To Inc Acx 5 [^Page Up^]";
  Text row2 = Text("        [^") + "\x19" + "^] Dec Time 1 Min    [^" + "\x1B" +
              "^] Dec Time 5 Min    To Dec Acx 5 [^Page Down^]";
  ShowBarLines(row1, row2);
}

}  // namespace

void ShowStatusPage(std::uint8_t page) {
  // BarPage keeps its value when the bar is hidden, so BarVisible must be tested along with it.
  if (page == 10) {
    HideBar();
    return;
  }
  if (page < 1 || page > 9) return;
  // The redraw after a change of line mode and the hot keys' field updates go by this number.
  BarPage = page;
  switch (page) {
    case 1:
      ShowPage1();
      break;
    case 2:
      ShowPage2();
      break;
    case 3:
      ShowPage3();
      break;
    case 4:
      ShowPage4();
      break;
    case 5:
      ShowBarLines(
          " Alt: [^C^]hat    Send [^G^]arbage    [^H^]ang Up    [^Q^]uit Door    Clean [^S^]creen",
          "      [^T^]ype File    [^Z^]end File  [^J^]ump 2 Dos [^L^]ockout");
      break;
    case 6:
      ShowPage6();
      break;
    case 7:
      ShowBarLines(
          " Shift: [^Insert^] Toggle Vip  User    [^Home^] Will Send Bell To Wpke User Up ;)",
          "        [^Delete^] Toggle Kill User    [^End^]  Toggle 25/43/50 Screen Lines Mode");
      break;
    case 8:
      ShowBarLines(
          " [^F1^]..[^F4^] Information  [^F5^] Help: Alt Keys  [^F6^] Help: Arrow/PgUp/PgDn Keys",
          " [^F7^] Help: Ins/Home/Del/End Keys  [^F9^] About Door  [^F10^] Removes The Bar");
      break;
    case 9:
      // The temporary text of AboutLine lives until the call returns, so the view passed on stays
      // valid.
      ShowBarLines(AboutText, AboutLine());
      break;
  }
}

void ShowBarLines(std::string_view line1, std::string_view line2) {
  SyncWriteMode();
  SaveScreenState();
  HideCursor();
  crt::TextColor(BarTextColour);
  crt::TextBackground(BarBackColour);
  SetCursorPos(1, 1);
  WriteCaretText(line1);
  SetCursorPos(1, 2);
  WriteCaretText(line2);
  // Done just when the bar appears; on a mere change of page it would move the cursor up two rows
  // each time. Screen row 10 becomes row 8 of a window that starts at row 3. The bottom is kept,
  // as the screen may have more than 25 lines.
  if (!BarVisible) {
    crt::Window(1, 3, 80, crt::CurrentWindow().bottom);
    saved.y -= 2;  // the same screen row in the window that now starts two rows lower
  }
  BarVisible = true;
  RestoreScreenState();
  RestoreCursorShape();
}

void HideBar() {
  if (!BarVisible) return;
  SyncWriteMode();
  SaveScreenState();
  HideCursor();
  // The window is widened first, because GotoXY counts from its corner and could not reach the
  // bar's rows before. No colour is set, so the rows are cleared in the door's current attribute.
  crt::Window(1, 1, 80, crt::CurrentWindow().bottom);
  crt::GotoXY(1, 1);
  crt::ClrEol();
  crt::GotoXY(1, 2);
  crt::ClrEol();
  // The reverse of the step in ShowBarLines: window row 8 is screen row 10 again.
  saved.y += 2;
  BarVisible = false;
  RestoreScreenState();
  RestoreCursorShape();
}

void ShowBarField(std::uint8_t foreground, std::uint8_t background, std::uint8_t column,
                  std::uint8_t row, std::string_view text) {
  // BarVisible is not checked here, so callers test it first. Carets get no special treatment, and
  // the text is not cut at column 80.
  if ((row != 1 && row != 2) || column < 1 || column > 80) return;
  // On background 7 the text becomes black; on others it becomes normal or bright on black, and
  // blinking is kept. Blinking light green on 15 (0x8A) turns into 0x8F on 0.
  if (MonoDisplay) {
    if (background == 7) {
      foreground = foreground > 0x80 ? 0x80 : 0x00;
    } else {
      background = 0;
      if (foreground <= 0x06)
        foreground = 0x07;
      else if (foreground >= 0x08 && foreground <= 0x0E)
        foreground = 0x0F;
      else if (foreground >= 0x80 && foreground <= 0x86)
        foreground = 0x87;
      else if (foreground >= 0x88 && foreground <= 0x8E)
        foreground = 0x8F;
    }
  }
  SyncWriteMode();
  SaveScreenState();
  HideCursor();
  crt::TextColor(foreground);
  crt::TextBackground(background);
  SetCursorPos(column, row);
  crt::WriteText(text);
  RestoreScreenState();
  RestoreCursorShape();
}

void SaveScreenState() {
  // There is one slot, and a second save overwrites the first.
  saved.x = crt::WhereX();
  saved.y = crt::WhereY();
  saved.attr = crt::TextAttr;
}

void RestoreScreenState() {
  crt::GotoXY(saved.x, saved.y);
  crt::TextAttr = saved.attr;
}

Text PadStr(std::string_view text, std::uint8_t width, char fill) {
  Text out;
  out.append(width, fill);
  // "Ann" in width 5 with "." gives "Ann..".
  std::size_t n = std::min<std::size_t>(text.size(), width);
  for (std::size_t i = 0; i < n; ++i) out[i] = text[i];
  return out;
}

Text CenterStr(std::string_view text, std::uint8_t width, char fill) {
  Text out;
  out.append(width, fill);
  if (text.size() < width) {
    // An odd remainder goes behind the text: 3 characters in width 6 get one fill before and two
    // behind.
    std::size_t at = (width - text.size()) / 2;
    for (std::size_t i = 0; i < text.size(); ++i) out[at + i] = text[i];
  } else {
    // "abcdef" in width 4 starts at 1 and gives "bcde"; a text of exactly the width starts at 0.
    std::size_t from = (text.size() - width) / 2;
    for (std::size_t i = 0; i < width; ++i) out[i] = text[from + i];
  }
  return out;
}

void ResetStatusBar() {
  // Resets the variables alone; the screen and its window stay as they are.
  BarVisible = false;
  BarPage = 0;
  BarTextColour = 0;
  BarHighlightColour = 4;
  BarBackColour = 15;
  AboutText.clear();
  MonoDisplay = false;
  caret_highlighted = false;
  saved = ScreenState{};
}

}  // namespace torvex
