// SPDX-License-Identifier: MIT
// A door session on real files: PCEXPRESS names a temporary directory, the clock is fake, the
// standard error is caught in a file, and every global goes back to its load-time state.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kit/console/status_bar.h"
#include "kit/session/session.h"
#include "kit/startup/start.h"
#include "platform/bios/video.h"
#include "platform/dos/process.h"
#include "platform/dos/program_args.h"
#include "platform/dos/termination.h"
#include "platform/host/clock.h"
#include "support/file_fixtures.h"

namespace torvex::testing {

// A new load of the program on the same machine (the screen keeps what it shows): the
// modules' start-up and the load-time values it leaves alone, as on a colour screen.
inline void LoadProgramAfresh() {
  dos::RemoveTerminationSignals();
  InitialiseModules();
  MonoDisplay = false;
  BarTextColour = 0;
  BarHighlightColour = 4;
  BarBackColour = 15;
}

class SessionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("PCEXPRESS", dir_.path().c_str(), 1);
    host::SetClock(&clock_);
    ResetAllModules();
    ResetGlobals();
    std::fflush(stderr);
    saved_stderr_ = ::dup(2);
    std::FILE* f = std::fopen((dir_ / "stderr.txt").c_str(), "w");
    ::dup2(::fileno(f), 2);
    std::fclose(f);
  }
  void TearDown() override {
    std::fflush(stderr);
    ::dup2(saved_stderr_, 2);
    ::close(saved_stderr_);
    ResetAllModules();
    host::SetClock(nullptr);
    ::unsetenv("PCEXPRESS");
    door_ = nullptr;
  }
  static void ResetGlobals() { LoadProgramAfresh(); }

  // Runs StartSession and then the door body through the exit chain; the process exit code.
  int Run(std::vector<std::string> args, std::function<void()> door = nullptr) {
    dos::SetCommandLine(std::move(args));
    door_ = std::move(door);
    return dos::RunProgram([] {
      StartSession();
      if (door_) door_();
    });
  }

  std::string Stderr() { return Slurp(dir_ / "stderr.txt"); }

  // A drop record and a configuration record whose unused bytes are noise, with the fields the
  // tests rely on.
  static DropFileRecord NoisyDrop(std::uint32_t seed, bool remote = false) {
    DropFileRecord d;
    std::mt19937 rng(seed);
    for (auto& b : d.bytes()) b = static_cast<std::uint8_t>(rng());
    d.SetUserName("Joe Caller");
    d.SetTimeLeft(45);
    d.SetAnsiFlag(true);
    d.SetLocalLogin(!remote);
    d.SetSecurityLevel(100);
    d.SetVipFlag(false);
    d.SetKillUserFlag(false);
    return d;
  }
  static BbsConfigRecord NoisyConfig(std::uint32_t seed) {
    BbsConfigRecord c;
    std::mt19937 rng(seed);
    for (auto& b : c.bytes()) b = static_cast<std::uint8_t>(rng());
    c.SetBbsName("Test BBS");
    c.SetPromptColours(1, "\x1b[0;31m");
    return c;
  }
  template <std::size_t N>
  static std::vector<std::uint8_t> BytesOf(const RecordImage<N>& r) {
    return {r.bytes().begin(), r.bytes().end()};
  }
  std::string DropPath(int node) { return dir_ / ("PCEDOOR.DA" + std::to_string(node)); }
  std::string ConfigPath(int node) { return dir_ / ("EXPRESS.CF" + std::to_string(node)); }
  void WriteDrop(int node, const DropFileRecord& d) { WriteBytes(DropPath(node), BytesOf(d)); }
  void WriteConfig(int node, const BbsConfigRecord& c) { WriteBytes(ConfigPath(node), BytesOf(c)); }

  // The text of a row of the local screen, trailing blanks cut.
  static std::string ScreenRow(int row) {
    std::string s;
    for (int c = 0; c < bios::kColumns; ++c) s += static_cast<char>(bios::Screen().At(row, c).ch);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }

  TempDir dir_;
  host::FakeClock clock_;  // 10:20:00
  int saved_stderr_ = -1;
  static inline std::function<void()> door_;
};

}  // namespace torvex::testing
