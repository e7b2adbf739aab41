// SPDX-License-Identifier: MIT
// What the machine needs from the world it runs on, in the few calls it makes: a clock, passes
// of the one event loop, the terminal around a child program, an echo for error texts, and the
// signals a BBS ends a door with. The machine never sees the host itself: the door frame
// connects the host here, and a test may connect whatever stands in for it.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/wire/clock.h"

namespace torvex::pc {

class HostServices {
 public:
  virtual ~HostServices() = default;

  // The clock the tick count, the fine waits and the DOS date and time read.
  virtual wire::Clock& Clock() = 0;

  // The next pass of the event loop that may sleep wakes no later than mono_ns.
  virtual void WakeBy(std::int64_t mono_ns) = 0;
  // One pass of the event loop (sleeping up to the nearest deadline when may_sleep).
  virtual void RunOnce(bool may_sleep) = 0;
  // The machine changed (an interrupt ran, a byte moved): the next pass that may sleep does not,
  // unless its waiter still has nothing to do.
  virtual void NoteChange() { WakeBy(0); }
  // A pass that may sleep for a waiter that knows what it waits for: after a change, still_idle
  // says whether the waiter has anything to look at.
  virtual void RunOnceWhileIdle(bool (*still_idle)()) {
    (void)still_idle;
    RunOnce(true);
  }
  // What the serial ports have already transmitted leaves for the host now, not at the next
  // pass: a program about to wait for its caller's answer has said what it will say.
  virtual void PushLineOutput() {}
  // Work done before every pass that may sleep; returns an id for RemoveBeforeSleep.
  virtual int AddBeforeSleep(std::function<void()> hook) = 0;
  virtual void RemoveBeforeSleep(int id) = 0;

  // Around a child program that uses the sysop's terminal.
  virtual void SuspendTerminal() = 0;
  virtual void ResumeTerminal() = 0;

  // A PC text (CP437, CR LF) that must also reach the host's standard error.
  virtual void EchoError(std::string_view pc_text) = 0;

  // A signal delivered from the event loop, never from inside its handler.
  virtual void WatchSignal(int sig, std::function<void()> fn) = 0;
  virtual void UnwatchSignal(int sig) = 0;
};

// What was connected. Using the machine before anything is connected ends the process with a
// message: without a clock and an event loop every wait would last for ever.
// Inline: the clock and the event loop are reached through it several times a pass.
extern constinit HostServices* connected_host;
[[noreturn]] void NoHostConnected();
inline HostServices& Host() {
  if (connected_host == nullptr) [[unlikely]]
    NoHostConnected();
  return *connected_host;
}
// The services must outlive their use; nullptr disconnects.
void ConnectHost(HostServices* host);

}  // namespace torvex::pc
