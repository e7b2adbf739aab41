// SPDX-License-Identifier: MIT
#include "platform/dos/names.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <memory>

#include "platform/dos/files.h"

namespace torvex::dos {
namespace {

// Resolves a path from left to right, looking in the real directories for a name only where it
// does not exist as written. MatchNameCase gathers the result in out, so FindEntry searches under
// the prefix already matched.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of dir whose name equals name without regard to case; an exact match wins.
bool FindEntry(const std::string& dir, const std::string& name, std::string& found) {
  // The prefix is empty for the first part of a relative path, and opendir fails on an empty name.
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
  if (!d) return false;
  bool any = false;
  while (dirent* e = ::readdir(d.get())) {
    if (::strcasecmp(e->d_name, name.c_str()) != 0) continue;
    found = e->d_name;
    // The scan goes on after an inexact match, as the exact name may follow; otherwise the last
    // match read wins.
    any = true;
    if (found == name) break;
  }
  return any;
}

}  // namespace

std::string MatchNameCase(std::string host_path) {
  if (host_path.empty() || Exists(host_path)) return host_path;
  std::string out;
  std::size_t pos = 0;
  if (host_path[0] == '/') {
    out = "/";
    pos = 1;
  }
  while (pos <= host_path.size()) {
    std::size_t slash = host_path.find('/', pos);
    std::size_t end = slash == std::string::npos ? host_path.size() : slash;
    std::string part = host_path.substr(pos, end - pos);
    if (!part.empty() && part != "." && part != "..") {
      std::string candidate = out + part;
      std::string found;
      // For "bbs/DOOR32.SYS" with door32.sys on disk, out is "bbs/" and the candidate becomes
      // "bbs/door32.sys".
      if (!Exists(candidate) && FindEntry(out, part, found)) candidate = out + found;
      out = candidate;
    } else {
      out += part;
    }
    if (slash == std::string::npos) break;
    out += '/';
    pos = slash + 1;
  }
  return out;
}

std::string FindNameCase(std::string_view dos_path) {
  return MatchNameCase(HostPath(dos_path));
}

}  // namespace torvex::dos
