// SPDX-License-Identifier: MIT
// The host lines behind the COM ports: a serial device, a pseudo-terminal for a terminal program,
// a TCP socket (listening for one caller or connecting out), a descriptor handed over by the BBS,
// or the door's own standard input and output. Each drives the pins of wire::SerialLine:
//
//   kind                 carrier (DCD)                      DTR falling
//   /dev/... tty:PATH    the device's DCD                   the device's DTR drops
//   pty:PATH             a caller has the other end open    the pty is closed
//   tcp-listen: tcp:     connected                          the connection is closed
//   fd:N                 open                               the descriptor is closed
//   stdio                open                               standard input and output closed
//
// All descriptors are non-blocking and watched by the event loop. Outgoing bytes wait in a bounded
// buffer that is written in one system call before the loop sleeps; incoming bytes are read ahead
// only a chunk at a time and only while that chunk is used up, so a slow reader holds the rest back
// in the host kernel (and, for TCP, at the caller). A peer's close or reset, a hung-up pty or tty,
// or a failed write is carrier loss; output without a carrier is dropped, as a modem would.
//
// The kinds are the rows of one table (lines/kinds.cpp), each with its opener in a file of its own
// under lines/; lines/stream.cpp is the machinery they share, lines/parse.cpp reads a setting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/telnet.h"
#include "platform/wire/serial_line.h"

namespace torvex::host {

class HostLine;

// How a setting names its kind: by a prefix before the address, by a path that is the address
// itself (a device under /), or by the whole setting.
enum class LineMatch { kPrefix, kPath, kWhole };

struct LineKind;
// Opens a line of kind at address (the setting after the kind's prefix; for a device path, the
// whole path); nullptr with the reason in error (if given) when it cannot.
using LineOpener = std::unique_ptr<HostLine>(const LineKind& kind, std::string_view address,
                                             bool telnet, std::string* error);

// One kind of host line.
struct LineKind {
  std::string_view name;
  std::string_view prefix;
  LineMatch match;
  LineOpener* open;
  bool waits_for_caller;  // the OS never hands it a caller: wait for one before the carrier test
  bool takes_stdio;       // the door's standard input and output carry the caller
  bool socket;            // a socket line, which may take telnet framing
};

// Every kind, in the order a setting is matched against them.
extern const std::span<const LineKind> kLineKinds;

class HostLine : public wire::SerialLine {
 public:
  // The outgoing buffer: TxRoom() is what is left of it.
  static constexpr std::size_t kTxCapacity = 32 * 1024;
  // The most read from the host in one go, and so the most held here for the reader.
  static constexpr std::size_t kRxChunk = 4096;

  ~HostLine() override;
  HostLine(const HostLine&) = delete;
  HostLine& operator=(const HostLine&) = delete;

  // wire::SerialLine
  std::size_t TxRoom() final;
  std::size_t Transmit(std::span<const std::uint8_t> bytes) final;
  std::size_t RxAvailable() override;
  std::size_t Receive(std::span<std::uint8_t> out) override;
  void DiscardReceived() override;
  // The first call (when the UART is attached) only records a low level: the line as the BBS
  // handed it over stays up. After that, DTR going from high to low hangs up.
  void SetDtr(bool on) override;
  // Lines without modem wires hold incoming bytes back while RTS is low.
  void SetRts(bool on) override;
  wire::ModemInputs Inputs() override;

  const LineKind& kind() const { return *kind_; }
  // The carrier as Inputs().dcd reports it: up while bytes received before a hang-up are
  // still waiting to be taken.
  bool Connected();
  // Hung up by DTR, or never to carry data again.
  bool Closed() const { return closed_; }
  bool Telnet() const { return telnet_wanted_; }
  // Bytes waiting to be written to the host.
  std::size_t Pending() const { return out_tail_ - out_head_; }

  // Waits in the event loop until a caller is there (tcp-listen: a connection accepted; pty: the
  // other end opened), the line is closed, or the monotonic clock reaches deadline_ns (-1: no
  // deadline). The door calls it before its carrier test. Returns Connected().
  bool WaitForCaller(std::int64_t deadline_ns = -1);

  // Writes what is pending now, in one system call. The loop does this before every sleep.
  void Flush();

  // Called after bytes arrived, the carrier changed or room appeared, so the owner of the UART
  // model can move bytes at once.
  void SetOnChange(std::function<void()> fn) { on_change_ = std::move(fn); }
  // Called instead when only bytes arrived: the pass that read them lets the UART take them
  // after its callbacks, so this is news for a waiter rather than work left (unset: OnChange).
  void SetOnArrival(std::function<void()> fn) { on_arrival_ = std::move(fn); }

  // tcp-listen: the port bound (useful with port 0); -1 for other kinds.
  virtual int LocalPort() const { return -1; }
  // pty: the other end's device (/dev/pts/N) that PATH links to; empty for other kinds.
  virtual std::string PeerDevice() const { return {}; }

