// SPDX-License-Identifier: MIT
#include "platform/host/lines.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/host/clock.h"
#include "platform/host/event_loop.h"

namespace torvex::host {

namespace {

// A serial device has no event for a changed modem pin: look at the pins this often while the
// loop sleeps, so a dropped carrier ends the door without waiting for a key.
constexpr std::int64_t kModemPollNs = 100'000'000;
// How long pending output may take to drain when the door leaves.
constexpr int kFinalDrainMs = 1000;

std::string Errno(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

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

void SetNoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // fails harmlessly off TCP
}

bool IsSocket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

struct SpeedEntry {
  speed_t code;
  std::uint32_t bps;
};
constexpr SpeedEntry kSpeeds[] = {
    {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
    {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
    {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
    {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
};

std::uint32_t SpeedToBps(speed_t code) {
  for (const auto& e : kSpeeds)
    if (e.code == code) return e.bps;
  return 115200;
}

speed_t BpsToSpeed(std::uint32_t bps) {
  const SpeedEntry* best = &kSpeeds[0];
  for (const auto& e : kSpeeds)
    if (e.bps <= bps) best = &e;
  return best->code;
}

// Gives a descriptor the BBS handed over back as it came: its flags (and terminal modes), and
// its number kept taken when it is one of the standard three.
struct HandedFd {
  int fd = -1;
  int flags = 0;
  std::optional<termios> modes;
  bool owned = false;  // we opened it: close it

  void Restore() {
    if (fd < 0) return;
    if (modes) tcsetattr(fd, TCSANOW, &*modes);
    fcntl(fd, F_SETFL, flags);
  }
  void Close() {
    if (fd < 0) return;
    if (!owned && fd <= 2) {
      int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
      if (null_fd >= 0) {
        dup2(null_fd, fd);
        close(null_fd);
      }
    } else {
      close(fd);
    }
    fd = -1;
  }
};

bool TakeOver(int fd, HandedFd& handed, std::string* error) {
  handed.fd = fd;
  handed.flags = fcntl(fd, F_GETFL);
  if (handed.flags < 0) {
    if (error) *error = Errno("descriptor " + std::to_string(fd));
    handed.fd = -1;
    return false;
  }
  fcntl(fd, F_SETFL, handed.flags | O_NONBLOCK);
  return true;
}

void MakeRaw(int fd, const termios& base) {
  termios raw = base;
  cfmakeraw(&raw);
  // Modem pins are read and driven explicitly; the door's own close must not drop DTR.
  raw.c_cflag |= CLOCAL | CREAD;
  raw.c_cflag &= ~(HUPCL | CRTSCTS);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &raw);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The stream machinery every kind shares.

HostLine::HostLine(Kind kind) : kind_(kind) {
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
      if (!read_done_ && in_head_ == in_.size() && !HoldsInput()) events |= POLLIN;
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
    pc::ModemInputs now = ModemLines();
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
    if (wfd_ == rfd_ && (revents & (POLLERR | POLLNVAL))) write_failed_ = true;
    if (in_head_ == in_.size()) ReadChunk();
  }
  UpdateWatch();
  if (revents & POLLIN) Notify();
}

void HostLine::OnWritable(short revents) {
  if (revents & POLLOUT) Flush();
  if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
    write_failed_ = true;
    LoseCarrier();
  }
  UpdateWatch();
}

void HostLine::ReadChunk() {
  if (rfd_ < 0 || read_done_) return;
  std::uint8_t buf[kRxChunk];
  ssize_t n = is_socket_ ? recv(rfd_, buf, sizeof buf, MSG_DONTWAIT) : read(rfd_, buf, sizeof buf);
  // A hung-up descriptor with nothing more to read is at its end.
  if (n < 0 && WouldBlock(errno) && !hangup_seen_) return;
  if (n <= 0) {
    // 0: the peer closed; EIO: a pty or tty hung up; ECONNRESET: a reset.
    read_done_ = true;
    if (!modem_wires_) LoseCarrier();
    return;
  }
  if (in_head_ == in_.size()) in_.clear(), in_head_ = 0;
  if (telnet_) {
    std::vector<std::uint8_t> replies;
    telnet_->Decode(std::span(buf, static_cast<std::size_t>(n)), in_, replies);
    if (!replies.empty() && !write_failed_) Append(replies);
  } else {
    in_.insert(in_.end(), buf, buf + n);
  }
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
    Notify();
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
  return pending < kTxCapacity ? kTxCapacity - pending : 0;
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
  if (pending >= kTxCapacity) return 0;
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

pc::ModemInputs HostLine::Inputs() {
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

// ---------------------------------------------------------------------------------------------
// The kinds.

namespace {

// A serial device (opened by path) or a tty the BBS handed over. Without modem wires (a pty's
// slave, say) it behaves like the other open lines: carrier while open, DTR falling closes it.
class TtyLine : public HostLine {
 public:
  TtyLine(Kind kind, HandedFd fd, termios modes) : HostLine(kind), fd_(fd) {
    fd_.modes = modes;
    MakeRaw(fd_.fd, modes);
    int bits;
    modem_wires_ = ioctl(fd_.fd, TIOCMGET, &bits) == 0;
    Attach(fd_.fd, fd_.fd, false);
    SetConnected(true);
  }
  ~TtyLine() override { Shutdown(false); }

  std::uint32_t Speed() override {
    termios t;
    if (fd_.fd < 0 || tcgetattr(fd_.fd, &t) != 0) return 115200;
    return SpeedToBps(cfgetospeed(&t));
  }

  void SetFormat(std::uint32_t speed, std::uint8_t line_control) override {
    termios t;
    if (closed_ || tcgetattr(fd_.fd, &t) != 0) return;
    if (speed > 0) {
      cfsetospeed(&t, BpsToSpeed(speed));
      cfsetispeed(&t, BpsToSpeed(speed));
    }
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag =
        (t.c_cflag & ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR)) | kSizes[line_control & 3];
    if (line_control & 0x04) t.c_cflag |= CSTOPB;
    if (line_control & 0x08) {
      t.c_cflag |= PARENB;
      if (!(line_control & 0x10)) t.c_cflag |= PARODD;
      if (line_control & 0x20) t.c_cflag |= CMSPAR;
    }
    tcsetattr(fd_.fd, TCSANOW, &t);
  }

  void SetBreak(bool on) override {
    if (!closed_ && modem_wires_) ioctl(fd_.fd, on ? TIOCSBRK : TIOCCBRK);
  }

 protected:
  pc::ModemInputs ModemLines() override {
    int bits = 0;
    if (fd_.fd < 0 || ioctl(fd_.fd, TIOCMGET, &bits) != 0) return {};
    return {.cts = (bits & TIOCM_CTS) != 0,
            .dsr = (bits & TIOCM_DSR) != 0,
            .dcd = (bits & TIOCM_CAR) != 0,
            .ri = (bits & TIOCM_RNG) != 0};
  }

  void Release(bool hang_up) override {
    (void)hang_up;
    // The modes as found, except that our close never drops DTR.
    fd_.modes->c_cflag &= ~HUPCL;
    fd_.Restore();
    fd_.Close();
  }

 private:
  HandedFd fd_;
};

// A socket or other stream: tcp: (owned), fd:N, stdio (one descriptor each way).
class StreamLine : public HostLine {
 public:
  StreamLine(Kind kind, HandedFd in, std::optional<HandedFd> out, bool telnet)
      : HostLine(kind), in_(in), out_(out) {
    telnet_wanted_ = telnet;
    int wfd = out ? out->fd : in.fd;
    bool socket = IsSocket(in.fd) && IsSocket(wfd);
    if (socket) SetNoDelay(wfd);
    Attach(in.fd, wfd, socket);
    SetConnected(true);
  }
  ~StreamLine() override { Shutdown(false); }

 protected:
  void Release(bool hang_up) override {
    for (HandedFd* fd : {&in_, out_ ? &*out_ : nullptr}) {
      if (!fd || fd->fd < 0) continue;
      // The BBS may hold a copy of the socket: only shutdown() ends the call for everyone.
      if (hang_up && IsSocket(fd->fd)) shutdown(fd->fd, SHUT_RDWR);
      fd->Restore();
      fd->Close();
    }
  }

 private:
  HandedFd in_;
  std::optional<HandedFd> out_;
};

// Listens for one caller; the listening socket closes once the caller is in.
class TcpListenLine : public HostLine {
 public:
  TcpListenLine(int listener, bool telnet) : HostLine(Kind::kTcpListen), listener_(listener) {
    telnet_wanted_ = telnet;
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = addr.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    listen_watch_ = Loop().Watch(listener_, POLLIN, [this](short) { Accept(); });
  }
  ~TcpListenLine() override { Shutdown(false); }

  int LocalPort() const override { return port_; }

 protected:
  void Release(bool hang_up) override {
    CloseListener();
    if (conn_ >= 0) {
      if (hang_up) shutdown(conn_, SHUT_RDWR);
      close(conn_);
      conn_ = -1;
    }
  }

 private:
  void Accept() {
    int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // the caller gave up already, or EAGAIN: keep listening
    CloseListener();
    conn_ = fd;
    SetNoDelay(fd);
    Attach(fd, fd, true);
    SetConnected(true);
  }
  void CloseListener() {
    if (listen_watch_ >= 0) Loop().Unwatch(listen_watch_);
    listen_watch_ = -1;
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
  }

  int listener_;
  int listen_watch_ = -1;
  int conn_ = -1;
  int port_ = -1;
};

// A new pseudo-terminal whose other end is linked at a path, for a terminal program as the
// caller. A pty has no modem lines: the master reports POLLHUP (and EIO) while no one has the
// other end open, and nothing at all before the first open, so the line opens and closes that
// end once itself and watches the device with inotify to see a caller arrive.
class PtyLine : public HostLine {
 public:
  PtyLine() : HostLine(Kind::kPty) {}
  ~PtyLine() override { Shutdown(false); }

  bool Open(const std::string& link, std::string* error) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      if (error) *error = Errno("pseudo-terminal");
      return false;
    }
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) {
      if (error) *error = Errno("pseudo-terminal");
      return false;
    }
    device_ = name;
    // Termios calls on the master set the other end's modes: raw, so the caller's terminal
    // program gets the bytes as they are and nothing is echoed back into the door.
    termios t;
    if (tcgetattr(master_, &t) == 0) MakeRaw(master_, t);

    struct stat st;
    if (lstat(link.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) {
        if (error) *error = link + ": exists and is not a symbolic link";
        return false;
      }
      unlink(link.c_str());
    }
    if (symlink(device_.c_str(), link.c_str()) != 0) {
      if (error) *error = Errno(link);
      return false;
    }
    link_ = link;

    notify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notify_ < 0 || inotify_add_watch(notify_, device_.c_str(), IN_OPEN) < 0) {
      if (error) *error = Errno("inotify " + device_);
      return false;
    }
    int other = open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (other >= 0) close(other);
    DrainNotify();
    notify_watch_ = Loop().Watch(notify_, POLLIN, [this](short) {
      DrainNotify();
      CheckCaller();
    });
    CheckCaller();
    return true;
  }

  std::string PeerDevice() const override { return device_; }

 protected:
  void Release(bool hang_up) override {
    (void)hang_up;
    if (notify_watch_ >= 0) Loop().Unwatch(notify_watch_);
    notify_watch_ = -1;
    if (notify_ >= 0) close(notify_);
    notify_ = -1;
    if (master_ >= 0) close(master_);  // the caller's end hangs up
    master_ = -1;
    char target[128];
    ssize_t n = link_.empty() ? -1 : readlink(link_.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == device_)
      unlink(link_.c_str());
  }

 private:
  void DrainNotify() {
    char buf[4096];
    while (read(notify_, buf, sizeof buf) > 0) {
    }
  }
  // Whether someone has the other end open now; a caller who leaves and comes back brings the
  // carrier back, as a modem answering a new call.
  void CheckCaller() {
    if (closed_ || Connected()) return;
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, 0) < 0 || (p.revents & POLLHUP)) return;
    Attach(master_, master_, false);
    SetConnected(true);
  }

