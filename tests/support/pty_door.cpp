// SPDX-License-Identifier: MIT
#include "support/pty_door.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "support/socket_caller.h"

namespace torvex::test {

// Starts a door binary under a PtySession and, for a remote caller, connects a loopback socket to
// the TCP port that stands in for the door's COM1. LocalDoor turns a DoorProgram into PtyOptions;
// the RemoteDoor constructor adds the COM1 setting, waits until the door listens and then
// connects. From there the waits drain the socket into caller_ from inside the sysop session's
// WaitUntil, so one thread keeps both screens moving.
PtyOptions LocalDoor(const DoorProgram& door) {
  PtyOptions o;
  o.program = door.program;
  o.args = {"-N" + std::to_string(door.node)};
  o.args.insert(o.args.end(), door.args.begin(), door.args.end());
  o.cwd = door.cwd.empty() ? door.home : door.cwd;
  o.env = {"PCEXPRESS=" + door.home};
  // A later entry for a name wins, so door.env can replace even PCEXPRESS.
  o.env.insert(o.env.end(), door.env.begin(), door.env.end());
  o.faketime = door.faketime;
  return o;
}

RemoteDoor::RemoteDoor(const DoorProgram& door) {
  int port = FreePort();
  PtyOptions o = LocalDoor(door);
  o.env.push_back("TORVEX_COM1=tcp-listen:127.0.0.1:" + std::to_string(port) +
                  (door.telnet ? ",telnet" : ""));
  sysop_ = std::make_unique<PtySession>(o);
  // On either early return fd_ stays -1, so connected() is false while the sysop's session can
  // still be examined.
  if (!sysop_->started()) return;
  // The door opens its line after start-up; until then there is nothing to connect to.
  if (!sysop_->WaitUntil([&] { return Listening(port); }, 10s)) return;
  fd_ = ConnectTo(port);
  // PumpCaller reads until the socket has nothing left; on a blocking socket its last read would
  // hang.
  if (fd_ >= 0) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

RemoteDoor::~RemoteDoor() {
  HangUp();
}

void RemoteDoor::CallerTypes(std::string_view bytes) {
  while (fd_ >= 0 && !bytes.empty()) {
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // With the send buffer full, the door's output is read before the next try, as the door may
    // itself be waiting for the caller to take bytes.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      PumpCaller(10ms);
      continue;
    }
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void RemoteDoor::PumpCaller(std::chrono::milliseconds wait) {
  if (fd_ < 0) return;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) {
      caller_.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
      continue;
    }
    return;  // nothing more for now, or the line has ended
  }
}

bool RemoteDoor::WaitForCaller(std::string_view text, std::chrono::milliseconds timeout) {
  return sysop_ && sysop_->WaitUntil(
                       [&] {
                         PumpCaller(5ms);
                         return caller_.Contains(text);
                       },
                       timeout);
}

bool RemoteDoor::WaitForSysop(std::string_view text, std::chrono::milliseconds timeout) {
  return sysop_ && sysop_->WaitUntil(
                       [&] {
                         PumpCaller(0ms);
                         return sysop_->ScreenContains(text);
                       },
                       timeout);
}

void RemoteDoor::HangUp() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::optional<int> RemoteDoor::WaitForExit(std::chrono::milliseconds timeout) {
  if (!sysop_) return std::nullopt;
  // The result is not needed: the call below returns the exit code, or nothing if the door still
  // runs.
  sysop_->WaitUntil(
      [&] {
        PumpCaller(0ms);
        return sysop_->Exited();
      },
      timeout);
  return sysop_->WaitForExit(10ms);
}

}  // namespace torvex::test
