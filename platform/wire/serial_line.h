// SPDX-License-Identifier: MIT
// The wire between a UART model and whatever is on its other end: a host serial device, a
// pseudo-terminal, a socket, or a test's script. The UART sees only these pins and never knows
// what kind of line it drives. There is no baud-rate timing: a byte leaves as soon as the line
// has room, and a byte is taken from the line as soon as the receiver has room for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace torvex::wire {

// The modem-status inputs as the far end drives them (true = asserted).
struct ModemInputs {
  bool cts = false;  // clear to send
  bool dsr = false;  // data set ready
  bool dcd = false;  // data carrier detect: the carrier
  bool ri = false;   // ring indicator
  bool operator==(const ModemInputs&) const = default;
};

class SerialLine {
 public:
  virtual ~SerialLine() = default;

  // Transmit side. How many bytes the line takes now without blocking; while it is 0 the
  // transmitter stays busy and the bytes wait in the UART (THR or its transmit FIFO).
  virtual std::size_t TxRoom() = 0;
  // Takes bytes in order, no more than TxRoom() would allow; returns how many it took (the UART
  // keeps the rest for later). The UART calls only this, so a full line answers 0 here.
  virtual std::size_t Transmit(std::span<const std::uint8_t> bytes) = 0;

  // Receive side. How many bytes from the far end are waiting.
  virtual std::size_t RxAvailable() = 0;
  // Moves up to out.size() waiting bytes into out and returns how many. The UART asks only for
  // what its receiver has room for; the rest stays with the line (and the host kernel), so a
  // slow reader never overruns. A line without real modem wires may hold bytes back while RTS
  // is low, as a peer honouring hardware flow control would.
  virtual std::size_t Receive(std::span<std::uint8_t> out) = 0;
  // Drops what the far end has sent so far, also what the line or its host still holds back:
  // bytes a real UART would have lost to overruns while nobody served it.
  virtual void DiscardReceived() {
    std::uint8_t sink[256];
    while (RxAvailable() != 0 && Receive(sink) != 0) {
    }
  }

  // Modem-control outputs: called with the level the pin now drives whenever it changes, and
  // once when the line is attached. DTR falling is a hang-up for lines that can hang up.
  virtual void SetDtr(bool on) = 0;
  virtual void SetRts(bool on) = 0;
  // Modem-status inputs, sampled by the UART at every pump step and every MSR read.
  virtual ModemInputs Inputs() = 0;

  // The speed the line runs at in bits per second; the UART's divisor latch starts at
  // 115200 / Speed() when the line is attached.
  virtual std::uint32_t Speed() { return 115200; }
  // The program chose a new speed (0 for divisor 0) or frame format (line control bits 5..0)
  // and cleared DLAB; a serial device may follow it through termios, other lines ignore it.
  virtual void SetFormat(std::uint32_t speed, std::uint8_t line_control) {
    (void)speed;
    (void)line_control;
  }
  // Break (line control bit 6) started or ended.
  virtual void SetBreak(bool on) { (void)on; }
};

}  // namespace torvex::wire
