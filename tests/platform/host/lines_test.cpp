// SPDX-License-Identifier: MIT
// The host lines over real descriptors: socket pairs, TCP on 127.0.0.1, pseudo-terminals. The
// loop is driven by hand; waits are for descriptors, bounded only as a guard against a hang.
#include "platform/host/lines.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/host/clock.h"
#include "platform/host/event_loop.h"

namespace torvex::host {
namespace {

using namespace std::chrono_literals;
using namespace telnet;
using namespace std::string_literals;

constexpr auto kGuard = 5s;

class HostLineTest : public testing::Test {
 protected:
  void SetUp() override {
    SetClock(nullptr);
    Loop().Reset();
  }
  void TearDown() override {
    line_.reset();
    for (int fd : fds_) close(fd);
    Loop().Reset();
  }

  std::unique_ptr<HostLine> Open(const std::string& setting) {
    std::string error;
    auto line = OpenHostLine(setting, &error);
    EXPECT_TRUE(line) << setting << ": " << error;
    return line;
  }

  // Runs the loop until done() holds.
  template <class Done>
  bool PumpUntil(Done done) {
    auto end = std::chrono::steady_clock::now() + kGuard;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      Loop().WakeBy(CurrentClock().MonotonicNs() + 20'000'000);
      Loop().RunOnce();
    }
    return true;
  }

  // Everything the line has for the reader, after running the loop until n bytes came.
  std::string ReceiveFromLine(HostLine& line, std::size_t n) {
    std::string got;
    PumpUntil([&] {
      std::uint8_t buf[512];
      std::size_t k = line.Receive(buf);
      got.append(reinterpret_cast<char*>(buf), k);
      return got.size() >= n;
    });
    return got;
  }

  void TransmitAll(HostLine& line, std::string_view s) {
    std::span bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    while (!bytes.empty()) {
      std::size_t k = line.Transmit(bytes);
      bytes = bytes.subspan(k);
      if (!bytes.empty()) Loop().RunOnce();
    }
  }

