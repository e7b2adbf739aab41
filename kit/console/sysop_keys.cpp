// SPDX-License-Identifier: MIT
// The sysop's hot keys at the local console. Only keys from the local keyboard come here.
#include "kit/console/sysop_keys.h"

#include <string>
#include <vector>

#include "kit/comm/port_interface.h"
#include "kit/comm/port_ops.h"
#include "kit/comm/timers.h"
#include "kit/console/display_file.h"
#include "kit/console/screen_lines.h"
#include "kit/console/status_bar.h"
#include "kit/exec/shell.h"
#include "kit/output/colour_codes.h"
#include "kit/output/format.h"
#include "kit/output/local_screen.h"
#include "kit/output/output.h"
#include "kit/session/session.h"
#include "platform/bios/keyboard.h"
#include "platform/bios/speaker.h"
#include "platform/bios/ticks.h"
#include "platform/dos/crt.h"
#include "platform/dos/process.h"

namespace torvex {
namespace {

namespace crt = torvex::dos;

// Carries out the sysop's hot keys. HandleSysopKey picks the action: function keys choose the
// bar's page, Shift with an editing key changes the caller's marks, level or time, and Alt keys
// talk to the caller, run a shell or end the session. It returns true for a key it used up and
// false for one that is ordinary input. Changes go into the session first, and the bar's field is
// then rewritten if its page is on view. Throw-out, hang-up and lockout do not return.
constexpr char kDiamond = 0x04;
constexpr std::uint8_t kBlinkingLightGreen = 0x8A;
constexpr std::uint8_t kBlinkingLightRed = 0x8C;
constexpr std::int16_t kMaxTimeLimit = 999;
constexpr std::uint16_t kMaxSecurityLevel = 255;
constexpr std::uint16_t kThrowOutExitCode = 1;

constexpr std::string_view kTypeFileTitle = "[ ^Enter path + filename to display or Esc to quit^ ]";
constexpr char kHorizontalLine = static_cast<char>(0xC4);
constexpr char kSmallDot = static_cast<char>(0xFA);
constexpr std::size_t kTypeFileNameMax = 76;

// Turbo Pascal's generator: Random(n) from a seed that starts at 0 and is never randomised.
std::uint32_t rand_seed = 0;

// Reads the shift state at the moment the key is handled, since the key codes compared below do
// not tell Shift apart.
bool ShiftHeld() {
  return (bios::ShiftFlags() & (bios::shift::kRightShift | bios::shift::kLeftShift)) != 0;
}

bool OnBarPage(std::uint8_t page) {
  // Both tests are needed: BarPage still names the last page after the bar was hidden.
  return BarVisible && BarPage == page;
}

Text BaseName(std::string_view name) {
  // Nothing is put between the two, so the configured directory has to end in its separator.
  return Session.BbsConfig.TextFileDir() + name;
}

void LevelRefresh() {
  // Column 7 follows " LvL [" in the first row of page 2; TimeRefresh uses the same column behind
  // " Min [" in the second.
  if (OnBarPage(2))
    ShowBarField(BarHighlightColour, BarBackColour, 7, 1,
                 NumToStr(Session.Caller().SecurityLevel(), 3));
}

void TimeRefresh() {
  if (OnBarPage(2))
    ShowBarField(BarHighlightColour, BarBackColour, 7, 2, NumToStr(MinutesLeft(), 3));
}

void ChangeTimeLimit(int delta) {
  // Worked out as int and held to 0..999 before it is narrowed to 16 bits: 997 + 5 gives 999, and
  // 3 - 5 gives 0.
  int limit = Session.TimeLimit + delta;
  if (limit > kMaxTimeLimit) limit = kMaxTimeLimit;
  if (limit < 0) limit = 0;
  Session.TimeLimit = static_cast<std::int16_t>(limit);
  TimeRefresh();
  Beep();
}

void ChangeSecurityLevel(int delta) {
  // Unsigned 16-bit arithmetic: going below 0 wraps far above 255.
  auto level = static_cast<std::uint16_t>(Session.Caller().SecurityLevel() + delta);
  // The sign of delta tells which end was passed: 253 + 5 = 258 becomes 255, while 3 - 5 wraps to
  // 65534 and becomes 0.
  if (level > kMaxSecurityLevel) level = delta > 0 ? kMaxSecurityLevel : 0;
  Session.Caller().SetSecurityLevel(level);
  LevelRefresh();
  Beep();
}

void ToggleVip() {
  DropFileRecord& d = Session.Caller();
  d.SetVipFlag(!d.VipFlag());
  if (OnBarPage(1)) {
    if (d.VipFlag())
      ShowBarField(kBlinkingLightGreen, BarBackColour, 78, 1, {&kDiamond, 1});
    else
      ShowBarField(BarTextColour, BarBackColour, 78, 1, " ");
  }
  Beep();
}

// One step of 1 Hz a millisecond, both ends included: up when the mark is cleared, down when it
// is set.
void Sweep(bool setting) {
  std::vector<bios::Tone> tones;
  // 0 to 2000 inclusive makes 2001 tones, about two seconds of sound.
  tones.reserve(2001);
  for (int i = 0; i <= 2000; ++i) tones.push_back({setting ? 4000 - i : 2000 + i, 1});
  bios::PlayTones(tones);
}

void ToggleKillUser() {
  DropFileRecord& d = Session.Caller();
  bool setting = !d.KillUserFlag();
  d.SetKillUserFlag(setting);
  // The direction of the sweep tells the sysop the new state even when page 2 is not on view.
  Sweep(setting);
  if (OnBarPage(2)) {
    if (setting)
      ShowBarField(kBlinkingLightRed, BarBackColour, 62, 2, {&kDiamond, 1});
    else
      ShowBarField(BarTextColour, BarBackColour, 62, 2, " ");
  }
}

void Chat() {
  DisplayFile(BaseName("CHATSTART"), false);
  KeyCode k;
  // Both sides type into the same loop, and Esc from either ends it. LastKeyRemote tells whose key
  // it was and so picks the colour.
  do {
    k = GetKey();
    if (k == key::kBackspace)
      PrintText("\x1b[1D ");
    else if (k == key::kEnter)
      NewLine();
    Text echo =
        LastKeyRemote ? Session.BbsConfig.UserChatColour() : Session.BbsConfig.SysopChatColour();
    // The key itself is echoed after the colour. For a backspace this completes the erasing: the
    // text above moved left and wrote a blank, and the echoed 0x08 moves back onto it.
    echo += static_cast<char>(k);
    PrintText(echo);
  } while (k != key::kEsc);
  DisplayFile(BaseName("CHATEND"), false);
}

[[noreturn]] void ThrowOut() {
  SetColours(15, 0);
  ClearScreen();
  PrintLine("\a");
  PrintLine("The Sysop is throwing you out of the door!");
  PrintLine(Text("Standby as control returns to ") + Session.BbsConfig.BbsName().view());
  // Five steps of 200 ms, so the countdown lasts about a second.
  for (int n = 5; n >= 1; --n) {
    PrintText(std::to_string(n) + " ");
    DelayMs(200);
  }
  PrintText("Poff!");
  dos::Halt(kThrowOutExitCode);
}

void SendGarbage() {
  // 8 to 22 characters, each from 33 to 254, which leaves out control characters and the blank.
  std::uint32_t n = 8 + GarbageRandom(15);
  for (std::uint32_t i = 0; i < n; ++i) {
    char c = static_cast<char>(33 + GarbageRandom(222));
    PrintText(std::string_view(&c, 1));
  }
}

// How long the caller's queued output (the shell's notice at least) may take to go out before
// the shell starts; about a second.
constexpr std::int32_t kShellNoticeDrainTicks = 18;

void DosShell() {
  PrintText("SysOp has left the building...");
  // Sent before the port is handed over, so that the caller is told while the shell runs.
  if (!Session.LocalMode && SessionComPort != nullptr && CarrierPresent(SessionComPort))
    WaitSendDrained(SessionComPort, kShellNoticeDrainTicks);
  // The environment must be ready before RunShell, as a child takes it over when it starts.
  SetChildEnv(kShellPrompt);
  SetChildEnv(kShellPs1);
  ShowBeforeShell(kShellHint);  // a shell's own start-up files may set its prompt
  RunShell();
  PurgeBuffers();
  PrintText("Thnx for waiting.");
}

[[noreturn]] void Lockout() {
  // Set first, because nothing behind HangUpAndExit is run.
  Session.Caller().SetSecurityLevel(0);
  DisplayFile(BaseName("LOCKOUT"), false);
  HangUpAndExit();
}

// The keystroke itself, scan code and ASCII, as the BIOS gives it; the event loop runs (and the
// process sleeps) until the sysop presses something.
std::uint16_t WaitLocalKeystroke() {
  while (!bios::KeystrokeAvailable()) bios::ReleaseTimeSlice();
  return bios::ReadKeystroke();
}

}  // namespace

bool HandleSysopKey(KeyCode& key) {
  if (key >= key::kF1 && key <= key::kF10) {
    // The ten codes are consecutive: F1 to F9 give pages 1 to 9, and F10 gives 10, which hides the
    // bar. Shift is not looked at yet, so it makes no difference here.
    ShowStatusPage(static_cast<std::uint8_t>(key - key::kF1 + 1));
    return true;
  }
  if (ShiftHeld()) {
    switch (key) {
      case key::kIns:
        ToggleVip();
        return true;
      case key::kDel:
        ToggleKillUser();
        return true;
      case key::kHome:
        PrintText("\a");
        return true;
      case key::kEnd:
        ToggleScreenLines();
        return true;
      case key::kPgUp:
        ChangeSecurityLevel(5);
        return true;
      case key::kPgDn:
        ChangeSecurityLevel(-5);
        return true;
      case key::kUp:
        ChangeTimeLimit(1);
        return true;
      case key::kDown:
        ChangeTimeLimit(-1);
        return true;
      case key::kRight:
        ChangeTimeLimit(5);
        return true;
      case key::kLeft:
        ChangeTimeLimit(-5);
        return true;
      default:
        // A key with no Shift meaning goes on to the Alt keys below.
        break;
    }
  }
  switch (key) {
    case key::kAltC:
      Chat();
      return true;
    case key::kAltQ:
      // No return follows this call or the other two that end the session, since control does not
      // come back from them.
      ThrowOut();
    case key::kAltH:
      HangUpAndExit();
    case key::kAltG:
      SendGarbage();
      return true;
    case key::kAltT:
      TypeFilePrompt();
      return true;
    case key::kAltS:
      ClearScreen();
      return true;
    case key::kAltJ:
      DosShell();
      return true;
    case key::kAltL:
      Lockout();
    default:
      return false;
  }
}

void Beep() {
  bios::PlayTones({{200, 5}});
}

void TypeFilePrompt() {
  Text line1(" ");
  // The 80 characters include two carets, so with the leading blank 79 columns are printed. The
  // second row has 79 as well: a blank, two brackets and 76 dots.
  line1 += CenterStr(kTypeFileTitle, 80, kHorizontalLine);
  Text line2(" [^");
  line2.append(kTypeFileNameMax, kSmallDot);
  line2 += "^]";
  ShowBarLines(line1, line2);

  // ShowBarLines has already restored its own save, so the shared slot is free again.
  SaveScreenState();
  crt::TextColor(BarHighlightColour);
  crt::TextBackground(BarBackColour);
  // Column 3 is the first dot, behind " [".
  SetCursorPos(3, 2);
  ShortString<kTypeFileNameMax> name;
  for (;;) {
    std::uint16_t keystroke = WaitLocalKeystroke();
    // The low byte is the character. Keys without one give 0, which matches no branch below and is
    // ignored.
    auto c = static_cast<std::uint8_t>(keystroke & 0xFF);
    if (c == key::kEnter) break;
    if (c == key::kEsc) {
      name.clear();
      break;
    }
    if (c >= 0x20 && c <= 0x9A) {
      // Characters beyond 76 are neither stored nor drawn, which keeps the screen and the name
      // equal.
      if (!name.full()) {
        name.push_back(static_cast<char>(c));
        crt::WriteChar(c);
      }
    } else if (c == key::kBackspace && !name.empty()) {
      name.truncate(name.size() - 1);
      // Steps back, puts the dot in place of the character and steps back again, so the next one
      // lands there.
      crt::WriteChar(0x08);
      crt::WriteChar(static_cast<std::uint8_t>(kSmallDot));
      crt::WriteChar(0x08);
    }
  }
  // Must come before ShowStatusPage, which saves into the same slot and would otherwise note the
  // prompt's cursor as the door's.
  RestoreScreenState();
  ShowStatusPage(BarPage);

  // Esc leaves an empty name, so it ends here like a bare Enter or a file that does not exist.
  if (!name.empty() && FileExists(name)) {
    NewLine();
    DisplayFile(name, true);
  }
}

std::uint32_t GarbageRandom(std::uint32_t range) {
  // Wraps modulo 2 to the power 32, which the generator relies on.
  rand_seed = rand_seed * 134775813u + 1u;
  // Scales the seed by taking the upper half of the product. The first call makes the seed 1, so a
  // range of 15 gives 0; the second makes it 134775814, and a range of 222 gives 6.
  return static_cast<std::uint32_t>((std::uint64_t{rand_seed} * range) >> 32);
}

void ResetSysopKeys() {
  rand_seed = 0;
}

}  // namespace torvex
