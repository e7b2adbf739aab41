// SPDX-License-Identifier: MIT
// The output's wait for room in the send queue. A caller who stops reading (a stalled TCP
// client, a zero window, a line held by CTS) must not freeze the node: while the wait lasts the
// session is supervised as in a wait for a key.
#include "kit/comm/caller_side.h"
#include "kit/comm/timers.h"
#include "kit/console/keys.h"
#include "kit/output/output.h"
#include "kit/session/session.h"
#include "platform/bios/keyboard.h"
#include "platform/bios/ticks.h"
#include "platform/dos/process.h"

namespace torvex {
namespace {

// Once an end is under way its own texts (the TIMEOUT screen, the exit handler's reports) must
// not hold it up: a line that takes nothing gets this long more, as the exit handler gives
// queued output, and from then on its bytes are dropped.
constexpr std::uint32_t kEndingWaitTicks = 10;

// An end was decided while the line took nothing.
bool ending = false;
// A hot key acts from inside a wait: its output to a line that takes nothing is dropped too
// (the throw-out's farewell), so that the key takes effect.
bool in_hot_key = false;
// The line took nothing within kEndingWaitTicks: drop what follows at once, until it takes
// something again.
bool given_up = false;

bool WaitBrieflyForRoom() {
  if (given_up && !TheCallerSide().SendRoom()) return false;
  given_up = false;
  std::uint32_t start = bios::TickCount();
  while (!TheCallerSide().SendRoom()) {
    std::uint32_t waited = bios::TickCount() - start;
    if (waited >= kEndingWaitTicks) {
      given_up = true;
      return false;
    }
    bios::WakeAfterTicks(kEndingWaitTicks - waited);
    bios::ReleaseTimeSlice();
  }
  return true;
}

}  // namespace

bool SuperviseSendWait() {
  if (TheCallerSide().SendRoom()) return true;  // every byte asks: the usual case costs one call
  if (ending || in_hot_key || dos::InExitChain()) return WaitBrieflyForRoom();
  EventTimer stalled;
  StartTimerSecs(stalled, IdleTimeout);
  do {
    if (CarrierLost()) {
      ending = true;
      NoCarrierExit();
    }
    if (bios::KeystrokeAvailable()) {
      // A hot key acts; any other key is dropped, as key input drops what follows a key.
      KeyCode key = ReadLocalKey();
      in_hot_key = true;
      HandleSysopKey(key);
      in_hot_key = false;
      given_up = false;
      continue;
    }
    if (Session.TimeCheck && MinutesLeft() == 0) {
      ending = true;
      TimeExpiredExit();
    }
    if (ElapsedSecs(stalled) >= IdleTimeout) {
      ending = true;
      IdleTimeoutExit();
    }
    std::int32_t left = TicksUntilSecs(IdleTimeout) - ElapsedTicks(stalled);
    bios::WakeAfterTicks(static_cast<std::uint32_t>(left > 0 ? left : 0));
    if (Session.TimeCheck) WakeAtNextMinute();
    bios::ReleaseTimeSlice();
  } while (!TheCallerSide().SendRoom());
  return true;
}

void ResetSendWait() {
  ending = false;
  in_hot_key = false;
  given_up = false;
  WaitForSendRoom = SuperviseSendWait;
}

}  // namespace torvex
