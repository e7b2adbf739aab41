// SPDX-License-Identifier: MIT
// The stream machinery every kind of host line shares: the watch, the bounded output buffer, the
// read-ahead, the pins, carrier loss and the end of the line.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/host/clock.h"
#include "platform/host/event_loop.h"
#include "platform/host/lines.h"

namespace torvex::host {

namespace {

// A serial device has no event for a changed modem pin: look at the pins this often while the
// loop sleeps, so a dropped carrier ends the door without waiting for a key.
constexpr std::int64_t kModemPollNs = 100'000'000;
// How long pending output may take to drain when the door leaves.
constexpr int kFinalDrainMs = 1000;

bool WouldBlock(int err) {
  return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

// A write to a pipe whose reader has gone raises SIGPIPE; the door must see EPIPE instead, without
// changing the disposition its child programs inherit.
ssize_t WriteWithoutSigpipe(int fd, const void* data, std::size_t size) {
  sigset_t pipe_set, old_set, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigpending(&pending);
  bool was_pending = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  ssize_t n = write(fd, data, size);
  int err = errno;
  if (n < 0 && err == EPIPE && !was_pending) {
    timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  errno = err;
  return n;
}

}  // namespace

HostLine::HostLine(const LineKind& kind) : kind_(&kind) {
  hook_ = Loop().AddBeforeSleep([this] { BeforeSleep(); });
}

HostLine::~HostLine() {
  // Each kind has already released its descriptors (Shutdown in its destructor).
  Detach();
  if (hook_ >= 0) Loop().RemoveBeforeSleep(hook_);
}

void HostLine::Attach(int rfd, int wfd, bool is_socket) {
  Detach();
  rfd_ = rfd;
  wfd_ = wfd;
  is_socket_ = is_socket;
  struct stat st;
  pipe_out_ = !is_socket && fstat(wfd, &st) == 0 && S_ISFIFO(st.st_mode);
  read_done_ = hangup_seen_ = rdhup_seen_ = write_failed_ = false;
  read_watch_ = Loop().Watch(rfd, 0, [this](short revents) { OnReadable(revents); });
  if (wfd != rfd)
    write_watch_ = Loop().Watch(wfd, 0, [this](short revents) { OnWritable(revents); });
  if (telnet_wanted_ && is_socket && !telnet_) StartTelnet();
  UpdateWatch();
}

void HostLine::Detach() {
  if (read_watch_ >= 0) Loop().Unwatch(read_watch_);
  if (write_watch_ >= 0) Loop().Unwatch(write_watch_);
  read_watch_ = write_watch_ = -1;
}

void HostLine::StartTelnet() {
  telnet_.emplace();
  std::vector<std::uint8_t> offer;
  telnet_->Start(offer);
  Append(offer);
}

void HostLine::SetConnected(bool on) {
  if (connected_ == on) return;
  connected_ = on;
  UpdateWatch();
  Notify();
  // A line that is dead already (a caller gone before the door started) must fail the carrier
  // test at start, which comes before any pass of the loop has polled it.
  if (on && rfd_ >= 0 && !modem_wires_) {
    pollfd p{rfd_, static_cast<short>(POLLIN | (is_socket_ ? POLLRDHUP : 0)), 0};
    if (poll(&p, 1, 0) > 0) OnReadable(p.revents);
  }
}

void HostLine::LoseCarrier() {
  if (!connected_) return;
  connected_ = false;
  Notify();
}

void HostLine::UpdateWatch() {
  bool want_write = Pending() > 0 && !write_failed_;
  if (read_watch_ >= 0) {
    if (hangup_seen_) {
      // POLLHUP is reported whatever is asked for: polling a hung-up descriptor would spin.
      Loop().Unwatch(read_watch_);
      read_watch_ = -1;
    } else {
      short events = 0;
      // Telnet answers count against the output bound: while it is reached, a caller who
      // sends requests and never reads is not read either, and the kernel's window holds him.
      const bool replies_wait = telnet_ && Pending() >= kTxCapacity;
      if (!read_done_ && in_head_ == in_.size() && !HoldsInput() && !replies_wait) events |= POLLIN;
      if (is_socket_ && connected_ && !read_done_ && !rdhup_seen_) events |= POLLRDHUP;
      if (wfd_ == rfd_ && want_write) events |= POLLOUT;
      Loop().SetEvents(read_watch_, events);
    }
  }
  if (write_watch_ >= 0) {
    if (write_failed_) {
      Loop().Unwatch(write_watch_);
      write_watch_ = -1;
    } else {
      Loop().SetEvents(write_watch_, want_write ? POLLOUT : 0);
    }
  }
}

void HostLine::BeforeSleep() {
  Flush();
  if (modem_wires_ && !closed_) {
    wire::ModemInputs now = ModemLines();
    if (last_modem_ && *last_modem_ != now) Notify();
    last_modem_ = now;
    Loop().WakeBy(CurrentClock().MonotonicNs() + kModemPollNs);
  }
}

void HostLine::OnReadable(short revents) {
  if (revents & POLLIN) ReadChunk();
  if ((revents & POLLOUT) && wfd_ == rfd_) Flush();
  // The caller has gone, but what he sent before is his: the carrier drops once it has all
  // been read (ReadChunk's end of file), as a modem delivers what it received before it drops
  // carrier.
  if (revents & POLLRDHUP) rdhup_seen_ = true;
  if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
    hangup_seen_ = true;
    // On a line of one descriptor the hang-up ends the output too: a pty whose caller closed
    // his end takes no more, and a door waiting for room there would wait until the idle
    // time-out, the caller's last keys unread behind the echo it cannot send. Those keys are
    // still read; what would go out is dropped, as on a modem without carrier.
    if (wfd_ == rfd_) {
      write_failed_ = true;
      ClearOut();
    }
    if (in_head_ == in_.size()) ReadChunk();
  }
  UpdateWatch();
  if (revents & POLLIN) NotifyArrival();
}

void HostLine::OnWritable(short revents) {
  if (revents & POLLOUT) Flush();
  if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
    write_failed_ = true;
    LoseCarrier();
  }
  UpdateWatch();
}

bool HostLine::ReadChunk() {
  if (rfd_ < 0 || read_done_) return false;
  std::uint8_t buf[kRxChunk];
  ssize_t n = is_socket_ ? recv(rfd_, buf, sizeof buf, MSG_DONTWAIT) : read(rfd_, buf, sizeof buf);
  // A hung-up descriptor with nothing more to read is at its end.
  if (n < 0 && WouldBlock(errno) && !hangup_seen_) return false;
  if (n <= 0) {
    // 0: the peer closed; EIO: a pty or tty hung up; ECONNRESET: a reset.
    read_done_ = true;
    if (!modem_wires_) LoseCarrier();
    return false;
  }
  if (in_head_ == in_.size()) in_.clear(), in_head_ = 0;
  if (telnet_) {
    std::vector<std::uint8_t> replies;
    telnet_->Decode(std::span(buf, static_cast<std::size_t>(n)), in_, replies);
    if (!replies.empty() && !write_failed_) Append(replies);
  } else {
    in_.insert(in_.end(), buf, buf + n);
  }
  return true;
}

void HostLine::Flush() {
  std::size_t pending = Pending();
  if (pending == 0 || wfd_ < 0 || write_failed_) return;
  const std::uint8_t* data = out_.data() + out_head_;
  ssize_t n;
  if (is_socket_)
    n = send(wfd_, data, pending, MSG_NOSIGNAL | MSG_DONTWAIT);
  else if (pipe_out_)
    n = WriteWithoutSigpipe(wfd_, data, pending);
  else
    n = write(wfd_, data, pending);
  if (n < 0 && !WouldBlock(errno)) {
    // EPIPE, ECONNRESET, EIO: nobody will read this any more.
    write_failed_ = true;
    ClearOut();
    LoseCarrier();
  } else if (n > 0) {
    out_head_ += static_cast<std::size_t>(n);
    if (out_head_ == out_tail_) ClearOut();
    // Room for a sender that met the full buffer: it must not wait for a sleep to end. An echo
    // written out is no news to anyone, and costs no second pass.
    if (full_seen_) {
      full_seen_ = false;
      Notify();
    }
  }
  UpdateWatch();
}

std::uint8_t* HostLine::OutSpace(std::size_t n) {
  if (out_.size() - out_tail_ < n) {
    const std::size_t pending = Pending();
    if (out_head_ > 0) {
      std::memmove(out_.data(), out_.data() + out_head_, pending);
      out_head_ = 0;
      out_tail_ = pending;
    }
    // Telnet replies are not bounded by kTxCapacity, so the space may have to grow.
    if (out_.size() - out_tail_ < n) out_.resize(std::max(2 * kTxCapacity, 2 * (pending + n)));
  }
  return out_.data() + out_tail_;
}

void HostLine::Append(std::span<const std::uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), OutSpace(bytes.size()));
  out_tail_ += bytes.size();
}

