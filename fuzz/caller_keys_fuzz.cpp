// SPDX-License-Identifier: MIT
// Arbitrary caller bytes, telnet commands included, through the whole remote chain in one
// process: a line in memory (with telnet framing when the first byte says so) wired to COM1's
// 16550A, the session port opened as start-up opens it, the UART driver's interrupt handler,
// then GetKey and InputLine as the oneliner uses them. The fake clock moves only while the door
// sleeps, so an idle caller ends the run through the idle time-out. Checks that the door never
// crashes, ends only with its own codes, keeps the line within its maximum, takes every key as
// the caller's, and gives back all port memory.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <span>
#include <vector>

#include "app/frame/host_connection.h"
#include "kit/comm/modem.h"
#include "kit/comm/port_interface.h"
#include "kit/comm/port_table.h"
#include "kit/comm/uart.h"
#include "kit/console/keys.h"
#include "kit/console/line_editor.h"
#include "kit/output/caller_charset.h"
#include "kit/output/local_screen.h"
#include "kit/session/session.h"
#include "kit/startup/start.h"
#include "platform/bios/keyboard.h"
#include "platform/bios/ticks.h"
#include "platform/dos/process.h"
#include "platform/host/clock.h"
#include "platform/host/event_loop.h"
#include "platform/host/telnet.h"
#include "platform/pc/machine.h"
#include "platform/wire/serial_line.h"

namespace {

using namespace torvex;

// The caller's side: what the socket would deliver after the telnet framing, a few bytes at a
// time as reads come, and a sink for what the door sends.
class FuzzLine : public wire::SerialLine {
 public:
  void Load(std::span<const std::uint8_t> raw, bool telnet, std::uint8_t chunk_seed) {
    incoming_.clear();
    std::vector<std::uint8_t> data, replies;
    if (telnet) {
      host::TelnetFraming framing;
      framing.Start(replies);
      std::size_t pos = 0, step = 0;
      while (pos < raw.size()) {
        std::size_t n =
            std::min<std::size_t>(1 + ((chunk_seed >> (step++ % 8)) & 7), raw.size() - pos);
        framing.Decode(raw.subspan(pos, n), data, replies);
        pos += n;
      }
    } else {
      data.assign(raw.begin(), raw.end());
    }
    incoming_.assign(data.begin(), data.end());
    sent_ = 0;
  }
  std::size_t TxRoom() override { return 4096; }
  std::size_t Transmit(std::span<const std::uint8_t> bytes) override {
    sent_ += bytes.size();
    return bytes.size();
  }
  std::size_t RxAvailable() override { return incoming_.size(); }
  std::size_t Receive(std::span<std::uint8_t> out) override {
    std::size_t n = std::min(out.size(), incoming_.size());
    std::copy_n(incoming_.begin(), n, out.begin());
    incoming_.erase(incoming_.begin(), incoming_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
  }
  void SetDtr(bool) override {}
  void SetRts(bool) override {}
  wire::ModemInputs Inputs() override { return {.cts = true, .dsr = true, .dcd = true}; }

 private:
  std::deque<std::uint8_t> incoming_;
  std::size_t sent_ = 0;
};

host::FakeClock fake_clock;
FuzzLine line;

void SetUpMachine() {
  frame::ConnectMachineToHost();
  host::Loop().Reset();
  host::SetClock(&fake_clock);
  fake_clock.Set({2026, 12, 22, 14, 10, 20, 0, 0});
  ResetAllModules();
  host::Loop().SetSleeper([](std::int64_t until) {
    std::int64_t now = fake_clock.MonotonicNs();
    // A wait with no deadline would never end: a second passes instead.
    fake_clock.Advance(until > now ? until - now : until < 0 ? 1'000'000'000 : 0);
  });
  pc::InstallMachinePump();
  pc::TheMachine().AttachLine(0, &line);
  Session.LocalMode = false;
  Session.TimeCheck = false;
  Session.Caller().SetByte(1306, 1);  // COM1
  Session.Caller().SetByte(1384, 0);  // the UART driver
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* raw, std::size_t size) {
  if (size < 2) return 0;
  const bool telnet = (raw[0] & 1) != 0;
  const std::uint8_t chunk_seed = raw[1];
  const std::uint8_t max_len = static_cast<std::uint8_t>(1 + (raw[0] >> 1) % 80);
  SetUpMachine();
  // A UTF-8 caller when the seed's top bit says so: its characters in, the glyphs out.
  SetCallerCharset((chunk_seed & 0x80) ? Charset::kUtf8 : Charset::kCp437);
  line.Load(std::span(raw + 2, size - 2), telnet, chunk_seed);

  int ended_with = -1;
  try {
    OpenSessionPort();
    for (int round = 0; round < 64; ++round) {
      KeyCode k = GetKey();
      if (!LastKeyRemote) std::abort();  // the local keyboard is empty: every key is the caller's
      if (k == 'y' || k == 'Y') {
        Text text;
        InputLine(text, max_len, (round & 1) != 0, (round & 2) != 0, ' ');
        if (text.size() > max_len) std::abort();
      }
    }
  } catch (const dos::ProgramEnd&) {
    ended_with = dos::ExitCode;
  }
  // An idle caller is hung up (0); the line never loses its carrier, so nothing else ends it.
  if (ended_with != -1 && ended_with != 0) std::abort();

  try {
    CloseSessionPort();
  } catch (const dos::ProgramEnd&) {
  }
  for (int slot = 1; slot <= kOpenPortSlots; ++slot)
    if (OpenPorts[slot] != nullptr) PortDriver.ClosePort(OpenPorts[slot]);
  if (PortHeapInUse() != 0) std::abort();
  ResetAllModules();
  host::Loop().Reset();
  host::SetClock(nullptr);
  return 0;
}
