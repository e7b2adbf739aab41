// SPDX-License-Identifier: MIT
// pty:PATH: a terminal program on the pseudo-terminal linked at PATH.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/host/event_loop.h"
#include "platform/host/lines/parts.h"

namespace torvex::host::lines {

namespace {

// A new pseudo-terminal whose other end is linked at a path, for a terminal program as the
// caller. A pty has no modem lines: the master reports POLLHUP (and EIO) while no one has the
// other end open, and nothing at all before the first open, so the line opens and closes that
// end once itself and watches the device with inotify to see a caller arrive.
class PtyLine : public HostLine {
 public:
  explicit PtyLine(const LineKind& kind) : HostLine(kind) {}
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

}  // namespace

std::unique_ptr<HostLine> OpenPtyLine(const LineKind& kind, std::string_view address, bool telnet,
                                      std::string* error) {
  (void)telnet;  // not a socket: the parser has refused telnet framing already
  auto line = std::make_unique<PtyLine>(kind);
  if (!line->Open(std::string(address), error)) return nullptr;
  return line;
}

}  // namespace torvex::host::lines
