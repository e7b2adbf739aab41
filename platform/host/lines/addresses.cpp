// SPDX-License-Identifier: MIT
#include <sys/socket.h>

#include <charconv>

#include "platform/host/lines/parts.h"

namespace torvex::host::lines {

std::optional<int> ParseInt(std::string_view s) {
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first character that is not a digit, so the end check turns away
  // "80x". Empty text and overflow fail through ec. A leading minus parses, so callers check the
  // range.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

bool SplitHostPort(std::string_view s, std::string& host, std::string& port) {
  // The last colon splits, so "[::1]:80" gives "[::1]" and "80", and the brackets come off below.
  // Text without a colon is all port and leaves host empty.
  auto colon = s.rfind(':');
  if (colon == std::string_view::npos) {
    host.clear();
    port = std::string(s);
  } else {
    host = std::string(s.substr(0, colon));
    port = std::string(s.substr(colon + 1));
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  auto n = ParseInt(port);
  return n && *n >= 0 && *n <= 65535;
}

int SocketTo(const std::string& host, const std::string& port, int flags, int type_flags,
             const std::function<bool(int, const addrinfo&)>& use, std::string* error) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    if (error) *error = host + ": " + gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  std::string why;
  for (addrinfo* a = found; a; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | type_flags | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (use(fd, *a)) break;
    // Read errno before close can change it. The last address refused by `use` supplies the
    // reason; a failed socket() leaves none.
    why = Errno(host + ":" + port);
    close(fd);
    fd = -1;
  }
  freeaddrinfo(found);
  if (fd < 0 && error) *error = why.empty() ? host + ": no address" : why;
  return fd;
}

}  // namespace torvex::host::lines
