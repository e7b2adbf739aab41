// SPDX-License-Identifier: MIT
// A program in a pane of a real tmux, as a sysop runs it: a tmux server of the test's own (its
// socket and configuration in a temporary directory), keys sent by tmux's key names, the pane
// read back with capture-pane. A shell stays in the pane after the program, so that its last
// words are read before the pane goes (tmux may drop what a dying pane wrote last) and its exit
// code can be read.
#pragma once

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_fixtures.h"

namespace torvex::test {

using namespace std::chrono_literals;

class TmuxPane {
 public:
  // command is given to sh -c; env entries (NAME=VALUE) are set for it.
  TmuxPane(const std::string& command, const std::vector<std::string>& env, int rows = 26,
           int cols = 80) {
    {
      std::ofstream conf(Conf());
      // tmux's own TERM for its panes (screen), as a sysop without a configuration has it.
      conf << "set -g status off\nset -g escape-time 10\n";
    }
    std::vector<std::string> args = {"new-session",        "-d", "-x", std::to_string(cols), "-y",
                                     std::to_string(rows), "-s", "t"};
    for (const std::string& e : env) args.insert(args.end(), {"-e", e});
    args.push_back(command + "; echo \"[exit $?]\"; exec sleep 3600");
    started_ = Tmux(args).has_value();
  }
  ~TmuxPane() { Tmux({"kill-server"}); }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  bool started() const { return started_; }

  // Keys by tmux's names: "F2", "M-c", "S-Up", "Escape", "C-]"; literal text with SendText.
  void SendKey(const std::string& name) { Tmux({"send-keys", "-t", "t", name}); }
  void SendText(const std::string& text) { Tmux({"send-keys", "-t", "t", "-l", text}); }

  // The pane's rows as UTF-8, trailing blanks removed.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    std::istringstream in(Tmux({"capture-pane", "-p", "-t", "t"}).value_or(""));
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
  }
  std::string Row(int r) const {
    auto rows = Rows();
    return r < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(r)] : std::string();
  }
  std::string Dump() const {
    std::string all;
    for (const std::string& r : Rows()) all += r + "\n";
    return all;
  }
  std::string Query(const std::string& format) const {
    std::string s = Tmux({"display-message", "-p", "-t", "t", format}).value_or("");
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  std::string Title() const { return Query("#{pane_title}"); }

  bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      poll(nullptr, 0, 20);
    }
    return true;
  }
  bool WaitForText(std::string_view text, std::chrono::milliseconds timeout = 10s) {
    return WaitUntil([&] { return Dump().find(text) != std::string::npos; }, timeout);
  }
  // The program's exit code once it has ended within the timeout.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout = 10s) {
    std::size_t at = std::string::npos;
    std::string dump;
    if (!WaitUntil([&] { return (at = (dump = Dump()).rfind("[exit ")) != std::string::npos; },
                   timeout))
      return std::nullopt;
    return std::atoi(dump.c_str() + at + 6);
  }

 private:
  std::string Conf() const { return dir_ / "tmux.conf"; }
  std::string Socket() const { return dir_ / "tmux.sock"; }

  // Runs tmux on this pane's server; its standard output, or nothing if it failed.
  std::optional<std::string> Tmux(std::vector<std::string> args) const {
    args.insert(args.begin(), {"tmux", "-S", Socket(), "-f", Conf()});
    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      // The server that the first command starts must not keep the test's descriptors (a
      // caller's line, a pty) open.
      close_range(3, ~0U, 0);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp("tmux", argv.data());
      _exit(127);
    }
    close(out[1]);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return got;
  }

  testing::TempDir dir_;
  bool started_ = false;
};

}  // namespace torvex::test
