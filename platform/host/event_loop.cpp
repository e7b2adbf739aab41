// SPDX-License-Identifier: MIT
#include "platform/host/event_loop.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <span>

#include "platform/host/clock.h"

namespace torvex::host {

int EventLoop::Watch(int fd, short events, FdCallback cb) {
  int id = next_id_++;
  watchers_.push_back({id, fd, events, std::move(cb)});
  pollfds_stale_ = true;
  return id;
}

void EventLoop::SetEvents(int id, short events) {
  for (std::size_t i = 0; i < watchers_.size(); ++i)
    if (watchers_[i].id == id) {
      watchers_[i].events = events;
      if (!pollfds_stale_) pollfds_[i].events = events;
      return;
    }
}

void EventLoop::Unwatch(int id) {
  std::erase_if(watchers_, [id](const Watcher& w) { return w.id == id; });
  pollfds_stale_ = true;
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

  if (pollfds_stale_) {
    pollfds_.clear();
    for (const auto& w : watchers_) pollfds_.push_back({w.fd, w.events, 0});
    pollfds_stale_ = false;
  }

  int ready;
  if (sleeper_ && timeout_ms != 0) {
    // Under a test sleeper nothing real is waited for: descriptors are looked at once, and
    // if none is ready the sleeper moves time on.
    ready = pollfds_.empty() ? 0 : poll(pollfds_.data(), pollfds_.size(), 0);
    if (ready == 0) {
      ++sleeps_;
      sleeper_(timeout_ms < 0 ? -1 : deadline);
      return;
    }
  } else {
    if (timeout_ms != 0) ++sleeps_;
    ready = poll(pollfds_.data(), pollfds_.size(), timeout_ms);
  }
  if (ready <= 0) return;

  // Callbacks may watch or unwatch: take a copy of who was polled. A pass has a handful of
  // watches, kept on the stack: a pass with input then allocates nothing.
  std::pair<int, short> few[8];
  std::vector<std::pair<int, short>> many;
  std::span<std::pair<int, short>> fired;
  if (pollfds_.size() <= std::size(few)) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < pollfds_.size(); ++i)
      if (pollfds_[i].revents) few[n++] = {watchers_[i].id, pollfds_[i].revents};
    fired = std::span(few, n);
  } else {
    for (std::size_t i = 0; i < pollfds_.size(); ++i)
      if (pollfds_[i].revents) many.emplace_back(watchers_[i].id, pollfds_[i].revents);
    fired = many;
  }
  for (const auto& [fired_id, revents] : fired) {
    int id = fired_id;  // clang 14 cannot capture a structured binding
    auto it = std::find_if(watchers_.begin(), watchers_.end(),
                           [id](const Watcher& w) { return w.id == id; });
    if (it != watchers_.end()) {
      FdCallback cb = it->cb;
      cb(revents);
    }
  }
  for (std::size_t i = 0; i < wake_hooks_.size(); ++i) wake_hooks_[i].fn();
}

void EventLoop::Reset() {
  watchers_.clear();
  pollfds_stale_ = true;
  hooks_.clear();
  wake_hooks_.clear();
  deadline_ = -1;
  changed_ = false;
  still_idle_ = nullptr;
  sleeper_ = nullptr;
  passes_ = sleeps_ = 0;
}

}  // namespace torvex::host
