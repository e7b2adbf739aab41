// SPDX-License-Identifier: MIT
#include "platform/host/event_loop.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <span>

#include "platform/host/clock.h"

namespace torvex::host {

constexpr int kHighDescriptor = 100;

int KeepOutOfLowDescriptors(int fd) {
  int high = fcntl(fd, F_DUPFD_CLOEXEC, kHighDescriptor);
  if (high < 0) return fd;
  close(fd);
  return high;
}

namespace {

// poll()'s answer for a regular file: always readable and writable, as far as asked.
constexpr short kFileReady = POLLIN | POLLOUT | POLLRDNORM | POLLWRNORM;
// Reported whatever was asked for, as poll() does.
constexpr short kAlwaysReported = POLLERR | POLLHUP | POLLNVAL;

// Hands fd's mask to the kernel's set; what poll() would answer each pass for a descriptor the
// set refuses, or 0 when it took it.
short Control(int epoll_fd, int op, int fd, std::uint32_t mask) {
  epoll_event ev{};
  ev.events = mask;
  ev.data.fd = fd;
  if (epoll_ctl(epoll_fd, op, fd, &ev) == 0) return 0;
  // Gone from the kernel's set: the descriptor was closed and its number given again.
  if (op == EPOLL_CTL_MOD && errno == ENOENT) return Control(epoll_fd, EPOLL_CTL_ADD, fd, mask);
  return errno == EPERM ? kFileReady : POLLNVAL;
}

}  // namespace

int EventLoop::Watch(int fd, short events, FdCallback cb) {
  int id = next_id_++;
  watchers_.push_back({id, fd, events, std::move(cb)});
  watches_changed_ = true;
  return id;
}

void EventLoop::SetEvents(int id, short events) {
  if (auto it = WatcherOf(id); it != watchers_.end()) it->events = events;
}

void EventLoop::Unwatch(int id) {
  auto it = WatcherOf(id);
  if (it == watchers_.end()) return;
  const int fd = it->fd;
  watchers_.erase(it);
  watches_changed_ = true;
  // Taken off at once, while the descriptor is still open (owners unwatch before they close):
  // a registration left behind for a file that lives on elsewhere (a child holds it) would
  // report its events under a number that a later file may be given.
  if (std::none_of(watchers_.begin(), watchers_.end(),
                   [fd](const Watcher& w) { return w.fd == fd; })) {
    if (Registration* reg = RegistrationOf(fd)) {
      if (reg->always == 0) epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
      registered_.erase(registered_.begin() + (reg - registered_.data()));
    }
  }
}

EventLoop::Registration* EventLoop::RegistrationOf(int fd) {
  for (auto& r : registered_)
    if (r.fd == fd) return &r;
  return nullptr;
}

std::uint32_t EventLoop::MaskOf(int fd) const {
  std::uint32_t mask = 0;
  for (const auto& w : watchers_)
    if (w.fd == fd) mask |= static_cast<std::uint16_t>(w.events);
  return mask;
}

void EventLoop::SyncRegistrations() {
  // The caller's line turns its reading off and on again around every key: most passes find
  // the events as they were handed over.
  if (!watches_changed_ && std::all_of(watchers_.begin(), watchers_.end(),
                                       [](const Watcher& w) { return w.events == w.synced; }))
    return;
  watches_changed_ = false;
  for (auto& w : watchers_) w.synced = w.events;
  if (epoll_fd_ < 0) {
    epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_fd_ < 0) {
      // Nothing can be waited for: the door could neither hear its caller nor sleep.
      std::perror("torvex: epoll_create1");
      std::abort();
    }
    // Also because a number just given back is expected to stay free.
    epoll_fd_ = KeepOutOfLowDescriptors(epoll_fd_);
  }
  // A descriptor's registration goes in Unwatch with its last watch, and all of them in Reset.
  any_always_ = false;
  for (const auto& w : watchers_) {
    const std::uint32_t mask = MaskOf(w.fd);
    Registration* reg = RegistrationOf(w.fd);
    if (reg == nullptr) {
      registered_.push_back({w.fd, mask, Control(epoll_fd_, EPOLL_CTL_ADD, w.fd, mask)});
      reg = &registered_.back();
    } else if (reg->mask != mask) {
      reg->mask = mask;
      if (reg->always == 0) reg->always = Control(epoll_fd_, EPOLL_CTL_MOD, w.fd, mask);
    }
    if (reg->always != 0 && (reg->always & (reg->mask | kAlwaysReported)) != 0) any_always_ = true;
  }
}

