// SPDX-License-Identifier: MIT
#include "kit/console/keys.h"

#include <algorithm>
#include <string>

#include "kit/comm/caller_side.h"
#include "kit/comm/timers.h"
#include "kit/console/caller_keys.h"
#include "kit/console/key_support.h"
#include "kit/output/caller_charset.h"
#include "kit/output/colour_codes.h"
#include "kit/output/output.h"
#include "kit/session/session.h"
#include "platform/bios/fine_timer.h"
#include "platform/bios/keyboard.h"
#include "platform/bios/ticks.h"
#include "platform/datasheet/scan_codes.h"
#include "platform/dos/crt.h"
#include "platform/dos/datetime.h"
#include "platform/dos/process.h"

namespace torvex {

std::uint16_t IdleTimeout = kDefaultIdleTimeout;
std::uint16_t IdleWarning = kDefaultIdleWarning;
bool LastKeyRemote = false;

namespace {

// How long a caller's ESC waits for the rest of a cursor sequence. The PC polls a fixed count
// of times; here a poll costs nothing, so the wait is bounded by time and spent in the event
// loop, where the bytes that follow arrive. A cursor key's bytes come in one burst.
constexpr std::int64_t kEscFollowUpNs = 100'000'000;

constexpr std::string_view kTwoMinuteWarning =
    "Warning: Less then 2 minutes remaining for this call.";
constexpr std::string_view kTimeExpired = "Your time limit has expired, please call back tomorrow.";

// The two-minute warning is shown once per session.
bool time_warned = false;

// One call of WaitKey, seen by GiveUpTimeSlice so that the event loop sleeps exactly until the
// next thing this wait has to do.
struct WaitState {
  EventTimer idle;
  bool idle_warned = false;
  bool key_in_hand = false;
  // Until the checks have run once, a sleep to the next minute would skip the minute the wait
  // began in (two minutes left, or none): the first pass sleeps only if no check is due.
  bool checked = false;
  // The monotonic instants of the idle warning and time-out, worked out from the idle timer
  // once per start of it (a pass would otherwise read the clock a dozen times for them), and
  // the instant before which neither can be due: one tick earlier than the first, for a tick
  // that passes while they are worked out.
  bool deadlines_known = false;
  std::int64_t warning_ns = 0;
  std::int64_t timeout_ns = 0;
  std::int64_t quiet_until_ns = 0;
};

// MinutesLeft as of the last look at the time of day, and the monotonic instant the clock's
// minute changes (when it can change next): a pass or a wait between converts no time of day.
// Looked at again when the limit or the session's start changed too.
struct MinuteView {
  bool known = false;
  std::int16_t minutes_left = 0;
  std::int16_t limit = 0;
  std::uint16_t start_hour = 0, start_minute = 0;
  std::int64_t seen_ns = 0;  // when it was looked at: a clock set back looks again
  std::int64_t ends_ns = 0;
};
MinuteView minute_view;
WaitState* current_wait = nullptr;

// The hot-key handler may read keys itself (chat), so waits nest.
class ActiveWait {
 public:
  explicit ActiveWait(WaitState& w) : prev_(current_wait) { current_wait = &w; }
  ~ActiveWait() { current_wait = prev_; }
  ActiveWait(const ActiveWait&) = delete;
  ActiveWait& operator=(const ActiveWait&) = delete;