 protected:
  explicit HostLine(const LineKind& kind);

  // Starts watching the descriptors; rfd may equal wfd. is_socket: use send/recv (MSG_NOSIGNAL).
  void Attach(int rfd, int wfd, bool is_socket);
  // Stops watching and forgets the descriptors, which the kind closes itself.
  void Detach();
  void StartTelnet();
  void SetConnected(bool on);
  void Notify() {
    if (on_change_) on_change_();
  }
  void NotifyArrival() {
    if (on_arrival_)
      on_arrival_();
    else
      Notify();
  }
  void UpdateWatch();
  int rfd() const { return rfd_; }

  // Closes or gives back the kind's descriptors, once. hang_up: DTR fell, so the caller must see
  // the connection end even where the BBS holds a copy of the descriptor; otherwise the door is
  // leaving and the line is left as it was handed over.
  virtual void Release(bool hang_up) = 0;
  // The device's modem-status pins, for kinds with modem wires (modem_wires_).
  virtual wire::ModemInputs ModemLines() { return {}; }

  // Ends the line for good. hang_up: DTR fell (one last write, then close); otherwise the door
  // is leaving (pending output gets a bounded time to drain). Every kind's destructor calls
  // Shutdown(false).
  void Shutdown(bool hang_up);

  bool modem_wires_ = false;  // a serial device: DCD, CTS, DSR, RI, DTR and RTS are real
  bool telnet_wanted_ = false;
  bool closed_ = false;

 private:
  void BeforeSleep();
  void OnReadable(short revents);
  void OnWritable(short revents);
  // True when it read something (a telnet command may leave nothing for the reader).
  bool ReadChunk();
  void LoseCarrier();
  // Output goes nowhere: closed, failed, no descriptor, or no carrier on a line without modem
  // wires. Inline: the UART asks for every byte.
  bool DiscardsOutput() const {
    return closed_ || write_failed_ || wfd_ < 0 || (!modem_wires_ && !connected_);
  }
  // Room for n more bytes behind the waiting ones; returns where they go.
  std::uint8_t* OutSpace(std::size_t n);
  void Append(std::span<const std::uint8_t> bytes);
  // Transmit() past its one-byte case; pending is Pending() on entry.
  std::size_t TransmitSome(std::span<const std::uint8_t> bytes, std::size_t pending);
  void ClearOut() { out_head_ = out_tail_ = 0; }
  bool HoldsInput();
  void DrainBeforeClose(int timeout_ms);

  const LineKind* kind_;
  int rfd_ = -1;
  int wfd_ = -1;
  bool released_ = false;
  bool is_socket_ = false;
  bool pipe_out_ = false;  // writes may raise SIGPIPE
  bool connected_ = false;
  bool read_done_ = false;    // the read side gave 0 or an error: nothing more will come
  bool hangup_seen_ = false;  // POLLHUP/POLLERR: the descriptor is no longer polled
  bool rdhup_seen_ = false;   // the peer closed: read on to the end, then the carrier drops
  bool write_failed_ = false;
  // A sender found the outgoing buffer full since the last write: the room a write makes is
  // news to it, and to nobody else.
  bool full_seen_ = false;
  std::optional<bool> dtr_;
  std::optional<bool> rts_;
  std::optional<TelnetFraming> telnet_;
  // out_[out_head_, out_tail_) waits to be written. The waiting bytes move to the front only
  // when the end is reached; with room for twice the bound that is about one byte moved for
  // each byte sent, at worst.
  std::vector<std::uint8_t> out_;
  std::size_t out_head_ = 0;
  std::size_t out_tail_ = 0;
  std::vector<std::uint8_t> in_;
  std::size_t in_head_ = 0;
  int read_watch_ = -1;
  int write_watch_ = -1;
  int hook_ = -1;
  std::optional<wire::ModemInputs> last_modem_;
  std::function<void()> on_change_;
  std::function<void()> on_arrival_;
};

// A setting read: its kind, the address after the kind's prefix, and whether ",telnet" followed.
struct LineSetting {
  const LineKind* kind = nullptr;
  std::string_view address;
  bool telnet = false;
};
// Nothing, with the reason in error if given, for an unknown kind or option, or telnet framing
// on a line that is no socket.
std::optional<LineSetting> ParseLineSetting(std::string_view setting, std::string* error = nullptr);

// Opens the line a setting names: "/dev/ttyS0", "tty:PATH", "pty:PATH", "tcp-listen:[ADDR:]PORT"
// (ADDR defaults to 127.0.0.1), "tcp:HOST:PORT", "fd:N", "stdio"; socket lines may end in
// ",telnet". On failure returns nullptr and, if error is given, says why.
std::unique_ptr<HostLine> OpenHostLine(std::string_view setting, std::string* error = nullptr);

// The setting of COM port com (1..8): TORVEX_COMn, or /dev/ttyS(n-1) when it is unset or empty.
std::string HostLineSetting(int com);

}  // namespace torvex::host