  // Reads n bytes (or until end of file) from the caller's side, running the loop meanwhile so
  // the line writes out what it holds.
  std::string ReadPeer(int fd, std::size_t n) {
    std::string got;
    PumpUntil([&] {
      char buf[4096];
      ssize_t k = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (k < 0 && errno == ENOTSOCK) k = read(fd, buf, sizeof buf);
      if (k == 0) return true;
      if (k < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
      got.append(buf, static_cast<std::size_t>(k));
      return got.size() >= n;
    });
    return got;
  }

  // 0: end of file; -1 with errno: an error; 1: data.
  int PeerState(int fd) {
    char c;
    int r = -2;
    PumpUntil([&] {
      ssize_t k = read(fd, &c, 1);
      if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
      r = k > 0 ? 1 : static_cast<int>(k);
      return true;
    });
    return r;
  }

  std::pair<int, int> SocketPair() {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fcntl(sv[1], F_SETFL, O_NONBLOCK);
    fds_.push_back(sv[1]);
    return {sv[0], sv[1]};  // the door's end is handed over with fd:N
  }

  // A loopback TCP connection with small buffers, so that writes often take only part of what
  // waits. Returns the door's end (to hand over with fd:N) and the caller's, non-blocking.
  std::pair<int, int> TcpPair() {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(listen(listener, 1), 0);
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    int caller = socket(AF_INET, SOCK_STREAM, 0);
    int small = 8192;
    setsockopt(caller, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    EXPECT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    int door = accept(listener, nullptr, nullptr);
    close(listener);
    setsockopt(door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    fcntl(caller, F_SETFL, O_NONBLOCK);
    fds_.push_back(caller);
    return {door, caller};
  }

  std::unique_ptr<HostLine> line_;
  std::vector<int> fds_;
};

TEST_F(HostLineTest, SpecComesFromEnvironmentOrDefaultsToTtyS) {
  const char* saved = std::getenv("TORVEX_COM3");
  std::string keep = saved ? saved : "";
  unsetenv("TORVEX_COM3");
  EXPECT_EQ(HostLineSetting(3), "/dev/ttyS2");
  setenv("TORVEX_COM3", "", 1);
  EXPECT_EQ(HostLineSetting(3), "/dev/ttyS2");
  setenv("TORVEX_COM3", "tcp-listen:2323,telnet", 1);
  EXPECT_EQ(HostLineSetting(3), "tcp-listen:2323,telnet");
  EXPECT_EQ(HostLineSetting(1),
            std::getenv("TORVEX_COM1") ? std::getenv("TORVEX_COM1") : std::string("/dev/ttyS0"));
  if (saved)
    setenv("TORVEX_COM3", keep.c_str(), 1);
  else
    unsetenv("TORVEX_COM3");
}

// Every setting finds its row: the kind, the address after the prefix (a device path whole),
// and what the door does with it (wait for the caller, give up its stdin and stdout).
TEST_F(HostLineTest, ASettingFindsTheRowOfItsKind) {
  struct Case {
    std::string setting;
    std::string kind;
    std::string address;
    bool telnet, waits, stdio;
  };
  const Case cases[] = {
      {"/dev/ttyS1", "tty", "/dev/ttyS1", false, false, false},
      {"tty:/dev/ttyUSB0", "tty", "/dev/ttyUSB0", false, false, false},
      {"pty:/tmp/com1", "pty", "/tmp/com1", false, true, false},
      {"tcp-listen:2323,telnet", "tcp-listen", "2323", true, true, false},
      {"tcp:bbs.example:23", "tcp", "bbs.example:23", false, false, false},
      {"fd:5,telnet", "fd", "5", true, false, false},
      {"stdio", "stdio", "", false, false, true},
      {"stdio,telnet", "stdio", "", true, false, true},
  };
  for (const Case& c : cases) {
    std::optional<LineSetting> parsed = ParseLineSetting(c.setting);
    ASSERT_TRUE(parsed) << c.setting;
    EXPECT_EQ(parsed->kind->name, c.kind) << c.setting;
    EXPECT_EQ(parsed->address, c.address) << c.setting;
    EXPECT_EQ(parsed->telnet, c.telnet) << c.setting;
    EXPECT_EQ(parsed->kind->waits_for_caller, c.waits) << c.setting;
    EXPECT_EQ(parsed->kind->takes_stdio, c.stdio) << c.setting;
  }
  EXPECT_FALSE(ParseLineSetting("stdiox"));  // the whole setting names stdio, not a prefix
}

TEST_F(HostLineTest, SpecsThatCannotOpenSayWhy) {
  struct Case {
    std::string setting;
    std::string says;
  };
  const Case cases[] = {
      {"bogus", "unknown line"},
      {"stdio,crlf", "unknown line option"},
      {"pty:/tmp/x,telnet", "telnet framing needs a socket"},
      {"/dev/null,telnet", "telnet framing needs a socket"},
      {"tcp-listen:notaport", "bad port"},
      {"tcp-listen:70000", "bad port"},
      {"tcp:nohostport", "needs HOST:PORT"},
      {"fd:x", "descriptor number"},
      {"fd:987", "descriptor 987"},
      {"tty:/dev/null", "/dev/null"},  // not a terminal
      {"/nonexistent/ttyS9", "No such file"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(OpenHostLine(c.setting, &error), nullptr) << c.setting;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.setting << " said: " << error;
  }
  // A connection refused: bind a port, close it, connect to it.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
  close(probe);
  std::string error;
  EXPECT_EQ(OpenHostLine("tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port)), &error), nullptr);
  EXPECT_NE(error.find("refused"), std::string::npos) << error;
}

TEST_F(HostLineTest, HandedSocketCarriesBytesBothWaysAndPeerCloseIsCarrierLoss) {
  auto [door, caller] = SocketPair();
  line_ = Open("fd:" + std::to_string(door));
  ASSERT_TRUE(line_);
  EXPECT_EQ(line_->kind().name, "fd");
  wire::ModemInputs in = line_->Inputs();
  EXPECT_TRUE(in.dcd && in.cts && in.dsr);
  EXPECT_FALSE(in.ri);
  EXPECT_EQ(line_->Speed(), 115200u);

  TransmitAll(*line_, "hello\xFF");
  EXPECT_EQ(ReadPeer(caller, 6), "hello\xFF");
  ASSERT_EQ(write(caller, "typed", 5), 5);
  EXPECT_EQ(ReceiveFromLine(*line_, 5), "typed");

  // The caller leaves with a last few bytes in flight: they are read, then the carrier goes,
  // as a modem delivers what it received before it drops carrier.
  ASSERT_EQ(write(caller, "bye", 3), 3);
  shutdown(caller, SHUT_WR);
  EXPECT_EQ(ReceiveFromLine(*line_, 3), "bye");
  EXPECT_TRUE(PumpUntil([&] { return !line_->Inputs().dcd; }));
  EXPECT_FALSE(line_->Connected());
  // Without a carrier output goes nowhere and never blocks the sender.
  EXPECT_EQ(line_->TxRoom(), HostLine::kTxCapacity);
  std::string lots(3 * HostLine::kTxCapacity, 'x');
  EXPECT_EQ(
      line_->Transmit(std::span(reinterpret_cast<const std::uint8_t*>(lots.data()), lots.size())),
      lots.size());
}

TEST_F(HostLineTest, DtrFallingClosesTheConnectionButTheFirstLowLevelDoesNot) {
  auto [door, caller] = SocketPair();
  line_ = Open("fd:" + std::to_string(door));
  ASSERT_TRUE(line_);
  line_->SetDtr(false);  // the UART attaching with DTR low: the BBS's call stays up
  line_->SetRts(true);
  EXPECT_TRUE(line_->Connected());
  line_->SetDtr(true);
  TransmitAll(*line_, "NO CARRIER soon");
  line_->SetDtr(false);
  EXPECT_TRUE(line_->Closed());
  EXPECT_FALSE(line_->Inputs().dcd);
  // What was sent before the hang-up still reaches the caller, then the end of the connection.
  EXPECT_EQ(ReadPeer(caller, 100), "NO CARRIER soon");
  EXPECT_EQ(PeerState(caller), 0);
  // The descriptor number is given back, not left open.
  EXPECT_EQ(fcntl(door, F_GETFD), -1);
}

TEST_F(HostLineTest, HandedDescriptorGetsItsFlagsBackWhenTheDoorLeaves) {
  auto [door, caller] = SocketPair();
  int flags = fcntl(door, F_GETFL);
  int copy = dup(door);  // the BBS's own copy
  fds_.push_back(copy);
  line_ = Open("fd:" + std::to_string(door));
  ASSERT_TRUE(line_);
  EXPECT_TRUE(fcntl(copy, F_GETFL) & O_NONBLOCK);
  TransmitAll(*line_, "last words");
  line_.reset();  // leaving without hanging up
  EXPECT_EQ(fcntl(copy, F_GETFL), flags);
  EXPECT_EQ(ReadPeer(caller, 10), "last words");
  // The BBS's copy still carries the call.
  ASSERT_EQ(write(copy, "bbs", 3), 3);
  EXPECT_EQ(ReadPeer(caller, 3), "bbs");
}

TEST_F(HostLineTest, RtsLowHoldsIncomingBytesBack) {
  auto [door, caller] = SocketPair();
  line_ = Open("fd:" + std::to_string(door));
  ASSERT_TRUE(line_);
  line_->SetRts(false);
  ASSERT_EQ(write(caller, "abc", 3), 3);
  for (int i = 0; i < 5; ++i) Loop().RunOnce(false);
  EXPECT_EQ(line_->RxAvailable(), 0u);
  line_->SetRts(true);
  EXPECT_EQ(ReceiveFromLine(*line_, 3), "abc");
}

// A reader that takes nothing leaves the bytes with the host kernel and the caller; what the
// line holds stays within one chunk, and nothing is lost or reordered.
TEST_F(HostLineTest, SlowReaderHoldsTheKernelBuffersBack) {
  auto [door, caller_end] = SocketPair();
  const int caller = caller_end;  // a named copy: clang 14 cannot capture a structured binding
  line_ = Open("fd:" + std::to_string(door));
  ASSERT_TRUE(line_);
  std::string sent;
  for (int i = 0; sent.size() < 2'000'000; ++i) sent += std::to_string(i) + ",";
  std::size_t written = 0;
  auto write_more = [&] {
    ssize_t k = write(caller, sent.data() + written, sent.size() - written);
    if (k > 0) written += static_cast<std::size_t>(k);
    return k > 0;
  };
  // Nobody reads: the caller is soon made to wait.
  for (int round = 0; round < 1000 && write_more(); ++round) Loop().RunOnce(false);
  for (int round = 0; round < 10; ++round) Loop().RunOnce(false);
  EXPECT_FALSE(write_more());
  EXPECT_LT(written, sent.size());
  EXPECT_LE(line_->RxAvailable(), HostLine::kRxChunk);

  // Reading a FIFO's worth at a time takes everything, in order.
  std::string got;
  auto end = std::chrono::steady_clock::now() + kGuard;
  while (got.size() < sent.size() && std::chrono::steady_clock::now() < end) {
    if (written < sent.size()) write_more();
    Loop().RunOnce(false);
    ASSERT_LE(line_->RxAvailable(), HostLine::kRxChunk);
    std::uint8_t buf[16];
    std::size_t k = line_->Receive(buf);
    got.append(reinterpret_cast<char*>(buf), k);
  }
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent);
}

// A caller that does not read: the line's buffer fills, room drops to 0 and comes back as the
// caller drains, with every byte delivered in order.
TEST_F(HostLineTest, OutgoingBufferIsBoundedAndDrains) {
  auto [door, caller] = SocketPair();
  line_ = Open("fd:" + std::to_string(door));
  ASSERT_TRUE(line_);
  std::string sent;
  for (int i = 0; sent.size() < 1'000'000; ++i) sent += std::to_string(i) + ";";
  std::size_t offered = 0;
  bool saw_full = false;
  for (int i = 0; i < 200 && offered < sent.size(); ++i) {
    offered += line_->Transmit(std::span(
        reinterpret_cast<const std::uint8_t*>(sent.data()) + offered, sent.size() - offered));
    EXPECT_LE(line_->Pending(), HostLine::kTxCapacity);
    if (line_->TxRoom() == 0) saw_full = true;
    Loop().RunOnce(false);
  }
  EXPECT_TRUE(saw_full);
  EXPECT_LT(offered, sent.size());
  std::string got;
  auto end = std::chrono::steady_clock::now() + kGuard;
  while (got.size() < sent.size() && std::chrono::steady_clock::now() < end) {
    char buf[65536];
    ssize_t k = read(caller, buf, sizeof buf);
    if (k > 0) got.append(buf, static_cast<std::size_t>(k));
    if (offered < sent.size())
      offered += line_->Transmit(std::span(
          reinterpret_cast<const std::uint8_t*>(sent.data()) + offered, sent.size() - offered));
    Loop().RunOnce(false);
  }
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent);
}

TEST_F(HostLineTest, TelnetFramingOnASocket) {
  auto [door, caller] = SocketPair();
  line_ = Open("fd:" + std::to_string(door) + ",telnet");
  ASSERT_TRUE(line_);
  EXPECT_TRUE(line_->Telnet());
  std::string offer = "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x00"s;
  EXPECT_EQ(ReadPeer(caller, offer.size()), offer);
  // The caller's answers and its Enter as CR NUL; an option it asks for that we lack.
  std::string from_caller = "\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x00\xFF\xFD\x18y\r\0"s;
  ASSERT_EQ(write(caller, from_caller.data(), from_caller.size()),
            static_cast<ssize_t>(from_caller.size()));
  EXPECT_EQ(ReceiveFromLine(*line_, 2), "y\r");
  EXPECT_EQ(ReadPeer(caller, 3), "\xFF\xFC\x18");  // WONT TERMINAL-TYPE
  TransmitAll(*line_, "\xFF\x01");
  EXPECT_EQ(ReadPeer(caller, 3), "\xFF\xFF\x01");
}

// The UART hands the line one byte at a time, asking for room before each. The buffer stops at
// its bound (a doubled 0xFF may take it one past), and with the caller reading slowly the bytes
// come out whole and in order while the buffer keeps filling and partly draining.
TEST_F(HostLineTest, ByteAtATimeOutputStopsAtTheBoundAndArrivesInOrder) {
  struct Case {
    const char* name;
    bool telnet;
    std::uint8_t at_bound;  // the byte that meets the bound
    std::size_t full;       // Pending() once full
  };
  const Case cases[] = {
      {"plain, 0xFF at the bound", false, 0xFF, HostLine::kTxCapacity},
      {"telnet, a plain byte at the bound", true, 'z', HostLine::kTxCapacity},
      {"telnet, 0xFF at the bound", true, 0xFF, HostLine::kTxCapacity + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [door, caller_end] = TcpPair();
    const int caller = caller_end;
    line_ = Open("fd:" + std::to_string(door) + (c.telnet ? ",telnet" : ""));
    ASSERT_TRUE(line_);
    if (c.telnet) {
      ASSERT_EQ(ReadPeer(caller, 12).size(), 12u);  // the offer
    }
    auto send = [&](std::uint8_t b) {
      if (line_->TxRoom() == 0) return false;
      EXPECT_EQ(line_->Transmit(std::span(&b, 1)), 1u);
      return true;
    };
    auto framed = [&](std::string& out, std::uint8_t b) {
      out += static_cast<char>(b);
      if (c.telnet && b == kIac) out += static_cast<char>(b);
    };

    // Filled without the loop running: nothing is written meanwhile.
    std::string expected;
    for (std::size_t i = 0; i + 1 < HostLine::kTxCapacity; ++i) {
      ASSERT_TRUE(send('a' + i % 26));
      framed(expected, 'a' + i % 26);
    }
    ASSERT_TRUE(send(c.at_bound));
    framed(expected, c.at_bound);
    EXPECT_EQ(line_->Pending(), c.full);
    EXPECT_EQ(line_->TxRoom(), 0u);
    const std::uint8_t more = 'q';
    EXPECT_EQ(line_->Transmit(std::span(&more, 1)), 0u);

    // A stream with 0xFF in it, sent while the caller takes a little at a time.
    std::string got;
    std::uint32_t next = 0;
    const std::uint32_t total = 600'000;
    auto end = std::chrono::steady_clock::now() + kGuard;
    while ((next < total || got.size() < expected.size()) &&
           std::chrono::steady_clock::now() < end) {
      while (next < total) {
        std::uint8_t b = static_cast<std::uint8_t>((next * 7) ^ (next >> 8));
        if (!send(b)) break;
        framed(expected, b);
        ++next;
      }
      ASSERT_LE(line_->Pending(), HostLine::kTxCapacity + (c.telnet ? 1 : 0));
      Loop().RunOnce(false);
      char buf[3000];
      ssize_t k = read(caller, buf, sizeof buf);
      if (k > 0) got.append(buf, static_cast<std::size_t>(k));
    }
    EXPECT_EQ(next, total);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    line_.reset();
  }
}

// Several bytes in one call stop at the same bound, a doubled 0xFF counting as two.
TEST_F(HostLineTest, ASpanOfBytesStopsAtTheBound) {
  constexpr std::size_t kCap = HostLine::kTxCapacity;
  struct Case {
    const char* name;
    bool telnet;
    std::string bytes;
    std::size_t taken;
    std::size_t pending;
  };
  const Case cases[] = {
      {"plain 0xFF", false, std::string(2 * kCap, '\xFF'), kCap, kCap},
      {"telnet 0xFF", true, std::string(2 * kCap, '\xFF'), kCap / 2, kCap},
      {"telnet one plain byte, then 0xFF", true, "a" + std::string(2 * kCap, '\xFF'), 1 + kCap / 2,
       kCap + 1},
      {"telnet plain", true, std::string(2 * kCap, 'b'), kCap, kCap},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [door, caller] = SocketPair();
    line_ = Open("fd:" + std::to_string(door) + (c.telnet ? ",telnet" : ""));
    ASSERT_TRUE(line_);
    if (c.telnet) {
      ASSERT_EQ(ReadPeer(caller, 12).size(), 12u);  // the offer
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    EXPECT_EQ(line_->Transmit(std::span(data, c.bytes.size())), c.taken);
    EXPECT_EQ(line_->Pending(), c.pending);
    EXPECT_EQ(line_->Transmit(std::span(data, c.bytes.size())), 0u);
    std::string expected;
    for (char b : c.bytes.substr(0, c.taken)) {
      expected += b;
      if (c.telnet && b == '\xFF') expected += b;
    }
    std::string got;
    auto end = std::chrono::steady_clock::now() + kGuard;
    while (got.size() < expected.size() && std::chrono::steady_clock::now() < end) {
      Loop().RunOnce(false);
      char buf[65536];
      ssize_t k = read(caller, buf, sizeof buf);
      if (k > 0) got.append(buf, static_cast<std::size_t>(k));
    }
    EXPECT_TRUE(got == expected);
    line_.reset();
  }
}

TEST_F(HostLineTest, TcpListenWaitsForOneCaller) {
  line_ = Open("tcp-listen:0,telnet");
  ASSERT_TRUE(line_);
  int port = line_->LocalPort();
  ASSERT_GT(port, 0);
  EXPECT_FALSE(line_->Connected());
  EXPECT_FALSE(line_->Inputs().dcd);
  // Before a caller there is nowhere for output to go.
  EXPECT_EQ(line_->Transmit(std::span(reinterpret_cast<const std::uint8_t*>("lost"), 4)), 4u);

  int caller = socket(AF_INET, SOCK_STREAM, 0);
  fds_.push_back(caller);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_TRUE(line_->WaitForCaller(CurrentClock().MonotonicNs() + 5'000'000'000));
  EXPECT_TRUE(line_->Inputs().dcd);
  fcntl(caller, F_SETFL, O_NONBLOCK);
  EXPECT_EQ(ReadPeer(caller, 12).size(), 12u);  // the telnet offer, and nothing of "lost"

  // Only one caller: the listening socket has gone.
  int second = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_NE(connect(second, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(second);

  TransmitAll(*line_, "Welcome");
  EXPECT_EQ(ReadPeer(caller, 7), "Welcome");
  ASSERT_EQ(write(caller, "hi", 2), 2);
  EXPECT_EQ(ReceiveFromLine(*line_, 2), "hi");

  line_->SetDtr(true);
  line_->SetDtr(false);
  EXPECT_EQ(PeerState(caller), 0);
}

TEST_F(HostLineTest, TcpPeerCloseAndResetAreCarrierLoss) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "close");
    line_ = Open("tcp-listen:127.0.0.1:0");
    ASSERT_TRUE(line_);
    int caller = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(line_->LocalPort()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_TRUE(line_->WaitForCaller(CurrentClock().MonotonicNs() + 5'000'000'000));
    if (reset) {
      linger hard{1, 0};
      setsockopt(caller, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    close(caller);
    EXPECT_TRUE(PumpUntil([&] { return !line_->Connected(); }));
    // The loop does not spin on the dead socket: a pass with nothing to do sleeps to its deadline.
    std::uint64_t sleeps = Loop().sleeps();
    Loop().WakeBy(CurrentClock().MonotonicNs() + 30'000'000);
    Loop().RunOnce();
    Loop().WakeBy(CurrentClock().MonotonicNs() + 30'000'000);
    Loop().RunOnce();
    EXPECT_GE(Loop().sleeps(), sleeps + 1);
    line_.reset();
  }
}

TEST_F(HostLineTest, TcpConnectsOutWithNoDelay) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  fds_.push_back(listener);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  line_ = Open("tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
  ASSERT_TRUE(line_);
  EXPECT_EQ(line_->kind().name, "tcp");
  EXPECT_TRUE(line_->Connected());
  int far = accept(listener, nullptr, nullptr);
  ASSERT_GE(far, 0);
  fds_.push_back(far);
  fcntl(far, F_SETFL, O_NONBLOCK);
  // Three small writes in a row arrive without waiting for an acknowledgement.
  for (const char* part : {"\x1b[", "1", "m"}) {
    TransmitAll(*line_, part);
    Loop().RunOnce(false);
  }
  EXPECT_EQ(ReadPeer(far, 4), "\x1b[1m");
  ASSERT_EQ(write(far, "ok", 2), 2);
  EXPECT_EQ(ReceiveFromLine(*line_, 2), "ok");
}

class PtyLineTest : public HostLineTest {
 protected:
  void SetUp() override {
    HostLineTest::SetUp();
    dir_ = std::filesystem::temp_directory_path() /
           ("torvex-pty-" + std::to_string(getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    link_ = (dir_ / "com1").string();
  }
  void TearDown() override {
    HostLineTest::TearDown();
    std::filesystem::remove_all(dir_);
  }
  int OpenCaller() {
    int fd = open(link_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    return fd;
  }
  std::filesystem::path dir_;
  std::string link_;
};

TEST_F(PtyLineTest, CarrierFollowsTheOtherEnd) {
  line_ = Open("pty:" + link_);
  ASSERT_TRUE(line_);
  ASSERT_EQ(std::filesystem::read_symlink(link_).string(), line_->PeerDevice());
  EXPECT_FALSE(line_->Connected());  // nobody has opened it yet

  int caller = OpenCaller();
  EXPECT_TRUE(PumpUntil([&] { return line_->Connected(); }));
  // The other end is raw: nothing the door sends comes back as input.
  TransmitAll(*line_, "prompt: \r\n");
  EXPECT_EQ(ReadPeer(caller, 10), "prompt: \r\n");
  ASSERT_EQ(write(caller, "x\r", 2), 2);
  EXPECT_EQ(ReceiveFromLine(*line_, 2), "x\r");

  // The caller leaves after typing: the carrier stays until the last bytes are read.
  ASSERT_EQ(write(caller, "zz", 2), 2);
  close(caller);
  EXPECT_EQ(ReceiveFromLine(*line_, 2), "zz");
  EXPECT_TRUE(PumpUntil([&] { return !line_->Connected(); }));

  // A new caller brings the carrier back.
  caller = OpenCaller();
  fds_.push_back(caller);
  EXPECT_TRUE(PumpUntil([&] { return line_->Connected(); }));
  TransmitAll(*line_, "again");
  EXPECT_EQ(ReadPeer(caller, 5), "again");
}

TEST_F(PtyLineTest, WaitForCallerReturnsOnceTheOtherEndOpens) {
  line_ = Open("pty:" + link_);
  ASSERT_TRUE(line_);
  EXPECT_FALSE(line_->WaitForCaller(CurrentClock().MonotonicNs() + 30'000'000));
  int caller = OpenCaller();
  fds_.push_back(caller);
  EXPECT_TRUE(line_->WaitForCaller(CurrentClock().MonotonicNs() + 5'000'000'000));
}

TEST_F(PtyLineTest, DtrLowHangsTheCallerUpAndRemovesTheLink) {
  line_ = Open("pty:" + link_);
  ASSERT_TRUE(line_);
  int caller = OpenCaller();
  fds_.push_back(caller);
  ASSERT_TRUE(PumpUntil([&] { return line_->Connected(); }));
  line_->SetDtr(true);
  line_->SetDtr(false);
  EXPECT_FALSE(line_->Connected());
  EXPECT_FALSE(std::filesystem::is_symlink(link_));
  errno = 0;
  int state = PeerState(caller);
  EXPECT_TRUE(state == 0 || (state == -1 && errno == EIO)) << state << " " << errno;
}

TEST_F(PtyLineTest, ReplacesAStaleLinkButNotAFile) {
  std::filesystem::create_symlink("/nonexistent", link_);
  line_ = Open("pty:" + link_);
  ASSERT_TRUE(line_);
  line_.reset();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link_)));
  {
    std::FILE* f = std::fopen(link_.c_str(), "w");
    std::fclose(f);
  }
  std::string error;
  EXPECT_EQ(OpenHostLine("pty:" + link_, &error), nullptr);
  EXPECT_NE(error.find("not a symbolic link"), std::string::npos) << error;
}

// A tty without modem lines (the slave of a pty the test holds): open, speed from termios,
// bytes both ways, carrier lost when the far end goes.
TEST_F(HostLineTest, TtyWithoutModemLinesActsAsAnOpenLine) {
  int master, slave;
  char name[128];
  termios modes{};
  cfmakeraw(&modes);
  cfsetospeed(&modes, B9600);
  cfsetispeed(&modes, B9600);
  ASSERT_EQ(openpty(&master, &slave, name, &modes, nullptr), 0);
  close(slave);
  fcntl(master, F_SETFL, O_NONBLOCK);
  fds_.push_back(master);
  line_ = Open(std::string("tty:") + name);
  ASSERT_TRUE(line_);
  EXPECT_EQ(line_->kind().name, "tty");
  EXPECT_EQ(line_->Speed(), 9600u);
  EXPECT_TRUE(line_->Connected());
  TransmitAll(*line_, "AT\r");
  EXPECT_EQ(ReadPeer(master, 3), "AT\r");
  ASSERT_EQ(write(master, "OK\r\n", 4), 4);
  EXPECT_EQ(ReceiveFromLine(*line_, 4), "OK\r\n");
  // A pty keeps 8 bits without parity whatever it is told; the speed it keeps.
  line_->SetFormat(2400, 0x1A);
  EXPECT_EQ(line_->Speed(), 2400u);
}

}  // namespace
}  // namespace torvex::host
