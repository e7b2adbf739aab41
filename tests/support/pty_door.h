// SPDX-License-Identifier: MIT
// The real door binary as a BBS runs it: the sysop's terminal a pseudo-terminal read back through
// libvterm (PtySession), and for a remote caller COM1 a loopback TCP line that the test connects
// to as the caller, whose terminal a CallerScreen renders. Real time passes here: every wait
// polls up to its timeout and returns as soon as what it waits for is there.
//
//   DoorHarness::WriteBbsFiles(dir, 1, DoorHarness::Caller("Ann Lee", "Oslo", true));
//   RemoteDoor door({.program = TORVEX_DOOR_HELLO, .home = dir});
//   ASSERT_TRUE(door.WaitForCaller("Hello, Ann Lee"));
//   door.CallerTypes("q");
//   EXPECT_EQ(door.WaitForExit(), 0);
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/caller_screen.h"
#include "support/pty_session.h"

namespace torvex::test {

// A door program and how the BBS starts it.
struct DoorProgram {
  std::string program{};  // the door's binary
  std::string home{};     // BBS home directory (PCEXPRESS), where the drop file is
  std::string cwd{};      // the door's working directory, where its own files are; empty: home
  int node = 1;           // the door is started with -N<node> (0..9)
  std::vector<std::string> args{};  // more switches after -N<node>
  std::vector<std::string> env{};   // NAME=VALUE for the door
  std::string faketime{};           // as PtyOptions::faketime: "+0 x50" runs time 50 times faster
  bool telnet = false;              // telnet framing on the caller's line
};

// The door in a local session: only the sysop's terminal.
PtyOptions LocalDoor(const DoorProgram& door);

// The door under a pty with a remote caller on a socket.
class RemoteDoor {
 public:
  // Starts the door with COM1 on a free loopback port and connects the caller to it.
  explicit RemoteDoor(const DoorProgram& door);
  ~RemoteDoor();
  RemoteDoor(const RemoteDoor&) = delete;
  RemoteDoor& operator=(const RemoteDoor&) = delete;

  // The door started and the caller is connected.
  bool connected() const { return fd_ >= 0; }
  PtySession& Sysop() { return *sysop_; }                 // the sysop's terminal
  const CallerScreen& Caller() const { return caller_; }  // the caller's terminal

  // Bytes from the caller's terminal, as they are.
  void CallerTypes(std::string_view bytes);
  // Reads from both sides until the caller's screen (or the sysop's) shows text.
  // @{
  bool WaitForCaller(std::string_view text, std::chrono::milliseconds timeout = 10s);
  bool WaitForSysop(std::string_view text, std::chrono::milliseconds timeout = 10s);
  // @}
  // The caller's end of the line closes: the door sees its carrier drop.
  void HangUp();
  // The door's exit code (128 + a signal); nothing if it still runs at the timeout.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout = 10s);

 private:
  void PumpCaller(std::chrono::milliseconds wait);

  std::unique_ptr<PtySession> sysop_;
  CallerScreen caller_;
  int fd_ = -1;
};

}  // namespace torvex::test
