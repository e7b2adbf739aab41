// SPDX-License-Identifier: MIT
// An 8250-family UART (8250B, 16450, 16550, 16550A) at the register level, as its datasheet
// describes it: receive buffer / transmit holding register, divisor latch behind DLAB, interrupt
// enable and identification, FIFO control with trigger levels (16550A), line and modem control,
// line and modem status with their error and delta bits, scratch register, loopback, and the
// OUT2 gate between the interrupt output and the IRQ line.
//
// The model has no baud-rate timing. A byte written to THR leaves for the line as soon as the
// line has room; while it has none the byte waits in THR (or the transmit FIFO) and THRE stays
// clear. Bytes are taken from the line only at a pump step and only while the receiver has room,
// so the receiver never overruns on a line's bytes. The pump step is also where time passes:
// the 16550A's character time-out (four idle character times) expires at the first pump step
// that finds bytes in the receive FIFO.
//
// Where variants differ:
// - 8250B: no scratch register (reads 0xFF, writes are lost), no FIFO.
// - 16450: scratch register, no FIFO; FIFO control writes are ignored.
// - 16550: the first FIFO part, whose FIFO did not work. Modelled as a 16450 that latches FIFO
//   control bit 0 and shows it as IIR bit 7 alone (bits 7..6 = 10), which is how software tells
//   it apart; nothing is ever buffered beyond one byte, so a program that trusts the FIFO
//   anyway sees a 16450.
// - 16550A: working 16-byte FIFOs, trigger levels 1, 4, 8 and 14, character time-out, FIFO
//   error bit, IIR bits 7..6 = 11 while the FIFO is on.
// Loopback follows the datasheet: the transmitter feeds the receiver, the modem inputs follow
// MCR (CTS = RTS, DSR = DTR, RI = OUT1, DCD = OUT2), and the output pins go inactive, so the line
// sees DTR and RTS drop and the IRQ line is off (on a PC the OUT2 pin gates it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/datasheet/uart_8250.h"
#include "platform/pc/io_bus.h"
#include "platform/wire/serial_line.h"

namespace torvex::pc {

enum class UartVariant { k8250B, k16450, k16550, k16550A };

const char* UartVariantName(UartVariant variant);

class Uart : public IoDevice {
 public:
  static constexpr std::size_t kFifoSize = 16;

  explicit Uart(UartVariant variant = UartVariant::k16550A);

  UartVariant variant() const { return variant_; }
  // A different chip in the socket: the new variant after a master reset.
  void SetVariant(UartVariant variant);

  // Register access with the datasheet's side effects.
  std::uint8_t Read(std::uint16_t offset) override;
  void Write(std::uint16_t offset, std::uint8_t value) override;
  // A run into THR goes to WriteThr byte by byte without the register dispatch per byte.
  void WriteString(std::uint16_t offset, const std::uint8_t* bytes, std::size_t n) override;

  // The host side; nullptr is an unplugged cable (bytes sent vanish, inputs all off). Attaching
  // tells the line the level of DTR and RTS and samples its inputs without raising deltas.
  void AttachLine(wire::SerialLine* line);
  wire::SerialLine* line() const { return line_; }

  // One step of time: sample the modem inputs, hand waiting bytes to the line, take the line's
  // bytes while the receiver has room, expire the character time-out. True when anything
  // changed.
  bool Pump();
  // Whether a Pump() now would move bytes: the transmitter holds some that its line has room
  // for, or the line holds some that the receiver has room for.
  bool MoreToMove() {
    if (!line_ || Loopback()) return false;
    if (tx_count_ != 0 && line_->TxRoom() > 0) return true;
    return rx_count_ < Capacity() && line_->RxAvailable() > 0;
  }

