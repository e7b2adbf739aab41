// SPDX-License-Identifier: MIT
// A door run in the test's own process on the fake machine: the BBS home directory a temporary
// directory (also the working directory), the clock fake, the sysop at the console and the
// caller on COM1 both following a script, and both screens read back. Each step of the script
// happens when the door next waits (the event loop would sleep); with the script done, time
// runs on to each deadline, so a door that keeps waiting meets its idle time-out.
//
//   DoorHarness door;
//   door.WriteDropFile(1, DoorHarness::Caller("Ann Lee", "Oslo", /*remote=*/true));
//   door.CallerTypes("y");
//   EXPECT_EQ(door.Run({"-N1"}, MyDoor), 0);
//   EXPECT_TRUE(door.CallerSees("Goodbye"));
//   EXPECT_TRUE(door.SysopSees("Goodbye"));
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/session/session.h"
#include "platform/host/clock.h"
#include "support/caller_screen.h"

namespace torvex::pc::testing {
class MemoryLine;
}  // namespace torvex::pc::testing

namespace torvex::testing {

// A door in the test's process on the fake machine, with a scripted sysop and caller.
class DoorHarness {
 public:
  // The clock starts at start (local time); the default is 2026-12-22 10:20:00, a Tuesday.
  explicit DoorHarness(host::LocalDateTime start = {2026, 12, 22, 2, 10, 20, 0, 0});
  ~DoorHarness();
  DoorHarness(const DoorHarness&) = delete;
  DoorHarness& operator=(const DoorHarness&) = delete;

  // The BBS home directory (PCEXPRESS) and working directory of the door.
  const std::string& Home() const { return home_; }
  std::string Path(std::string_view name) const;  // a file's path in the home directory
  // Writes a file of the home directory.
  void WriteFile(std::string_view name, std::string_view bytes) const;
  // The file's bytes; empty when it is not there.
  std::string ReadFile(std::string_view name) const;

  // A caller's record as a BBS writes it: name, location, 45 minutes left, ANSI, security 100,
  // 25 screen lines; remote ones on COM1 through the UART.
  static DropFileRecord Caller(std::string_view name, std::string_view location,
                               bool remote = false);
  // A node configuration: the BBS's name and sysop, the kit's default prompt and chat colours.
  static BbsConfigRecord Bbs(std::string_view name = "TORVeX Test BBS");
  // The node's native drop file PCEDOOR.DA<node> and configuration EXPRESS.CF<node> in the home
  // directory, as a BBS writes them before it starts a door (a remote caller needs both).
  void WriteDropFile(int node, const DropFileRecord& record,
                     const BbsConfigRecord& config = Bbs()) const {
    WriteBbsFiles(home_, node, record, config);
  }
  // The same in any directory (for a real door under a pty, support/pty_door.h).
  static void WriteBbsFiles(const std::string& dir, int node, const DropFileRecord& record,
                            const BbsConfigRecord& config = Bbs());
  // The drop file as the door left it.
  DropFileRecord ReadDropFile(int node) const;

  // The script. Keys at the console: each character of text one key, after the door took the
  // one before it.
  void SysopTypes(std::string_view text);
  // One BIOS keystroke (scan code << 8 | ASCII), for function, cursor and Alt keys.
  void SysopPresses(std::uint16_t keystroke);
  // Bytes from the caller's terminal, in one piece, once the door took the ones before them.
  void CallerTypes(std::string_view bytes);
  // The caller's carrier drops.
  void CallerHangsUp();
  // Nobody types for this many seconds.
  void Wait(double seconds);

  // Runs fn once start-up is done, before the door: to look at or change what start-up left.
  void AfterStartUp(std::function<void()> fn) { after_start_up_ = std::move(fn); }

  // StartSession with args as the command line, then door, through the exit chain: the exit
  // code the BBS would see. Once per harness: a second run wants a new one.
  int Run(std::vector<std::string> args, void (*door)());

  // The sysop's screen (rows and columns from 0): a row's text with trailing blanks cut, a
  // cell's text attribute, the whole screen one row a line.
  // @{
  std::string SysopRow(int row) const;
  std::uint8_t SysopAttr(int row, int col) const;
  std::string SysopScreen() const;
  // @}
  bool SysopSees(std::string_view text) const;  // a row of the sysop's screen contains text

  // The caller's screen, rendered from what the door sent down COM1 (empty in a local
  // session).
  const test::CallerScreen& CallerView() const { return *caller_screen_; }
  // A row of the caller's screen contains text.
  bool CallerSees(std::string_view text) const { return caller_screen_->Contains(text); }
  // What the door wrote to its standard error (its fatal reports).
  std::string Stderr() const;

  host::FakeClock& Clock() { return clock_; }  // the fake clock, to move time by hand

 private:
  void OnSleep(std::int64_t until);
  void TakeCallerOutput();

  std::string home_;
  std::string old_cwd_;
  int saved_stderr_ = -1;
  host::FakeClock clock_;
  std::unique_ptr<pc::testing::MemoryLine> line_;
  std::unique_ptr<test::CallerScreen> caller_screen_;
  std::deque<std::function<bool()>> script_;
  std::function<void()> after_start_up_;  // a step returns false while it cannot happen yet
  int sleeps_left_ = 1000000;
};

}  // namespace torvex::testing