 private:
  WaitState* prev_;
};

KeyCode MapScanCode(std::uint8_t s) {
  namespace scan = datasheet::keyboard::scan;
  if (s == scan::kTab || (s >= scan::kQ && s <= scan::kP) || (s >= scan::kA && s <= scan::kL) ||
      (s >= scan::kZ && s <= scan::kM) || (s >= scan::kF1 && s <= scan::kF10) ||
      (s >= scan::kHome && s <= scan::kPgUp) || s == scan::kLeft || s == scan::kRight ||
      (s >= scan::kEnd && s <= 0x7F))
    return static_cast<KeyCode>(s + 0x80);
  if (s >= 0x80 && s <= scan::kAltF12) return static_cast<KeyCode>(s + 6);
  return s;
}

// A BIOS tick, rounded up.
constexpr std::int64_t kTickNs = 92'000'000'000 / 1675 + 1;

void KnowIdleDeadlines(WaitState& w) {
  if (w.deadlines_known) return;
  w.deadlines_known = true;
  // One look at the count for the timer's elapsed ticks and both instants.
  const bios::TickReading now = bios::ReadTicks();
  const std::int32_t elapsed = ElapsedTicksAt(w.idle, static_cast<std::int32_t>(now.count));
  auto when = [&](std::int32_t target) {
    return bios::InstantAfterTicks(
        now, static_cast<std::uint32_t>(target > elapsed ? target - elapsed : 0));
  };
  w.warning_ns = when(TicksUntilSecs(IdleWarning));
  w.timeout_ns = when(TicksUntilSecs(IdleTimeout));
  w.quiet_until_ns = std::min(w.warning_ns, w.timeout_ns) - kTickNs;
}

// The monotonic instant the minute of t ends: at least 10 ms on, so that a leap second
// (second 60) does not make a wait spin.
std::int64_t MinuteEndNs(const dos::DosTime& t) {
  std::int64_t ms = std::max<std::int64_t>((60 - t.second) * 1000 - t.hundredths * 10, 10);
  return bios::MonotonicNs() + ms * 1000000;
}

std::int16_t MinutesLeftAt(const dos::DosTime& t) {
  int h = t.hour;
  int start_hour = Session.SessionStart.hour;
  if (start_hour == 23 && h == 0) h = 24;
  int left = Session.TimeLimit + Session.SessionStart.minute - t.minute - (h - start_hour) * 60;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(left));
}

// The minutes left at monotonic instant now.
std::int16_t KnowMinute(std::int64_t now) {
  MinuteView& m = minute_view;
  if (m.known && now >= m.seen_ns && now < m.ends_ns && m.limit == Session.TimeLimit &&
      m.start_hour == Session.SessionStart.hour && m.start_minute == Session.SessionStart.minute)
    return m.minutes_left;
  const dos::DosTime t = dos::GetTime();
  m.minutes_left = MinutesLeftAt(t);
  m.limit = Session.TimeLimit;
  m.start_hour = Session.SessionStart.hour;
  m.start_minute = Session.SessionStart.minute;
  m.seen_ns = now;
  m.ends_ns = MinuteEndNs(t);
  m.known = true;
  return m.minutes_left;
}

void RegisterWaitDeadlines(WaitState& w, std::int64_t now) {
  KnowIdleDeadlines(w);
  if (!w.idle_warned) bios::WakeAtNs(w.warning_ns);
  bios::WakeAtNs(w.timeout_ns);
  if (Session.TimeCheck) {
    KnowMinute(now);
    bios::WakeAtNs(minute_view.ends_ns);
  }
}

// Whether the checks after a wait's first pass would act at once: an idle deadline reached, two
// minutes left and not yet warned, or none left. Unless one would, that pass may sleep: its
// deadlines include the end of the current minute, so no minute goes unchecked.
bool CheckDueNow(WaitState& w, std::int64_t now) {
  KnowIdleDeadlines(w);
  if (now >= w.quiet_until_ns) return true;
  if (!Session.TimeCheck) return false;
  const std::int16_t left = KnowMinute(now);
  return left == 0 || (left == 2 && !time_warned);
}

// Asked by a sleeping pass of a wait after a change in the machine: the wait has something to
// look at only if a key or byte came. Its deadlines wake it themselves, and a line whose carrier
// goes wakes every pass that would sleep.
bool WaitStillIdle() {
  return !KeyWaiting();
}

// A message on the line above the cursor, the cursor put back where it was.
void PrintAboveCursor(std::string_view message) {
  std::string s = "\x1b[1A\a\a";
  s += message;
  s += "\x1b[1B\x1b[" + std::to_string(message.size()) + "D";
  ConsolePrint(s);
}

bool EscFollowUpWaiting() {
  std::int64_t until = bios::MonotonicNs() + kEscFollowUpNs;
  while (!KeyWaiting() && bios::MonotonicNs() < until) {
    bios::WakeAtNs(until);
    bios::ReleaseTimeSlice();
  }
  return KeyWaiting();
}

}  // namespace