  // The interrupt output as it reaches the IRQ line (gated by OUT2, off in loopback).
  bool RequestOutput() const { return request_; }
  // Told each time RequestOutput changes. The plain-function form is what the machine uses: it
  // runs several times per byte sent, so it is one direct call through a pointer.
  using RequestHook = void (*)(void* context, bool level);
  void SetRequestListener(RequestHook hook, void* context) {
    hook_ = hook;
    hook_context_ = context;
    listener_ = nullptr;
    every_change_ = armed_ = true;
  }
  void SetRequestListener(std::function<void(bool)> listener) {
    listener_ = std::move(listener);
    hook_ = listener_ ? &CallListener : nullptr;
    hook_context_ = this;
    every_change_ = armed_ = true;
  }
  // With every_change off the hook is told only of the first change after each
  // TakeRequestRise, so that a listener that resolves the line later (the machine, when the
  // CPU asks) pays one call however often the output moves meanwhile.
  void SetRequestReporting(bool every_change) {
    every_change_ = every_change;
    armed_ = true;
  }
  // Bytes a refill left waiting in the transmit FIFO (see WriteThr) go to the line now.
  void FlushDeferred() {
    if (tx_deferred_) {
      tx_deferred_ = false;
      ServiceTransmitter();
    }
  }
  // Whether the output rose since the last call (a fresh edge, whatever it did after);
  // re-arms the hook.
  bool TakeRequestRise() {
    const bool rose = rose_;
    rose_ = false;
    armed_ = true;
    return rose;
  }

  // A character arriving from the wire with line errors (LSR kLsrPe, kLsrFe, kLsrBi). The pump does
  // this for a line's bytes; tests use it for the errors and overruns no host line produces.
  void ReceiveFromWire(std::uint8_t byte, std::uint8_t errors = 0);

  // Drops what the line holds back for a receiver that tells nobody of its bytes (its receive
  // interrupt off): on the wire those bytes would have overrun the FIFO and been lost. The
  // FIFO's own bytes stay.
  void LoseUnheardInput();

  // The MR pin: IER, FCR, LCR, MCR and the status and interrupt state cleared, FIFOs emptied.
  // The divisor and the scratch register keep their contents.
  void MasterReset();

  // The registers without read side effects, for tests and diagnostics.
  struct View {
    std::uint8_t ier, iir, lcr, mcr, lsr, msr, scr;
    std::uint16_t divisor;
    std::size_t rx_level, tx_level;
    bool fifo_enabled;
    int trigger_level;
  };
  View Peek() const;

 private:
  struct RxSlot {
    std::uint8_t byte;
    std::uint8_t errors;
  };
  bool FifoMode() const { return fifo_mode_; }
  bool Loopback() const { return mcr_ & datasheet::uart8250::kMcrLoop; }
  std::size_t Capacity() const { return FifoMode() ? kFifoSize : 1; }
  std::uint8_t LsrValue() const;
  std::uint8_t MsrValue() const;
  std::uint8_t ReadRbr();
  void WriteThr(std::uint8_t value);
  void WriteFcr(std::uint8_t value);
  // Out of line: kept apart from the register writes a driver makes per byte.
  void WriteMcr(std::uint8_t value);
  void ClearRx();
  void ClearTx();
  // Moves bytes out of THR / the transmit FIFO (to the line, or to the receiver in loopback).
  // Inline: every LSR read asks, and the answer is nearly always that nothing waits.
  bool ServiceTransmitter() { return tx_count_ != 0 && MoveTxBytes(); }
  bool MoveTxBytes();
  bool SampleInputs();
  void UpdateOutputs(bool force);
  void ReportFormat();
  // The pending interrupt sources, one bit each whatever IER says; the first four sit where
  // their IER enable bits do, the time-out (enabled with received data) above them.
  static constexpr std::uint8_t kSrcRda = 0x01;      // received data at the trigger level
  static constexpr std::uint8_t kSrcThre = 0x02;     // THRE, latched until acknowledged
  static constexpr std::uint8_t kSrcRls = 0x04;      // line status errors latched
  static constexpr std::uint8_t kSrcMs = 0x08;       // modem status deltas latched
  static constexpr std::uint8_t kSrcTimeout = 0x10;  // character time-out, latched
  bool ThrePending() const { return pending_ & kSrcThre; }
  bool TimedOut() const { return pending_ & kSrcTimeout; }
  void SetSource(std::uint8_t source, bool on) {
    pending_ = static_cast<std::uint8_t>((pending_ & ~source) | (on ? source : 0));
  }
  // The sources that follow registers: called wherever LSR's errors, the receive level or the
  // trigger level, or the modem deltas change.
  void ReceiverChanged() {
    SetSource(kSrcRls, lsr_errors_ & datasheet::uart8250::kLsrLineStatusEvents);
    SetSource(kSrcRda, rx_count_ >= rx_trigger_);
  }
  void ModemDeltasChanged() { SetSource(kSrcMs, msr_deltas_ & datasheet::uart8250::kMsrDeltas); }
  // IIR's identification for each set of enabled pending sources, and the sources each IER
  // value enables.
  static const std::array<std::uint8_t, 32> kIirForSources;
  static const std::array<std::uint8_t, 16> kSourcesEnabledBy;
  // The one place that decides IIR and the request line, from the pending sources that IER
  // enables, in priority order; called after every change to them. It runs several times per
  // byte sent, so the decision is one look in a table.
  void UpdateInterrupts();
  // A THR write whose byte left at once while THRE was pending, in one step.
  void PulseThre();
#ifndef NDEBUG
  // The same decision made from the registers, branch by branch; aborts when they differ.
  void CheckInterrupts(bool request) const;
#endif
  // After the variant, the FIFO enable or the trigger level changed.
  void FifoChanged();

