// SPDX-License-Identifier: MIT
// The caller's side of bench/echo.py, in C++ so that the client adds little to what it measures:
// on a connected socket, sends one key every GAP microseconds and times each from its send to the
// arrival of its whole echo, as a terminal program on a fast line would see it.
//   echo_client FD COUNT GAP_US MODE
// MODE says what the echo of key i (the letters a..z in turn) must be: "same", "upper", or
// "editor" (the key itself for the first 70, then ESC "[1D" and the key: a full line editor
// field whose last character is replaced). Prints one line per key, "RTT_NS OK" (OK 1 when the
// echo was exactly that), on standard output.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::int64_t NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

std::string Expected(const std::string& mode, int i, char key) {
  if (mode == "upper") return std::string(1, static_cast<char>(std::toupper(key)));
  if (mode == "editor" && i >= 70) return std::string("\x1b[1D") + key;
  return std::string(1, key);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: echo_client FD COUNT GAP_US same|upper|editor\n");
    return 2;
  }
  int fd = std::atoi(argv[1]);
  int count = std::atoi(argv[2]);
  std::int64_t gap_ns = std::atoll(argv[3]) * 1000;
  std::string mode = argv[4];
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  std::vector<std::pair<std::int64_t, bool>> results;
  results.reserve(static_cast<std::size_t>(count));
  std::int64_t start = NowNs();
  for (int i = 0; i < count; ++i) {
    std::int64_t due = start + i * gap_ns;
    for (std::int64_t left = due - NowNs(); left > 0; left = due - NowNs()) {
      if (left > 200000) {  // sleep most of the gap, spin the rest
        timespec ts{0, static_cast<long>(left - 150000)};
        nanosleep(&ts, nullptr);
      }
    }
    char key = static_cast<char>('a' + i % 26);
    std::string want = Expected(mode, i, key);
    std::string got;
    std::int64_t t0 = NowNs();
    if (send(fd, &key, 1, MSG_NOSIGNAL) != 1) break;
    while (got.size() < want.size()) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) break;
      char buf[256];
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    results.emplace_back(NowNs() - t0, got == want);
  }
  for (auto& [rtt, ok] : results) std::printf("%lld %d\n", static_cast<long long>(rtt), ok ? 1 : 0);
  return static_cast<int>(results.size()) == count ? 0 : 1;
}