void EventLoop::WakeBy(std::int64_t mono_ns) {
  if (deadline_ < 0 || mono_ns < deadline_) deadline_ = mono_ns;
}

int EventLoop::AddBeforeSleep(std::function<void()> hook) {
  int id = next_id_++;
  hooks_.push_back({id, std::move(hook)});
  return id;
}

int EventLoop::AddAfterWake(std::function<void()> hook) {
  int id = next_id_++;
  wake_hooks_.push_back({id, std::move(hook)});
  return id;
}

void EventLoop::RemoveBeforeSleep(int id) {
  std::erase_if(hooks_, [id](const Hook& h) { return h.id == id; });
  std::erase_if(wake_hooks_, [id](const Hook& h) { return h.id == id; });
}

void EventLoop::RunOnce(bool may_sleep, StillIdle still_idle) {
  ++passes_;
  still_idle_ = still_idle;
  if (may_sleep)
    for (std::size_t i = 0; i < hooks_.size(); ++i) hooks_[i].fn();

  std::int64_t deadline = deadline_;
  deadline_ = -1;
  if (changed_) {
    changed_ = false;
    if (still_idle == nullptr || !still_idle()) deadline = 0;
  }
  still_idle_ = nullptr;
  SyncRegistrations();
  // A descriptor that is always ready does not let the pass sleep, as with poll().
  if (any_always_) deadline = 0;
  int timeout_ms = 0;
  if (may_sleep) {
    if (deadline < 0) {
      timeout_ms = -1;
    } else {
      std::int64_t now = CurrentClock().MonotonicNs();
      // Round up, so the pass that wakes finds the deadline reached.
      timeout_ms = deadline <= now ? 0
                                   : static_cast<int>(std::min<std::int64_t>(
                                         (deadline - now + 999999) / 1000000, 1 << 30));
    }
  }

  epoll_event events[16];
  int ready;
  if (sleeper_ && timeout_ms != 0) {
    // Under a test sleeper nothing real is waited for: descriptors are looked at once, and
    // if none is ready the sleeper moves time on.
    ready = epoll_wait(epoll_fd_, events, static_cast<int>(std::size(events)), 0);
    if (ready <= 0) {
      ++sleeps_;
      sleeper_(timeout_ms < 0 ? -1 : deadline);
      return;
    }
  } else {
    if (timeout_ms != 0) ++sleeps_;
    ready = epoll_wait(epoll_fd_, events, static_cast<int>(std::size(events)), timeout_ms);
  }
  if (ready < 0) ready = 0;  // a signal: its handler's pipe is read on the next pass
  if (ready == 0 && !any_always_) return;

  // Callbacks may watch or unwatch: take a copy of who fired, in the order of the watches.
  // A pass has a handful of watches, kept on the stack: a pass with input allocates nothing.
  std::pair<int, short> few[8];
  std::vector<std::pair<int, short>> many;
  std::size_t n = 0;
  for (const auto& w : watchers_) {
    short revents = 0;
    for (int i = 0; i < ready; ++i)
      if (events[i].data.fd == w.fd) revents |= static_cast<short>(events[i].events);
    if (any_always_)
      if (const Registration* reg = RegistrationOf(w.fd)) revents |= reg->always;
    revents &= static_cast<short>(w.events | kAlwaysReported);
    if (revents == 0) continue;
    if (n < std::size(few)) {
      few[n++] = {w.id, revents};
    } else {
      if (many.empty()) many.assign(few, few + n);
      many.emplace_back(w.id, revents);
    }
  }
  std::span<std::pair<int, short>> fired =
      many.empty() ? std::span(few, n) : std::span(many.data(), many.size());
  for (const auto& [id, revents] : fired) {
    if (auto it = WatcherOf(id); it != watchers_.end()) {
      FdCallback cb = it->cb;
      cb(revents);
    }
  }
  for (std::size_t i = 0; i < wake_hooks_.size(); ++i) wake_hooks_[i].fn();
}

void EventLoop::Reset() {
  watchers_.clear();
  // A fresh set: a child after fork must not change its parent's, which it shares.
  if (epoll_fd_ >= 0) close(epoll_fd_);
  epoll_fd_ = -1;
  registered_.clear();
  watches_changed_ = true;
  any_always_ = false;
  hooks_.clear();
  wake_hooks_.clear();
  deadline_ = -1;
  changed_ = false;
  still_idle_ = nullptr;
  sleeper_ = nullptr;
  passes_ = sleeps_ = 0;
}

}  // namespace torvex::host