void WakeAtNextMinute() {
  bios::WakeAtNs(MinuteEndNs(dos::GetTime()));
}

void IdleTimeoutExit() {
  DisplayFile(Text(Session.BbsConfig.TextFileDir()) + "TIMEOUT", false);
  ConsoleNewLine();
  PipeCodesOn = true;  // so that "|07" below selects light grey
  Text at = Text("TORVeX: Inactivity occured at ") + FormatTime().view();
  Text on = Text(" on ") + FormatDate(DateStyle::kLong).view() + ".";
  ConsolePrint(Text("|07") + at.view());
  ConsolePrint(on);
  Text reason = at + on.view();
  // The last screen goes with the door; the reason stays readable for the sysop and the log.
  dos::EchoStandardOutput(reason.str() + "\r\n");
  HangUpAndExit();
}

void TimeExpiredExit() {
  SetColours(7, 0);
  ConsoleNewLine();
  ConsolePrint(kTimeExpired);
  dos::EchoStandardOutput(std::string(kTimeExpired) + "\r\n");
  HangUpAndExit();
}

KeyCode WaitKey() {
  // The door has said what it will say before this key: an echo leaves before the wait's checks.
  bios::PushLineOutput();
  WaitState w;
  ActiveWait active(w);
  CallerSide& line = TheCallerSide();
  for (;;) {
    KeyCode key = 0;
    LastKeyRemote = true;
    StartTimerSecs(w.idle, IdleTimeout);
    w.idle_warned = false;
    w.checked = false;
    w.deadlines_known = false;
    bool restart = false;
    while (!restart) {
      // A local session has no port to lose.
      if (Session.CarrierCheck && !Session.LocalMode && !line.CarrierPresentForInput())
        NoCarrierExit();

      if (bios::KeystrokeAvailable()) {
        key = ReadLocalKey();
        LastKeyRemote = false;
        if (HandleSysopKey(key)) {
          restart = true;
          continue;
        }
      } else if (!Session.LocalMode && line.ByteWaiting()) {
        ReadRemoteKey(key);
        // Set again: a dropped local 0 key earlier in this wait must not mark the caller's
        // key as local.
        LastKeyRemote = true;
      }

      w.key_in_hand = key != 0;
      GiveUpTimeSlice();
      w.key_in_hand = false;
      w.checked = true;

      // Before the first idle deadline, less than a tick ahead of it, neither idle check can
      // fire: the clock is read once for both.
      KnowIdleDeadlines(w);
      const std::int64_t now = bios::MonotonicNs();
      const bool idle_due = now >= w.quiet_until_ns;
      if (idle_due && ElapsedSecs(w.idle) >= IdleWarning && !w.idle_warned) {
        w.idle_warned = true;
        PrintAboveCursor("Warning: Inactivity timeout in " +
                         std::to_string(int{IdleTimeout} - int{IdleWarning}) + " sec.");
      }
      const std::int16_t minutes_left = Session.TimeCheck ? KnowMinute(now) : 0;
      bool two_minute_fired = false;
      if (Session.TimeCheck && minutes_left == 2 && !time_warned) {
        time_warned = true;
        two_minute_fired = true;
        PrintAboveCursor(kTwoMinuteWarning);
      }
      if (!two_minute_fired && Session.TimeCheck && minutes_left == 0) TimeExpiredExit();
      if (idle_due && ElapsedSecs(w.idle) >= IdleTimeout) IdleTimeoutExit();

      if (key != 0) return key;
    }
  }
}