  int master_ = -1;
  int notify_ = -1;
  int notify_watch_ = -1;
  std::string device_;
  std::string link_;
};

using Kind = HostLine::Kind;

std::optional<int> ParseInt(std::string_view s) {
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// "[ADDR:]PORT", "HOST:PORT", "[v6]:PORT".
bool SplitHostPort(std::string_view s, std::string& host, std::string& port) {
  auto colon = s.rfind(':');
  if (colon == std::string_view::npos) {
    host.clear();
    port = std::string(s);
  } else {
    host = std::string(s.substr(0, colon));
    port = std::string(s.substr(colon + 1));
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  auto n = ParseInt(port);
  return n && *n >= 0 && *n <= 65535;
}

std::unique_ptr<HostLine> OpenTty(Kind kind, const std::string& path, std::string* error) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = Errno(path);
    return nullptr;
  }
  termios modes;
  if (tcgetattr(fd, &modes) != 0) {
    if (error) *error = Errno(path);
    close(fd);
    return nullptr;
  }
  HandedFd handed;
  TakeOver(fd, handed, error);
  handed.owned = true;
  return std::make_unique<TtyLine>(kind, handed, modes);
}

// A socket on the first address of host:port that `use` accepts (bind and listen, or connect);
// -1 with the reason in error otherwise.
int SocketTo(const std::string& host, const std::string& port, int flags, int type_flags,
             const std::function<bool(int, const addrinfo&)>& use, std::string* error) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    if (error) *error = host + ": " + gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  std::string why;
  for (addrinfo* a = found; a; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | type_flags | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (use(fd, *a)) break;
    why = Errno(host + ":" + port);
    close(fd);
    fd = -1;
  }
  freeaddrinfo(found);
  if (fd < 0 && error) *error = why.empty() ? host + ": no address" : why;
  return fd;
}

