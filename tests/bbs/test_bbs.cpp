// SPDX-License-Identifier: MIT
// A small BBS for the end-to-end tests, as a Linux BBS starts a door: it takes one caller on a
// TCP port, writes the node's drop file naming the caller's socket, starts the door with that
// descriptor inherited, waits for it, and checks that the socket is still its own afterwards.
//
//   test_bbs --format=door32|door32-stdio|doorsys|dorinfo|stdio --dir=DIR --log=FILE [--node=N]
//            [--no-telnet] -- DOOR [ARGS...]
//
// Its reports go to the log file, one a line ("port N", "door exited N", "socket open"), so that
// the door keeps the terminal to itself.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::FILE* log_file = nullptr;

void Log(const std::string& line) {
  std::fprintf(log_file, "%s\n", line.c_str());
  std::fflush(log_file);
}

[[noreturn]] void Fail(const std::string& why) {
  if (log_file) Log("error " + why);
  std::_Exit(2);
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) Fail("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Crlf(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

// The 52 lines of a DOOR.SYS as Synchronet writes it, on COM1.
std::string DoorSys(int node) {
  std::vector<std::string> l(52, "0");
  l[0] = "COM1:";
  l[1] = "115200";
  l[2] = "8";
  l[3] = std::to_string(node);
  l[9] = "Joe Caller";
  l[10] = "Springfield";
  l[11] = "555-1234";
  l[14] = "100";
  l[15] = "42";
  l[16] = "12/01/26";
  l[17] = "2700";
  l[18] = "45";
  l[19] = "GR";
  l[20] = "24";
  l[34] = "The Sysop";
  l[35] = "joe";
  return Crlf(l);
}

bool SocketStillOurs(int fd) {
  if (::fcntl(fd, F_GETFD) == -1) return false;
  pollfd p{fd, POLLRDHUP, 0};
  if (::poll(&p, 1, 0) < 0) return false;
  return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string format, dir, log_path;
  int node = 1;
  bool telnet = true;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a.rfind("--format=", 0) == 0)
      format = a.substr(9);
    else if (a.rfind("--dir=", 0) == 0)
      dir = a.substr(6);
    else if (a.rfind("--log=", 0) == 0)
      log_path = a.substr(6);
    else if (a.rfind("--node=", 0) == 0)
      node = std::atoi(a.c_str() + 7);
    else if (a == "--no-telnet")
      telnet = false;
  }
  log_file = std::fopen(log_path.c_str(), "w");
  if (!log_file || i >= argc || dir.empty()) return 2;
  std::vector<std::string> door(argv + i, argv + argc);

  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener, 1) != 0)
    Fail("cannot listen");
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  Log("port " + std::to_string(ntohs(a.sin_port)));

  // The caller's socket, inherited by the door (no close-on-exec), well above the standard three.
  int accepted = ::accept(listener, nullptr, nullptr);
  if (accepted < 0) Fail("accept");
  int sock = ::fcntl(accepted, F_DUPFD, 20);
  ::close(accepted);
  ::close(listener);
  ::write(sock, "Test BBS: starting the door\r\n", 29);

  std::string line = "fd:" + std::to_string(sock) + (telnet ? ",telnet" : "");
  std::string drop;
  if (format == "door32") {
    drop = dir + "/door32.sys";  // a Linux BBS writes it in lower case
    WriteFile(drop, Crlf({"2", std::to_string(sock), "115200", "Test BBS 1.0", "1", "Joe Caller",
                          "joe", "100", "45", "1", std::to_string(node)}));
    door.push_back("--drop=" + drop);
    if (!telnet) door.push_back("--no-telnet");
  } else if (format == "door32-stdio") {
    // As ENiGMA writes it: no handle to give, the caller on the door's standard input and output.
    drop = dir + "/DOOR32.SYS";
    WriteFile(drop, Crlf({"2", "-1", "57600", "Test BBS", "1", "Joe Caller", "joe", "100", "45",
                          "1", std::to_string(node)}));
    door.push_back("--drop=" + drop);
    if (!telnet) door.push_back("--no-telnet");
  } else if (format == "doorsys") {
    drop = dir + "/DOOR.SYS";
    WriteFile(drop, DoorSys(node));
    door.push_back("--drop=" + drop);
    ::setenv("TORVEX_COM1", line.c_str(), 1);
  } else if (format == "dorinfo") {
    drop = dir + "/DORINFO1.DEF";
    WriteFile(drop, Crlf({"Test BBS", "The", "Sysop", "COM1", "115200 BAUD,N,8,1", "0", "Joe",
                          "Caller", "Springfield", "1", "100", "45", "-1"}));
    door.push_back("--drop=" + drop);
    ::setenv("TORVEX_COM1", line.c_str(), 1);
  } else if (format == "stdio") {
    drop = dir + "/DOOR.SYS";
    WriteFile(drop, DoorSys(node));
    door.push_back("--drop=" + drop);
    ::setenv("TORVEX_COM1", telnet ? "stdio,telnet" : "stdio", 1);
  } else {
    Fail("unknown format " + format);
  }
  const std::string before = ReadFile(drop);

  pid_t pid = ::fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    if (format == "stdio" || format == "door32-stdio") {
      ::dup2(sock, 0);
      ::dup2(sock, 1);
      ::close(sock);
    }
    std::fclose(log_file);
    std::vector<char*> args;
    for (auto& s : door) args.push_back(s.data());
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    std::_Exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  Log("door exited " + std::to_string(code));

  Log(ReadFile(drop) == before ? "drop file unchanged" : "drop file changed");
  if (!SocketStillOurs(sock)) {
    Log("socket gone");
    return 3;
  }
  Log("socket open");
  const char back[] = "\r\nWelcome back to Test BBS\r\n";
  ::send(sock, back, sizeof back - 1, MSG_NOSIGNAL);
  // The caller hangs up when it has seen the BBS again.
  pollfd p{sock, POLLIN | POLLRDHUP, 0};
  for (int waited = 0; waited < 100; ++waited) {
    if (::poll(&p, 1, 100) > 0) {
      char buf[256];
      if (::read(sock, buf, sizeof buf) <= 0) break;
    }
  }
  ::close(sock);
  return code;
}