bool HostLine::HoldsInput() {
  return !modem_wires_ && rts_.has_value() && !*rts_;
}

std::size_t HostLine::TxRoom() {
  if (DiscardsOutput()) return kTxCapacity;
  std::size_t pending = Pending();
  if (pending < kTxCapacity) return kTxCapacity - pending;
  full_seen_ = true;
  return 0;
}

std::size_t HostLine::Transmit(std::span<const std::uint8_t> bytes) {
  if (DiscardsOutput()) return bytes.size();  // no carrier: the bytes go nowhere, as on a modem
  const std::size_t pending = Pending();
  // The UART sends one byte per call: that case is a bounds test and a store, with no call
  // unless the byte is the first to wait.
  if (bytes.size() == 1 && !telnet_ && pending < kTxCapacity && out_tail_ < out_.size()) {
    out_[out_tail_++] = bytes[0];
    if (pending == 0) UpdateWatch();
    return 1;
  }
  return TransmitSome(bytes, pending);
}

std::size_t HostLine::TransmitSome(std::span<const std::uint8_t> bytes, std::size_t pending) {
  if (pending >= kTxCapacity) {
    full_seen_ = true;
    return 0;
  }
  std::size_t taken = std::min(bytes.size(), kTxCapacity - pending);
  if (!telnet_) {
    std::copy_n(bytes.begin(), taken, OutSpace(taken));
    out_tail_ += taken;
  } else {
    // A doubled 0xFF may take the buffer one byte past its bound.
    std::uint8_t* to = OutSpace(2 * taken);
    std::uint8_t* const start = to;
    std::size_t i = 0;
    for (; i < bytes.size() && pending + static_cast<std::size_t>(to - start) < kTxCapacity; ++i) {
      *to++ = bytes[i];
      if (bytes[i] == telnet::kIac) *to++ = telnet::kIac;
    }
    out_tail_ += static_cast<std::size_t>(to - start);
    taken = i;
  }
  if (taken < bytes.size()) full_seen_ = true;
  // The watch asks for POLLOUT once bytes wait; adding to bytes already waiting changes nothing
  // there.
  if (pending == 0) UpdateWatch();
  return taken;
}

