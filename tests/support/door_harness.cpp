// SPDX-License-Identifier: MIT
#include "support/door_harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <stdexcept>

#include "app/frame/host_connection.h"
#include "kit/console/status_bar.h"
#include "kit/session/drop_files.h"
#include "kit/startup/start.h"
#include "platform/bios/keyboard.h"
#include "platform/bios/video.h"
#include "platform/dos/process.h"
#include "platform/dos/program_args.h"
#include "platform/dos/termination.h"
#include "platform/host/event_loop.h"
#include "platform/pc/machine.h"
#include "platform/pc/memory_line.h"
#include "platform/wire/serial_line.h"
#include "support/file_fixtures.h"
#include "support/session_fixture.h"

namespace torvex::testing {

namespace {

// The door's own run ends by unwinding to RunProgram; a script that runs dry while the door
// sleeps with no deadline at all would hang, so it ends the test instead.
struct EndlessWait : std::runtime_error {
  EndlessWait() : std::runtime_error("the door waits with no deadline and nothing left to type") {}
};

// mkdtemp fills in the X's in place, so tmpl holds the real path afterwards.
std::string MakeTempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "torvex-door-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("no temporary directory");
  return tmpl;
}

// Doors run one after another in the same process, so what an earlier one left in the loop and the
// modules is cleared before the program is loaded again.
void FreshModules() {
  host::Loop().Reset();
  ResetAllModules();
  LoadProgramAfresh();
}

}  // namespace

DoorHarness::DoorHarness(host::LocalDateTime start)
    : home_(MakeTempDir()),
      clock_(start),
      line_(std::make_unique<pc::testing::MemoryLine>()),
      caller_screen_(std::make_unique<test::CallerScreen>()) {
  frame::ConnectMachineToHost();
  char cwd[4096];
  old_cwd_ = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
  if (::chdir(home_.c_str()) != 0) throw std::runtime_error("cannot enter " + home_);
  ::setenv("PCEXPRESS", home_.c_str(), 1);
  host::SetClock(&clock_);
  FreshModules();
  host::Loop().SetSleeper([this](std::int64_t until) { OnSleep(until); });
  pc::InstallMachinePump();
  pc::TheMachine().AttachLine(0, line_.get());
  // Text already buffered belongs to the old standard error and must leave before descriptor 2 is
  // redirected. The duplicate lets the destructor put the old one back.
  std::fflush(stderr);
  saved_stderr_ = ::dup(2);
  if (std::FILE* f = std::fopen(Path("stderr.txt").c_str(), "w")) {
    ::dup2(::fileno(f), 2);
    // Descriptor 2 is a copy of its own, so the file stays open for it after this close.
    std::fclose(f);
  }
}

DoorHarness::~DoorHarness() {
  // Flushed while descriptor 2 still leads to the harness's file, so that the door's late output
  // does not land in the test's own.
  std::fflush(stderr);
  if (saved_stderr_ >= 0) {
    ::dup2(saved_stderr_, 2);
    ::close(saved_stderr_);
  }
  host::Loop().Reset();
  ResetAllModules();
  // The machine and the host hold plain pointers to line_ and clock_, which are members of this
  // object; both are detached before the members go.
  pc::TheMachine().AttachLine(0, nullptr);
  host::SetClock(nullptr);
  ::unsetenv("PCEXPRESS");
  // The working directory is restored before the temporary one, which the process has been
  // standing in, is removed.
  [[maybe_unused]] int rc = ::chdir(old_cwd_.c_str());
  std::error_code ec;
  std::filesystem::remove_all(home_, ec);
}

std::string DoorHarness::Path(std::string_view name) const {
  return home_ + "/" + std::string(name);
}