  static void CallListener(void* self, bool level) {
    static_cast<Uart*>(self)->listener_(level);
  }

  UartVariant variant_;
  wire::SerialLine* line_ = nullptr;
  RequestHook hook_ = nullptr;
  void* hook_context_ = nullptr;
  std::function<void(bool)> listener_;

  std::array<RxSlot, kFifoSize> rx_{};
  std::size_t rx_head_ = 0, rx_count_ = 0;
  std::array<std::uint8_t, kFifoSize> tx_{};
  std::size_t tx_head_ = 0, tx_count_ = 0;

  std::uint8_t ier_ = 0, lcr_ = 0, mcr_ = 0, scr_ = 0;
  std::uint8_t dll_ = 0, dlm_ = 0;
  bool fifo_on_ = false;
  int trigger_ = 1;
  // Derived from the three above by FifoChanged.
  bool fifo_mode_ = false;          // a 16550A with its FIFOs on
  std::size_t rx_trigger_ = 1;      // received bytes that raise the data interrupt
  std::uint8_t iir_fifo_bits_ = 0;  // IIR bits 7..6
  std::uint8_t last_rbr_ = 0;

  std::uint8_t lsr_errors_ = 0;  // OE, PE, FE, BI latched until LSR is read
  bool fifo_error_ = false;      // LSR bit 7
  std::uint8_t msr_deltas_ = 0;
  wire::ModemInputs inputs_{};

  // kSrc* bits. THRE (cleared by an IIR read naming it or a THR write) and the time-out live
  // only here; the others mirror the registers they come from.
  std::uint8_t pending_ = 0;
  // Set where IER and MCR are written (two places each) rather than worked out at each rebuild,
  // which costs about 4% of a byte sent.
  std::uint8_t enabled_ = 0;  // IER as kSrc* bits
  bool gate_ = false;         // OUT2 on and no loopback: the request reaches the IRQ line
  std::uint8_t iir_ = datasheet::uart8250::kIirNoInt;
  bool request_ = false;
  bool rose_ = false;         // the output rose since TakeRequestRise
  bool every_change_ = true;  // the hook hears of each change, or only of the first
  bool armed_ = true;         // the hook is told of the next change
  bool tx_deferred_ = false;  // THR writes wait in the FIFO for the next look (WriteThr)

  // What the line was last told.
  bool dtr_out_ = false, rts_out_ = false, break_out_ = false;
  std::uint32_t reported_speed_ = ~0u;
  std::uint8_t reported_format_ = 0xFF;  // no format: the first report always goes out
};

}  // namespace torvex::pc