std::size_t HostLine::RxAvailable() {
  if (HoldsInput()) return 0;
  // A hung-up descriptor is no longer polled: what the caller sent before leaving is read here.
  if (in_head_ == in_.size() && hangup_seen_) ReadChunk();
  return in_.size() - in_head_;
}

std::size_t HostLine::Receive(std::span<std::uint8_t> out) {
  std::size_t n = std::min(out.size(), RxAvailable());
  // The UART looks on every pass: with nothing held and nothing taken the watch is as the
  // last change of the buffer left it.
  if (n == 0 && in_.empty() && !hangup_seen_) return 0;
  std::copy_n(in_.begin() + static_cast<std::ptrdiff_t>(in_head_), n, out.begin());
  in_head_ += n;
  if (in_head_ == in_.size()) {
    in_.clear();
    in_head_ = 0;
    // A hung-up descriptor is no longer polled: look for its end (or more bytes) now.
    if (hangup_seen_) ReadChunk();
    UpdateWatch();
    if (n > 0 && !connected_) Notify();  // the last of it is taken: the carrier drops now
  }
  return n;
}

void HostLine::DiscardReceived() {
  // What waits in the host kernel as well, read through the telnet decoder so that its
  // commands are still answered; bounded, so that a caller who keeps sending cannot hold the
  // door here.
  constexpr int kMostChunks = 64;
  for (int i = 0; i < kMostChunks; ++i) {
    in_.clear();
    in_head_ = 0;
    if (!ReadChunk()) break;
  }
  in_.clear();
  in_head_ = 0;
  UpdateWatch();
}

void HostLine::SetDtr(bool on) {
  bool first = !dtr_.has_value();
  bool was_on = dtr_.value_or(false);
  dtr_ = on;
  if (closed_) return;
  if (modem_wires_) {
    if (first && !on) return;  // the level at attach: keep the call the BBS holds
    int bit = TIOCM_DTR;
    ioctl(rfd_, on ? TIOCMBIS : TIOCMBIC, &bit);
    return;
  }
  if (was_on && !on) Shutdown(true);
}

void HostLine::SetRts(bool on) {
  bool held = HoldsInput();
  rts_ = on;
  if (closed_) return;
  if (modem_wires_) {
    int bit = TIOCM_RTS;
    ioctl(rfd_, on ? TIOCMBIS : TIOCMBIC, &bit);
    return;
  }
  UpdateWatch();
  // Bytes held back are there at once: keep the next pass from sleeping.
  if (held && !HoldsInput() && in_head_ < in_.size()) Loop().WakeBy(CurrentClock().MonotonicNs());
}

bool HostLine::Connected() {
  if (closed_) return false;
  if (modem_wires_) return ModemLines().dcd;
  return connected_ || in_head_ < in_.size();
}

wire::ModemInputs HostLine::Inputs() {
  if (closed_) return {};
  if (modem_wires_) return ModemLines();
  // A socket or pty is a null-modem cable with CTS and DSR tied up.
  return {.cts = true, .dsr = true, .dcd = connected_ || in_head_ < in_.size(), .ri = false};
}

bool HostLine::WaitForCaller(std::int64_t deadline_ns) {
  while (!Connected() && !closed_) {
    if (deadline_ns >= 0) {
      if (CurrentClock().MonotonicNs() >= deadline_ns) break;
      Loop().WakeBy(deadline_ns);
    }
    Loop().RunOnce();
  }
  return Connected();
}

void HostLine::Shutdown(bool hang_up) {
  if (released_) return;
  if (hang_up)
    Flush();
  else
    DrainBeforeClose(kFinalDrainMs);
  Detach();
  Release(hang_up);
  released_ = true;
  closed_ = true;
  rfd_ = wfd_ = -1;
  ClearOut();
  // No Notify: this runs inside the UART's own DTR write or a destructor; the UART sees the
  // carrier gone at its next look at the pins.
  connected_ = false;
}

void HostLine::DrainBeforeClose(int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  Flush();
  while (Pending() > 0 && !write_failed_ && wfd_ >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    end - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) break;
    pollfd p{wfd_, POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) break;
    Flush();
  }
}

}  // namespace torvex::host
