// SPDX-License-Identifier: MIT
// Preloaded into a door and its caller by `bench/echo.py --stretches`: stamps the monotonic
// clock at each wait's start and end (epoll_wait, poll), each read that got bytes (recv,
// recvfrom) and each write's start and end (send, sendto), in the processes named in
// ECHO_STAMPS_PROGS, with the CPU each ran on, and writes them to ECHO_STAMPS_DIR/NAME.PID when
// the process exits.
#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Stamp {
  char what;
  long long ns;
  int cpu;  // where the scheduler put the process: the caller's wake on the door's CPU or not
};
constexpr int kMax = 200000;
Stamp* stamps = nullptr;
int count = 0;
int wanted = -1;  // -1 until the program's name was looked at

bool Wanted() {
  if (wanted < 0) {
    const char* progs = std::getenv("ECHO_STAMPS_PROGS");
    wanted = progs != nullptr && std::strstr(progs, program_invocation_short_name) != nullptr;
    if (wanted) stamps = static_cast<Stamp*>(std::malloc(sizeof(Stamp) * kMax));
  }
  return wanted == 1 && stamps != nullptr;
}

void Mark(char what) {
  if (count >= kMax) return;
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  stamps[count++] = {what, t.tv_sec * 1000000000LL + t.tv_nsec, sched_getcpu()};
}

template <typename F>
F Real(F&, const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

__attribute__((destructor)) void WriteStamps() {
  const char* dir = std::getenv("ECHO_STAMPS_DIR");
  if (!Wanted() || dir == nullptr) return;
  char path[512];
  std::snprintf(path, sizeof path, "%s/%s.%d", dir, program_invocation_short_name, getpid());
  if (FILE* f = std::fopen(path, "w")) {
    for (int i = 0; i < count; ++i)
      std::fprintf(f, "%c %lld %d\n", stamps[i].what, stamps[i].ns, stamps[i].cpu);
    std::fclose(f);
  }
}

}  // namespace

extern "C" {

int epoll_wait(int epfd, epoll_event* events, int max, int timeout) {
  static decltype(&epoll_wait) real = Real(real, "epoll_wait");
  const bool w = Wanted();
  if (w) Mark('w');
  int r = real(epfd, events, max, timeout);
  if (w) Mark('W');
  return r;
}

int poll(pollfd* fds, nfds_t n, int timeout) {
  static decltype(&poll) real = Real(real, "poll");
  const bool w = Wanted();
  if (w) Mark('w');
  int r = real(fds, n, timeout);
  if (w) Mark('W');
  return r;
}

ssize_t recvfrom(int fd, void* buf, size_t len, int flags, sockaddr* from, socklen_t* fromlen) {
  static decltype(&recvfrom) real = Real(real, "recvfrom");
  ssize_t r = real(fd, buf, len, flags, from, fromlen);
  if (r > 0 && Wanted()) Mark('R');
  return r;
}

ssize_t recv(int fd, void* buf, size_t len, int flags) {
  return recvfrom(fd, buf, len, flags, nullptr, nullptr);
}

ssize_t sendto(int fd, const void* buf, size_t len, int flags, const sockaddr* to,
               socklen_t tolen) {
  static decltype(&sendto) real = Real(real, "sendto");
  const bool w = Wanted();
  if (w) Mark('s');
  ssize_t r = real(fd, buf, len, flags, to, tolen);
  if (w) Mark('S');
  return r;
}

ssize_t send(int fd, const void* buf, size_t len, int flags) {
  return sendto(fd, buf, len, flags, nullptr, 0);
}

}  // extern "C"