std::unique_ptr<HostLine> OpenListen(std::string_view where, bool telnet, std::string* error) {
  std::string host, port;
  if (!SplitHostPort(where, host, port)) {
    if (error) *error = "bad port in tcp-listen:" + std::string(where);
    return nullptr;
  }
  if (host.empty()) host = "127.0.0.1";
  auto bind_listen = [](int fd, const addrinfo& a) {
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    return bind(fd, a.ai_addr, a.ai_addrlen) == 0 && listen(fd, 1) == 0;
  };
  int fd = SocketTo(host, port, AI_PASSIVE, SOCK_NONBLOCK, bind_listen, error);
  if (fd < 0) return nullptr;
  return std::make_unique<TcpListenLine>(fd, telnet);
}

std::unique_ptr<HostLine> OpenConnect(std::string_view where, bool telnet, std::string* error) {
  std::string host, port;
  if (!SplitHostPort(where, host, port) || host.empty()) {
    if (error) *error = "tcp: needs HOST:PORT, not " + std::string(where);
    return nullptr;
  }
  auto connect_to = [](int fd, const addrinfo& a) {
    return connect(fd, a.ai_addr, a.ai_addrlen) == 0;
  };
  int fd = SocketTo(host, port, 0, 0, connect_to, error);
  if (fd < 0) return nullptr;
  HandedFd handed;
  TakeOver(fd, handed, error);
  handed.owned = true;
  return std::make_unique<StreamLine>(Kind::kTcp, handed, std::nullopt, telnet);
}

