// SPDX-License-Identifier: MIT
#include "platform/dos/exec.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "platform/dos/files.h"
#include "platform/dos/termination.h"
#include "platform/pc/host_services.h"
#include "platform/pc/machine.h"

extern char** environ;

namespace torvex::dos {
namespace {

std::uint64_t started = 0;

std::uint16_t ErrorByte(std::uint16_t base, std::uint16_t dos_error) {
  return static_cast<std::uint16_t>(base | (dos_error & 0xFF));
}

// What EXEC would have said: 2 not found, 3 path not found, 5 access denied, 8 no memory,
// 11 bad format.
std::uint16_t StartError(int err) {
  switch (err) {
    case ENOEXEC:
      return 11;
    case ENOMEM:
    case E2BIG:
      return 8;
    default:
      return DosErrorFromErrno(err, FileOp::kOpen);
  }
}

// A descriptor the parent opens for the child's standard handle, closed when it goes.
class RedirectedFile {
 public:
  RedirectedFile() = default;
  RedirectedFile(const RedirectedFile&) = delete;
  RedirectedFile& operator=(const RedirectedFile&) = delete;
  ~RedirectedFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  // 0 or the DOS error code.
  std::uint16_t Open(const std::string& name, bool for_output) {
    if (name.empty()) return 0;
    std::string path = name;
    int flags = O_RDONLY;
    if (for_output) {
      flags = O_WRONLY | O_CREAT | O_TRUNC;
      if (path[0] == '>') {
        path.erase(0, 1);
        flags = O_WRONLY | O_CREAT | O_APPEND;
      }
    }
    fd_ = ::open(HostPath(path).c_str(), flags | O_CLOEXEC, 0666);
    return fd_ < 0 ? DosErrorFromErrno(errno, FileOp::kOpen) : 0;
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// The door's handling of the keyboard's signals is put aside while the child has the terminal,
// as system() does: Ctrl-C and Ctrl-\ are the child's.
class KeyboardSignalsIgnored {
 public:
  KeyboardSignalsIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &old_int_);
    ::sigaction(SIGQUIT, &ignore, &old_quit_);
  }
  ~KeyboardSignalsIgnored() {
    ::sigaction(SIGINT, &old_int_, nullptr);
    ::sigaction(SIGQUIT, &old_quit_, nullptr);
  }
  KeyboardSignalsIgnored(const KeyboardSignalsIgnored&) = delete;
  KeyboardSignalsIgnored& operator=(const KeyboardSignalsIgnored&) = delete;

 private:
  struct sigaction old_int_ {};
  struct sigaction old_quit_ {};
};

std::string notice_for_next_program;

// Only on a terminal: where the door's output is a pipe or a file, nobody reads a hint there.
void ShowNotice() {
  std::string text = std::exchange(notice_for_next_program, {});
  if (text.empty() || !::isatty(STDOUT_FILENO)) return;
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (n <= 0 && errno != EINTR) return;
    if (n > 0) rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

class HostTerminalSuspended {
 public:
  HostTerminalSuspended() { pc::Host().SuspendTerminal(); }
  ~HostTerminalSuspended() { pc::Host().ResumeTerminal(); }
  HostTerminalSuspended(const HostTerminalSuspended&) = delete;
  HostTerminalSuspended& operator=(const HostTerminalSuspended&) = delete;
};

// How often the wait for a child looks whether it has ended; a signal from the BBS wakes the
// wait at once.
constexpr std::int64_t kChildPollNs = 20'000'000;
// How long a child asked to end (SIGTERM and SIGHUP: an interactive shell ignores the first)
// gets before it is killed.
constexpr std::int64_t kChildGraceNs = 2'000'000'000;

std::int64_t Now() {
  return pc::Host().Clock().MonotonicNs();
}

// Waits for the child in passes of the event loop, so that the machine goes on sending and a
// BBS's signal is seen while it runs. When one comes the child is ended first; the door's own
// end follows once the child is gone. Returns waitpid's result.
pid_t WaitForChild(pid_t pid, int& status) {
  HoldTermination(true);
  std::int64_t kill_at = -1;
  pid_t w;
  for (;;) {
    w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid || (w < 0 && errno != EINTR)) break;
    if (PendingTerminationSignal() != 0) {
      if (kill_at < 0) {
        ::kill(pid, SIGTERM);
        ::kill(pid, SIGHUP);
        kill_at = Now() + kChildGraceNs;
      } else if (Now() >= kill_at) {
        ::kill(pid, SIGKILL);
        kill_at = std::numeric_limits<std::int64_t>::max();
      }
    }
    pc::Host().WakeBy(Now() + kChildPollNs);
    pc::Host().RunOnce(true);
  }
  HoldTermination(false);
  return w;
}

std::uint16_t FromWaitStatus(int status) {
  if (WIFEXITED(status)) return ErrorByte(exec_result::kNormal, WEXITSTATUS(status));
  int sig = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (sig == SIGINT || sig == SIGQUIT) return ErrorByte(exec_result::kInterrupted, sig);
  return ErrorByte(exec_result::kAborted, static_cast<std::uint16_t>(sig));
}

}  // namespace

std::uint16_t ExecProgram(const std::string& path, const std::vector<std::string>& args,
                          const std::vector<std::string>* env, const Redirection& redirection) {
  RedirectedFile in, out, err;
  if (std::uint16_t e = in.Open(redirection.input, false))
    return ErrorByte(exec_result::kRedirection, e);
  if (std::uint16_t e = out.Open(redirection.output, true))
    return ErrorByte(exec_result::kRedirection, e);
  if (std::uint16_t e = err.Open(redirection.error, true))
    return ErrorByte(exec_result::kRedirection, e);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (env != nullptr) {
    for (const std::string& e : *env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in.fd() >= 0) posix_spawn_file_actions_adddup2(&actions, in.fd(), STDIN_FILENO);
  if (out.fd() >= 0) posix_spawn_file_actions_adddup2(&actions, out.fd(), STDOUT_FILENO);
  if (err.fd() >= 0) posix_spawn_file_actions_adddup2(&actions, err.fd(), STDERR_FILENO);

  // The door ignores SIGPIPE and handles the termination signals; a child must start as any
  // program does.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::uint16_t result;
  {
    HostTerminalSuspended terminal;
    ShowNotice();
    KeyboardSignalsIgnored keyboard_signals;
    pid_t pid = -1;
    int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(),
                         env != nullptr ? envp.data() : environ);
    if (rc != 0) {
      result = ErrorByte(exec_result::kNotStarted, StartError(rc));
    } else {
      ++started;
      int status = 0;
      pid_t w = WaitForChild(pid, status);
      result = w == pid ? FromWaitStatus(status) : ErrorByte(exec_result::kAborted, 0);
    }
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // The child had the machine to itself: what came in on a port nobody served meanwhile is lost.
  pc::TheMachine().LoseUnheardInput();
  // A signal that came while the child ran ends the door now, the child gone.
  CheckTermination();
  // On the PC, keys typed into the child's last moments are left in the BIOS buffer for the
  // door. Here they wait in the terminal's input queue: one pass without sleep brings them
  // into the keyboard buffer, where the door's own purge can find them.
  pc::Host().RunOnce(false);
  return result;
}

void SetNoticeForNextProgram(std::string text) {
  notice_for_next_program = std::move(text);
}

std::vector<std::string> EnvironmentStrings() {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

std::uint64_t ProgramsStarted() {
  return started;
}

}  // namespace torvex::dos