void DoorHarness::WriteFile(std::string_view name, std::string_view bytes) const {
  std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string DoorHarness::ReadFile(std::string_view name) const {
  return Slurp(Path(name));
}

DropFileRecord DoorHarness::Caller(std::string_view name, std::string_view location, bool remote) {
  DropFileRecord d;
  d.SetUserName(name);
  d.SetLocation(location);
  d.SetTimeLeft(45);
  d.SetAnsiFlag(true);
  d.SetSecurityLevel(100);
  d.SetScreenLines(25);
  d.SetLocalLogin(!remote);
  d.SetPortNumber(remote ? 1 : 0);
  d.SetBaudRate(remote ? 115200 : 0);
  d.SetPortDriverType(0);
  return d;
}

BbsConfigRecord DoorHarness::Bbs(std::string_view name) {
  BbsConfigRecord c;
  c.SetBbsName(name);
  c.SetSysopName("The Sysop");
  FillDefaultColours(c);
  return c;
}

void DoorHarness::WriteBbsFiles(const std::string& dir, int node, const DropFileRecord& record,
                                const BbsConfigRecord& config) {
  auto write = [&](const std::string& stem, const auto& image) {
    const auto& b = image.bytes();
    std::ofstream out(dir + "/" + stem + std::to_string(node), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  };
  write(kDropFileStem, record);
  write(kConfigFileStem, config);
}

DropFileRecord DoorHarness::ReadDropFile(int node) const {
  DropFileRecord d;
  std::string bytes = ReadFile("PCEDOOR.DA" + std::to_string(node));
  // A short file leaves the rest of the record as constructed, and bytes past the record's size
  // are ignored.
  std::copy_n(bytes.begin(), std::min(bytes.size(), d.bytes().size()), d.bytes().begin());
  return d;
}

void DoorHarness::SysopTypes(std::string_view text) {
  // The cast to an unsigned byte keeps the scan code half zero: 0x82 as a signed char would widen
  // to 0xFF82.
  for (char c : text) SysopPresses(static_cast<std::uint8_t>(c));
}

// Queues a step for OnSleep, which tries it again at each wait until it returns true. With one key
// stored at a time, a long text cannot overrun the keyboard buffer.
void DoorHarness::SysopPresses(std::uint16_t keystroke) {
  script_.push_back([keystroke] {
    if (bios::KeystrokeAvailable()) return false;  // the door has not taken the last one yet
    bios::StoreKeystroke(keystroke);
    return true;
  });
}

void DoorHarness::CallerTypes(std::string_view bytes) {
  // The step runs long after this call, so it owns a copy of the text.
  script_.push_back([this, text = std::string(bytes)] {
    if (!line_->incoming.empty()) return false;
    line_->incoming.insert(line_->incoming.end(), text.begin(), text.end());
    return true;
  });
}

void DoorHarness::CallerHangsUp() {
  script_.push_back([this] {
    line_->inputs.dcd = false;
    return true;
  });
}

void DoorHarness::Wait(double seconds) {
  script_.push_back([this, seconds] {
    clock_.AdvanceSeconds(seconds);
    return true;
  });
}

// Stands in for the event loop's sleep and moves the fake clock instead. Each call collects the
// door's output and then tries at most one script step. Once the script is empty it jumps to the
// deadline.
void DoorHarness::OnSleep(std::int64_t until) {
  TakeCallerOutput();
  // Bounds the number of waits, so a door that keeps waiting without end fails the test instead of
  // hanging it.
  if (--sleeps_left_ < 0) throw EndlessWait();
  // A small step of time for every wait, so that a script of keys takes time as typing does.
  clock_.AdvanceSeconds(0.05);
  if (!script_.empty() && script_.front()()) {
    script_.pop_front();
    return;
  }
  // Time does not leap to the deadline here, as that could set off a time-out while keys are still
  // queued.
  if (!script_.empty()) return;  // the door is still busy with what it was given
  if (until < 0) throw EndlessWait();
  // Read after the small step above, so only the remainder is added: a deadline one second away
  // gets 0.05 and then 0.95 seconds. A deadline already passed adds nothing.
  std::int64_t now = clock_.MonotonicNs();
  if (until > now) clock_.Advance(until - now);
}

void DoorHarness::TakeCallerOutput() {
  if (line_->sent.empty()) return;
  caller_screen_->Feed(line_->sent);
  // Cleared once fed, so that no byte is rendered twice.
  line_->sent.clear();
}

namespace {
// The function given to RunProgram captures nothing, so it finds the door and the hook through
// these two. They are set just for the length of a run, and the hook points into the harness.
void (*running_door)() = nullptr;
std::function<void()>* running_hook = nullptr;
}  // namespace

int DoorHarness::Run(std::vector<std::string> args, void (*door)()) {
  dos::SetCommandLine(std::move(args));
  running_door = door;
  running_hook = &after_start_up_;
  int code = dos::RunProgram([] {
    StartSession();
    if (*running_hook) (*running_hook)();
    if (running_door) running_door();
  });
  running_door = nullptr;
  running_hook = nullptr;
  // The machine's last bytes reach the line at the next pump.
  pc::TheMachine().Pump();
  // No further wait will collect these bytes, so the last of the output is taken by hand.
  TakeCallerOutput();
  std::fflush(stderr);
  return code;
}

std::string DoorHarness::SysopRow(int row) const {
  std::string s;
  for (int c = 0; c < bios::kColumns; ++c) s += static_cast<char>(bios::Screen().At(row, c).ch);
  // On a blank row the search gives npos, which plus one wraps to 0, so the whole string is
  // erased.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::uint8_t DoorHarness::SysopAttr(int row, int col) const {
  return bios::Screen().At(row, col).attr;
}

std::string DoorHarness::SysopScreen() const {
  std::string s;
  for (int r = 0; r < bios::Screen().Rows(); ++r) s += SysopRow(r) + "\n";
  return s;
}

bool DoorHarness::SysopSees(std::string_view text) const {
  // Rows are joined by newlines, so a phrase broken across two rows matches only if text has the
  // newline at the break.
  return SysopScreen().find(text) != std::string::npos;
}

std::string DoorHarness::Stderr() const {
  // The file is read back by name, so text still in the stream's buffer has to be written out
  // first.
  std::fflush(stderr);
  return ReadFile("stderr.txt");
}

}  // namespace torvex::testing