std::unique_ptr<HostLine> OpenFd(std::string_view number, bool telnet, std::string* error) {
  auto fd = ParseInt(number);
  if (!fd || *fd < 0) {
    if (error) *error = "fd: needs a descriptor number, not " + std::string(number);
    return nullptr;
  }
  termios modes;
  bool tty = tcgetattr(*fd, &modes) == 0;
  if (telnet && !IsSocket(*fd)) {
    if (error) *error = "fd:" + std::to_string(*fd) + " is not a socket: no telnet framing";
    return nullptr;
  }
  HandedFd handed;
  if (!TakeOver(*fd, handed, error)) return nullptr;
  if (tty) return std::make_unique<TtyLine>(Kind::kFd, handed, modes);
  return std::make_unique<StreamLine>(Kind::kFd, handed, std::nullopt, telnet);
}

std::unique_ptr<HostLine> OpenStdio(bool telnet, std::string* error) {
  if (telnet && !(IsSocket(0) && IsSocket(1))) {
    if (error) *error = "stdio is not a socket: no telnet framing";
    return nullptr;
  }
  HandedFd in, out;
  if (!TakeOver(0, in, error) || !TakeOver(1, out, error)) {
    in.Restore();
    return nullptr;
  }
  termios modes;
  if (tcgetattr(0, &modes) == 0) {
    in.modes = modes;
    MakeRaw(0, modes);
  }
  return std::make_unique<StreamLine>(Kind::kStdio, in, out, telnet);
}

}  // namespace

std::unique_ptr<HostLine> OpenHostLine(std::string_view setting, std::string* error) {
  bool telnet = false;
  std::string_view body = setting;
  if (auto comma = setting.find(','); comma != std::string_view::npos) {
    std::string_view option = setting.substr(comma + 1);
    body = setting.substr(0, comma);
    if (option != "telnet") {
      if (error) *error = "unknown line option \"" + std::string(option) + "\"";
      return nullptr;
    }
    telnet = true;
  }
  auto starts = [&](std::string_view prefix) { return body.substr(0, prefix.size()) == prefix; };
  bool socket_kind = starts("tcp-listen:") || starts("tcp:") || starts("fd:") || body == "stdio";
  if (telnet && !socket_kind) {
    if (error) *error = "telnet framing needs a socket line, not " + std::string(body);
    return nullptr;
  }
  if (starts("/")) return OpenTty(HostLine::Kind::kSerialDevice, std::string(body), error);
  if (starts("tty:"))
    return OpenTty(HostLine::Kind::kSerialDevice, std::string(body.substr(4)), error);
  if (starts("pty:")) {
    auto line = std::make_unique<PtyLine>();
    if (!line->Open(std::string(body.substr(4)), error)) return nullptr;
    return line;
  }
  if (starts("tcp-listen:")) return OpenListen(body.substr(11), telnet, error);
  if (starts("tcp:")) return OpenConnect(body.substr(4), telnet, error);
  if (starts("fd:")) return OpenFd(body.substr(3), telnet, error);
  if (body == "stdio") return OpenStdio(telnet, error);
  if (error) *error = "unknown line \"" + std::string(setting) + "\"";
  return nullptr;
}

std::string HostLineSetting(int com) {
  std::string name = "TORVEX_COM" + std::to_string(com);
  const char* value = std::getenv(name.c_str());
  if (value && *value) return value;
  return "/dev/ttyS" + std::to_string(com - 1);
}

}  // namespace torvex::host
