// SPDX-License-Identifier: MIT
// Real files for tests: a temporary directory that goes away, a child process that holds a file
// open with a DOS sharing mode, and a child that runs as an unprivileged user (file modes bind
// root nowhere).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos/files.h"

namespace torvex::testing {

// A temporary directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "torvex-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }  // its path
  // The path of name in it.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A file's bytes; empty when it cannot be read.
inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file's bytes as a string; empty when it cannot be read.
inline std::string Slurp(const std::string& path) {
  auto bytes = ReadBytes(path);
  return {bytes.begin(), bytes.end()};
}

// Writes a file with these bytes, replacing it.
inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Opens path with mode in a child process and keeps it open until destroyed.
class LockHolder {
 public:
  // Starts the child, which opens path with mode (a DOS open mode with its sharing bits).
  LockHolder(const std::string& path, std::uint8_t mode) {
    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      dos::File f;
      std::uint16_t err = f.Open(path, mode);
      [[maybe_unused]] ssize_t n = ::write(up[1], &err, sizeof err);
      char c;
      n = ::read(down[0], &c, 1);
      ::_exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    to_child_ = down[1];
    if (::read(up[0], &open_error_, sizeof open_error_) != sizeof open_error_) open_error_ = 0xFFFF;
    ::close(up[0]);
  }
  ~LockHolder() { Release(); }
  // The child's open result.
  std::uint16_t open_error() const { return open_error_; }
  // Closes the child's file by ending the child.
  void Release() {
    if (pid_ <= 0) return;
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(to_child_, &c, 1);
    ::close(to_child_);
    int status;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  std::uint16_t open_error_ = 0xFFFF;
};

// Runs fn in a child as user nobody (when we are root) and returns its exit status, or -1.
inline int RunUnprivileged(const std::function<int()>& fn) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(120);
    ::_exit(fn());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs fn in a child whose files cannot grow past limit bytes, as on a disk that fills up there
// (a write past it fails with EFBIG), and returns its exit status, or -1.
inline int RunWithFileSizeLimit(rlim_t limit, const std::function<int()>& fn) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl {
      limit, limit
    };
    if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(121);
    ::_exit(fn());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace torvex::testing
