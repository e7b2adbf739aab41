// SPDX-License-Identifier: MIT
#include "platform/dos/directories.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/files.h"

namespace torvex::dos {

// Answers DOS queries about directories and attributes with fresh host calls, keeping no state
// between them. Paths from the caller first pass through HostPath, and a host call that fails
// gives nullopt or false rather than an error code.
std::optional<std::string> CurrentDirectory() {
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) return std::nullopt;
  return std::string(buf);
}

std::optional<std::string> CanonicalDirectory(std::string_view path) {
  std::string host = HostPath(path);
  // An empty path, such as what HostPath leaves of "C:", means the current directory; realpath
  // fails on an empty string.
  if (host.empty()) host = ".";
  char buf[PATH_MAX];
  if (::realpath(host.c_str(), buf) == nullptr) return std::nullopt;
  struct stat st {};
  if (::stat(buf, &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  // DOS refuses to change into a directory it may not search.
  if (::access(buf, X_OK) != 0) return std::nullopt;
  return std::string(buf);
}

std::optional<std::uint8_t> GetAttributes(std::string_view path) {
  std::string host = HostPath(path);
  struct stat st {};
  if (host.empty() || ::stat(host.c_str(), &st) != 0) return std::nullopt;
  std::uint8_t attr = S_ISDIR(st.st_mode) ? attribute::kDirectory : attribute::kArchive;
  if (::access(host.c_str(), W_OK) != 0) attr |= attribute::kReadOnly;
  // The hidden test needs the last component alone: "/bbs/.cfg/" loses its trailing slash, then
  // all up to the last remaining slash, leaving ".cfg".
  std::string_view name = host;
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  std::size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.size() > 1 && name[0] == '.' && name != "..") attr |= attribute::kHidden;
  return attr;
}

bool IsProgramFile(std::string_view path) {
  std::string host = HostPath(path);
  struct stat st {};
  return !host.empty() && ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(host.c_str(), X_OK) == 0;
}

}  // namespace torvex::dos
