// SPDX-License-Identifier: MIT
// The one event loop of the process: epoll over the host terminal and the host lines, with a
// timeout up to the nearest deadline. Whatever waits in the door waits here, so an idle door
// sleeps in the kernel and wakes at once when a byte arrives. The watches stay registered with
// the kernel between passes (a pass that wakes for a caller's key looks at the socket alone, not
// at every descriptor as poll() would); what to watch for is handed to it only when it changed
// since the last pass. The events are poll()'s, with the same meaning.
#pragma once

#include <poll.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace torvex::host {

class EventLoop {
 public:
  using FdCallback = std::function<void(short revents)>;
  // Sleeps until the monotonic clock reads until_ns (or -1: until a descriptor is ready) while
  // watching the descriptors; tests put a sleeper here that moves a fake clock instead.
  using Sleeper = std::function<void(std::int64_t until_ns)>;

  int Watch(int fd, short events, FdCallback cb);
  void SetEvents(int id, short events);
  void Unwatch(int id);

  // A deadline for the next pass that sleeps; every pass forgets the deadlines it was given.
  void WakeBy(std::int64_t mono_ns);
  // Something changed that whoever waits in the loop may have to look at (an interrupt ran, a
  // byte moved): the next pass that may sleep does not, unless its waiter, asked after the
  // pass's hooks, still has nothing to do.
  void NoteChange() { changed_ = true; }
  // Asked by a pass that may sleep after a change was noted: true while the waiter has nothing
  // to do. A wait for a key knows what it waits for; a change that is not it (the transmitter
  // took the bytes of an echo) then costs no second pass.
  using StillIdle = bool (*)();
  // A deadline already reached, or a change its waiter must look at: this pass will not sleep.
  bool WakesAtOnce(std::int64_t now_ns) const {
    return (deadline_ >= 0 && deadline_ <= now_ns) ||
           (changed_ && (still_idle_ == nullptr || !still_idle_()));
  }
  // Runs before every pass that may sleep, such as drawing the changed screen cells.
  int AddBeforeSleep(std::function<void()> hook);
  // Runs after a pass's ready descriptors were served, so that what just arrived is taken on
  // in the same pass (a UART taking a caller's key from its line) rather than the next one.
  int AddAfterWake(std::function<void()> hook);
  // Removes a hook of either kind.
  void RemoveBeforeSleep(int id);

  // One pass: run the hooks, poll (sleeping up to the nearest deadline when may_sleep), and call
  // the callbacks of the ready descriptors.
  void RunOnce(bool may_sleep = true, StillIdle still_idle = nullptr);

  void SetSleeper(Sleeper sleeper) { sleeper_ = std::move(sleeper); }
  // Statistics for benchmarks and tests.
  std::uint64_t passes() const { return passes_; }
  std::uint64_t sleeps() const { return sleeps_; }

  // Drops every watch, hook and deadline (tests, and a child process after fork).
  void Reset();

 private:
  struct Watcher {
    int id;
    int fd;
    short events;
    FdCallback cb;
    short synced = -1;  // the events last handed to the kernel; -1 for a new watch
  };
  // What the kernel watches for on one descriptor: every watch of it, together. A descriptor
  // epoll refuses (a regular file) is always ready, as poll() reports it.
  struct Registration {
    int fd;
    std::uint32_t mask;
    // What poll() would report each pass for a descriptor epoll refuses: POLLIN and POLLOUT
    // (as asked) for a regular file, POLLNVAL for a descriptor that is not open.
    short always;
  };
  struct Hook {
    int id;
    std::function<void()> fn;
  };
  std::vector<Watcher> watchers_;
  std::vector<Hook> hooks_;
  std::vector<Hook> wake_hooks_;
  // Inline and a plain walk (a handful of watches): the lines change their events every key.
  std::vector<Watcher>::iterator WatcherOf(int id) {
    auto it = watchers_.begin();
    while (it != watchers_.end() && it->id != id) ++it;
    return it;
  }
  // Hands the kernel what changed since the last pass, if anything did.
  void SyncRegistrations();
  Registration* RegistrationOf(int fd);
  std::uint32_t MaskOf(int fd) const;
  std::vector<Registration> registered_;
  int epoll_fd_ = -1;
  // A watch came or went since the registrations were last brought up to date.
  bool watches_changed_ = true;
  // Some registration reports an event every pass (see Registration::always).
  bool any_always_ = false;
  std::int64_t deadline_ = -1;
  bool changed_ = false;
  StillIdle still_idle_ = nullptr;  // the waiter of the pass under way
  int next_id_ = 1;
  Sleeper sleeper_;
  std::uint64_t passes_ = 0;
  std::uint64_t sleeps_ = 0;
};

// A descriptor the door keeps for itself, moved out of the low numbers (the new one returned, the
// old closed; fd itself when it cannot be moved): those are where a BBS hands its descriptors
// (a caller's socket on 3), and a drop file's handle there must never find one of the door's own.
int KeepOutOfLowDescriptors(int fd);

// Inline: the lines, the terminal and the hooks ask for it several times a pass.
inline EventLoop& Loop() {
  static EventLoop loop;
  return loop;
}

}  // namespace torvex::host