KeyCode GetKey() {
  CallerKeys& caller = SessionCallerKeys();
  for (;;) {
    KeyCode key = WaitKey();
    if (!LastKeyRemote) {
      // A local key in the middle of a caller's sequence: the unfinished sequence is dropped.
      caller.Expire();
      EmptyLocalKeyboard();
      return key;
    }
    caller.SetUtf8(CallerCharset() == Charset::kUtf8);
    KeyCode k = caller.Feed(key);
    // Only a lone ESC waits briefly; once a sequence has begun, its rest comes from the next
    // waits, as a cursor key's bytes may arrive in pieces.
    if (k == 0 && caller.AwaitingEscFollowUp() && !EscFollowUpWaiting()) k = caller.Expire();
    if (k == 0) continue;
    // Keys the sysop typed ahead are kept only after a whole sequence.
    if (!caller.LastWasSequence()) EmptyLocalKeyboard();
    return k;
  }
}

KeyCode ReadLocalKey() {
  std::uint16_t keystroke = bios::ReadKeystroke();
  auto ascii = static_cast<std::uint8_t>(keystroke & 0xFF);
  if (ascii != 0) return ascii;
  return MapScanCode(static_cast<std::uint8_t>(keystroke >> 8));
}

bool KeyWaiting() {
  if (bios::KeystrokeAvailable()) return true;
  return !Session.LocalMode && TheCallerSide().ByteWaiting();
}

void ReadRemoteKey(KeyCode& key) {
  CallerSide& line = TheCallerSide();
  key = line.Receive();
  if (line.Status() != 0) line.DiscardInput();
}

void GiveUpTimeSlice() {
  if (current_wait != nullptr) {
    // A key in hand goes back to the door at once: what arrived meanwhile, and the bytes the
    // door sends with its answer, are moved by the next wait's pass.
    if (current_wait->key_in_hand) return;
    // With a key waiting, or a check due before the wait's first sleep, the pass must not sleep;
    // otherwise sleep until the wait's next deadline, or until a key or byte arrives.
    const bool waiting = KeyWaiting();
    const std::int64_t now = waiting ? 0 : bios::MonotonicNs();
    if (waiting || (!current_wait->checked && CheckDueNow(*current_wait, now))) {
      bios::WakeAtNs(0);  // an instant long past: no clock to read for it
    } else {
      RegisterWaitDeadlines(*current_wait, now);
      bios::ReleaseTimeSliceWhileIdle(WaitStillIdle);
      return;
    }
  } else {
    // A door's own wait loop polls what it waits for (its timer, the tick count), which no
    // deadline stands for: the pass sleeps one tick at most, as a multitasker hands the slice
    // back by the next timer interrupt.
    bios::WakeAfterTicks(1);
  }
  bios::ReleaseTimeSlice();
}

std::int16_t MinutesLeft() {
  return MinutesLeftAt(dos::GetTime());
}

std::int32_t IdleSecs() {
  return current_wait != nullptr ? ElapsedSecs(current_wait->idle) : 0;
}

void PurgeBuffers() {
  CallerSide& line = TheCallerSide();
  if (!Session.LocalMode) line.DiscardOutput();
  // The local keys the terminal still holds too: a purge after the shell or a More prompt must
  // not leave the rest of a paste to arrive key by key.
  bios::DiscardTypeAhead();
  if (!Session.LocalMode) line.DiscardInput();
}

void HangUpAndExit() {
  if (!Session.LocalMode) HangUpSessionLine();
  dos::Halt(0);
}

void EmptyLocalKeyboard() {
  // The keyboard buffer is filled only by the event loop, which does not run in here, so the
  // head can be moved without shutting interrupts out.
  bios::KeyboardData& kb = bios::Keyboard();
  kb.head = kb.tail;
}

void ResetKeyInput() {
  time_warned = false;
  SessionCallerKeys().Reset();
  current_wait = nullptr;
  minute_view = {};
  ResetSendWait();
}

}  // namespace torvex
