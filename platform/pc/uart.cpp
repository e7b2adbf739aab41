// SPDX-License-Identifier: MIT
#include "platform/pc/uart.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace torvex::pc {

using namespace datasheet::uart8250;

const char* UartVariantName(UartVariant variant) {
  switch (variant) {
    case UartVariant::k8250B:
      return "8250B";
    case UartVariant::k16450:
      return "16450";
    case UartVariant::k16550:
      return "16550";
    case UartVariant::k16550A:
      return "16550A";
  }
  return "?";
}

Uart::Uart(UartVariant variant) : variant_(variant) {
  MasterReset();
}

void Uart::SetVariant(UartVariant variant) {
  variant_ = variant;
  MasterReset();
}

void Uart::MasterReset() {
  tx_deferred_ = false;
  ier_ = 0;
  enabled_ = 0;
  lcr_ = 0;
  mcr_ = 0;
  gate_ = false;
  fifo_on_ = false;
  trigger_ = 1;
  rx_head_ = rx_count_ = 0;
  tx_head_ = tx_count_ = 0;
  lsr_errors_ = 0;
  fifo_error_ = false;
  msr_deltas_ = 0;
  pending_ = 0;
  FifoChanged();
  UpdateOutputs(false);
  UpdateInterrupts();
}

void Uart::LoseUnheardInput() {
  if (line_ && !Loopback() && (ier_ & datasheet::uart8250::kIerRda) == 0) line_->DiscardReceived();
}

void Uart::AttachLine(wire::SerialLine* line) {
  FlushDeferred();  // to the line the bytes were written for
  line_ = line;
  inputs_ = line_ && !Loopback() ? line_->Inputs() : wire::ModemInputs{};
  reported_speed_ = ~0u;
  reported_format_ = 0xFF;
  UpdateOutputs(true);
  UpdateInterrupts();
}

std::uint8_t Uart::LsrValue() const {
  std::uint8_t lsr = lsr_errors_;
  if (rx_count_) lsr |= kLsrDr;
  // No shift-register time: the transmitter is empty exactly when the holding side is.
  if (!tx_count_) lsr |= kLsrThre | kLsrTemt;
  if (FifoMode() && fifo_error_) lsr |= kLsrFifoError;
  return lsr;
}

std::uint8_t Uart::MsrValue() const {
  std::uint8_t msr = msr_deltas_;
  if (inputs_.cts) msr |= kMsrCts;
  if (inputs_.dsr) msr |= kMsrDsr;
  if (inputs_.ri) msr |= kMsrRi;
  if (inputs_.dcd) msr |= kMsrDcd;
  return msr;
}

Uart::View Uart::Peek() const {
  return {ier_,       iir_,       lcr_,       mcr_,
          LsrValue(), MsrValue(), scr_,       static_cast<std::uint16_t>(dlm_ << 8 | dll_),
          rx_count_,  tx_count_,  FifoMode(), trigger_};
}

std::uint8_t Uart::Read(std::uint16_t offset) {
  FlushDeferred();
  const bool dlab = lcr_ & kLcrDlab;
  switch (offset & (kRegisterCount - 1)) {
    case kRbr:
      return dlab ? dll_ : ReadRbr();
    case kIer:
      return dlab ? dlm_ : ier_;
    case kIir: {
      std::uint8_t iir = iir_;
      // Reading IIR while it names THRE is what acknowledges THRE.
      if ((iir & kIirIdMask) == kIirThre) {
        SetSource(kSrcThre, false);
        UpdateInterrupts();
      }
      return iir;
    }
    case kLcr:
      return lcr_;
    case kMcr:
      return mcr_;
    case kLsr: {
      // A program polling for THRE must see the byte leave once the line has room.
      ServiceTransmitter();
      std::uint8_t lsr = LsrValue();
      if (lsr_errors_ || fifo_error_) {
        lsr_errors_ = 0;
        // Bit 7 stays only for errors still further down the FIFO.
        fifo_error_ = false;
        for (std::size_t i = 1; i < rx_count_; ++i)
          if (rx_[(rx_head_ + i) % kFifoSize].errors) fifo_error_ = true;
        ReceiverChanged();
        UpdateInterrupts();
      }
      return lsr;
    }
    case kMsr: {
      SampleInputs();
      std::uint8_t msr = MsrValue();
      msr_deltas_ = 0;
      ModemDeltasChanged();
      UpdateInterrupts();
      return msr;
    }
    case kScr:
      return variant_ == UartVariant::k8250B ? 0xFF : scr_;
  }
  return 0xFF;
}

void Uart::Write(std::uint16_t offset, std::uint8_t value) {
  const bool dlab = lcr_ & kLcrDlab;
  if ((offset & (kRegisterCount - 1)) != kThr || dlab) FlushDeferred();
  switch (offset & (kRegisterCount - 1)) {
    case kThr:
      if (dlab)
        dll_ = value;
      else
        WriteThr(value);
      return;
    case kIer: {
      if (dlab) {
        dlm_ = value;
        return;
      }
      std::uint8_t old = ier_;
      if ((value & kIerAll) == old) return;  // drivers rewrite IER often: nothing changes
      ier_ = value & kIerAll;
      const std::uint8_t active = pending_ & enabled_;
      enabled_ = kSourcesEnabledBy[ier_];
      // Enabling THRE while the holding register is empty raises it at once: drivers rely
      // on this to start sending, and on the off-on toggle to re-raise a pending source.
      if ((ier_ & kIerThre) && !(old & kIerThre) && !tx_count_) SetSource(kSrcThre, true);
      // The toggle a driver makes at the end of each interrupt mostly enables or disables
      // sources that are not pending, which leaves IIR and the request as they are.
      if ((pending_ & enabled_) == active) {
#ifndef NDEBUG
        CheckInterrupts(request_);
#endif
        return;
      }
      UpdateInterrupts();
      return;
    }
    case kFcr:
      WriteFcr(value);
      return;
    case kLcr: {
      std::uint8_t old = lcr_;
      lcr_ = value;
      if ((old ^ value) & kLcrBreak) UpdateOutputs(false);
      if (!(value & kLcrDlab)) ReportFormat();
      return;
    }
    case kMcr:
      WriteMcr(value);
      return;
    case kLsr:
    case kMsr:
      return;  // writing the status registers is reserved for factory test
    case kScr:
      if (variant_ != UartVariant::k8250B) scr_ = value;
      return;
  }
}

void Uart::WriteString(std::uint16_t offset, const std::uint8_t* bytes, std::size_t n) {
  if ((offset & (kRegisterCount - 1)) != kThr || (lcr_ & kLcrDlab)) {
    IoDevice::WriteString(offset, bytes, n);
    return;
  }
  std::size_t i = 0;
  while (i < n && !tx_deferred_) WriteThr(bytes[i++]);
  // The rest joins bytes already waiting in the FIFO (see WriteThr): stored, up to its room, in
  // at most two pieces where the ring wraps.
  std::size_t left = std::min(n - i, kFifoSize - tx_count_);
  while (left > 0) {
    const std::size_t at = (tx_head_ + tx_count_) % kFifoSize;
    const std::size_t piece = std::min(left, kFifoSize - at);
    std::copy_n(bytes + i, piece, tx_.begin() + static_cast<std::ptrdiff_t>(at));
    tx_count_ += piece;
    i += piece;
    left -= piece;
  }
}

std::uint8_t Uart::ReadRbr() {
  if (rx_count_) {
    last_rbr_ = rx_[rx_head_].byte;
    rx_head_ = (rx_head_ + 1) % kFifoSize;
    --rx_count_;
    // The errors of the byte now at the top of the FIFO show in LSR.
    if (FifoMode() && rx_count_) lsr_errors_ |= rx_[rx_head_].errors;
  }
  SetSource(kSrcTimeout, false);
  ReceiverChanged();
  UpdateInterrupts();
  return last_rbr_;  // an empty receiver gives its last byte again
}

void Uart::ReceiveFromWire(std::uint8_t byte, std::uint8_t errors) {
  errors &= kLsrPe | kLsrFe | kLsrBi;
  if (rx_count_ == Capacity()) {
    lsr_errors_ |= kLsrOe;
    if (!FifoMode()) {
      // Without a FIFO the new character overwrites the one not yet read.
      rx_[rx_head_] = {byte, errors};
      lsr_errors_ |= errors;
    }
    // In FIFO mode the character in the shift register is lost and the FIFO kept.
  } else {
    rx_[(rx_head_ + rx_count_) % kFifoSize] = {byte, errors};
    ++rx_count_;
    if (!FifoMode() || rx_count_ == 1) lsr_errors_ |= errors;
    if (errors && FifoMode()) fifo_error_ = true;
  }
  SetSource(kSrcTimeout, false);  // a new character restarts the time-out
  ReceiverChanged();
  UpdateInterrupts();
}

void Uart::WriteThr(std::uint8_t value) {
  // A 16550A's FIFO filled by a driver's refill under the machine's lazy request line: the
  // bytes wait in the FIFO and leave for the line together at the next look at the chip (any
  // other register access, a pump step, the CPU asking for interrupts), where THRE then comes
  // back as it would have byte by byte. Sixteen bytes then cost one hand-over to the line.
  // While bytes wait so, THRE is not pending: the first of them acknowledged it, and only the
  // flush sets it again.
  if (tx_deferred_) {
    if (tx_count_ < kFifoSize) {
      tx_[(tx_head_ + tx_count_) % kFifoSize] = value;
      ++tx_count_;
    }
    return;
  }
  if (FifoMode() && !every_change_ && hook_ != nullptr && line_ != nullptr && !Loopback()) {
    if (tx_count_ < kFifoSize) {
      tx_[(tx_head_ + tx_count_) % kFifoSize] = value;
      ++tx_count_;
    }
    if (ThrePending()) {
      SetSource(kSrcThre, false);
      UpdateInterrupts();
    }
    tx_deferred_ = true;
    // Disarmed means the listener already holds this chip for its next settle.
    if (armed_) {
      armed_ = false;
      hook_(hook_context_, request_);
    }
    return;
  }
  // The usual case, nothing waiting and a line with room: the byte leaves at once, in the
  // order the general path below takes (acknowledge, leave, THRE again: a fresh edge).
  if (tx_count_ == 0 && line_ != nullptr && !Loopback()) {
    const bool left = line_->Transmit(std::span<const std::uint8_t>(&value, 1)) == 1;
    if (!left) {
      tx_[tx_head_] = value;
      tx_count_ = 1;
    }
    if (left && ThrePending()) {
      PulseThre();
      return;
    }
    if (ThrePending()) {
      SetSource(kSrcThre, false);
      UpdateInterrupts();
    }
    if (left) {
      SetSource(kSrcThre, true);
      UpdateInterrupts();
    }
    return;
  }
  if (tx_count_ < Capacity()) {
    tx_[(tx_head_ + tx_count_) % kFifoSize] = value;
    ++tx_count_;
  } else if (!FifoMode()) {
    tx_[tx_head_] = value;  // overwrites the byte still waiting in THR
  }
  // Writing THR acknowledges THRE: the request drops before the byte can leave, so that its
  // leaving is a fresh edge.
  if (ThrePending()) {
    SetSource(kSrcThre, false);
    UpdateInterrupts();
  }
  ServiceTransmitter();
}

void Uart::WriteMcr(std::uint8_t value) {
  mcr_ = value & kMcrUsed;
  gate_ = (mcr_ & (kMcrOut2 | kMcrLoop)) == kMcrOut2;
  UpdateOutputs(false);
  SampleInputs();  // in loopback the inputs follow MCR
  ServiceTransmitter();
  UpdateInterrupts();
}

void Uart::ClearRx() {
  rx_head_ = rx_count_ = 0;
  fifo_error_ = false;  // the bytes in error went with the rest
  SetSource(kSrcTimeout, false);
  ReceiverChanged();
}

void Uart::ClearTx() {
  if (tx_count_) SetSource(kSrcThre, true);
  tx_head_ = tx_count_ = 0;
}

void Uart::WriteFcr(std::uint8_t value) {
  if (variant_ == UartVariant::k8250B || variant_ == UartVariant::k16450) return;
  const bool enable = value & kFcrEnable;
  if (variant_ == UartVariant::k16550) {
    fifo_on_ = enable;  // shows in IIR only
    FifoChanged();
    UpdateInterrupts();
    return;
  }
  if (enable != fifo_on_) {
    // Switching between FIFO and character mode empties both FIFOs.
    ClearRx();
    ClearTx();
    fifo_on_ = enable;
  }
  if (enable) {
    // The other bits are taken only while bit 0 is written as 1.
    if (value & kFcrClearRx) ClearRx();
    if (value & kFcrClearTx) ClearTx();
    static constexpr int kTriggers[4] = {1, 4, 8, 14};
    trigger_ = kTriggers[(value & kFcrTrigger) >> kFcrTriggerShift];
  }
  FifoChanged();
  UpdateInterrupts();
}

bool Uart::MoveTxBytes() {
  tx_deferred_ = false;  // whoever moves the bytes ends their wait
  std::size_t before = tx_count_;
  if (Loopback()) {
    // The transmitter's output is wired to the receiver; no time passes on the way.
    std::array<std::uint8_t, kFifoSize> bytes;
    std::size_t n = tx_count_;
    for (std::size_t i = 0; i < n; ++i) bytes[i] = tx_[(tx_head_ + i) % kFifoSize];
    tx_head_ = tx_count_ = 0;
    for (std::size_t i = 0; i < n; ++i) ReceiveFromWire(bytes[i]);
  } else if (line_) {
    // The waiting bytes in at most two runs of the ring; the line takes what it has room for.
    while (tx_count_) {
      const std::size_t run = std::min(tx_count_, kFifoSize - tx_head_);
      const std::size_t taken =
          std::min(run, line_->Transmit(std::span<const std::uint8_t>(&tx_[tx_head_], run)));
      tx_head_ = (tx_head_ + taken) % kFifoSize;
      tx_count_ -= taken;
      if (taken < run) break;
    }
  } else {
    tx_head_ = tx_count_ = 0;  // nothing connected: the bits go nowhere
  }
  if (tx_count_ == before) return false;
  if (!tx_count_) SetSource(kSrcThre, true);
  UpdateInterrupts();
  return true;
}

bool Uart::SampleInputs() {
  wire::ModemInputs now{};
  if (Loopback()) {
    now = {.cts = bool(mcr_ & kMcrRts),
           .dsr = bool(mcr_ & kMcrDtr),
           .dcd = bool(mcr_ & kMcrOut2),
           .ri = bool(mcr_ & kMcrOut1)};
  } else if (line_) {
    now = line_->Inputs();
  }
  if (now == inputs_) return false;
  if (now.cts != inputs_.cts) msr_deltas_ |= kMsrDcts;
  if (now.dsr != inputs_.dsr) msr_deltas_ |= kMsrDdsr;
  if (inputs_.ri && !now.ri) msr_deltas_ |= kMsrTeri;
  if (now.dcd != inputs_.dcd) msr_deltas_ |= kMsrDdcd;
  inputs_ = now;
  ModemDeltasChanged();
  UpdateInterrupts();
  return true;
}

void Uart::UpdateOutputs(bool force) {
  // In loopback the output pins are held inactive.
  bool dtr = !Loopback() && (mcr_ & kMcrDtr);
  bool rts = !Loopback() && (mcr_ & kMcrRts);
  bool brk = !Loopback() && (lcr_ & kLcrBreak);
  if (!line_) {
    dtr_out_ = dtr;
    rts_out_ = rts;
    break_out_ = brk;
    return;
  }
  if (force || dtr != dtr_out_) line_->SetDtr(dtr_out_ = dtr);
  if (force || rts != rts_out_) line_->SetRts(rts_out_ = rts);
  if (brk != break_out_) line_->SetBreak(break_out_ = brk);
}

void Uart::ReportFormat() {
  if (!line_) return;
  std::uint16_t divisor = static_cast<std::uint16_t>(dlm_ << 8 | dll_);
  std::uint32_t speed = divisor ? kDivisorClock / divisor : 0;
  std::uint8_t format = lcr_ & kLcrFormat;
  if (speed == reported_speed_ && format == reported_format_) return;
  reported_speed_ = speed;
  reported_format_ = format;
  line_->SetFormat(speed, format);
}

bool Uart::Pump() {
  bool changed = SampleInputs();
  changed |= ServiceTransmitter();
  if (line_ && !Loopback() && rx_count_ < Capacity()) {
    std::array<std::uint8_t, kFifoSize> bytes;
    std::size_t room = Capacity() - rx_count_;
    std::size_t n = std::min(room, line_->Receive(std::span(bytes.data(), room)));
    for (std::size_t i = 0; i < n; ++i) ReceiveFromWire(bytes[i]);
    changed |= n > 0;
  }
  if (FifoMode() && rx_count_ && !TimedOut()) {
    SetSource(kSrcTimeout, true);
    changed = true;
  }
  UpdateInterrupts();
  return changed;
}

// Line status, received data, time-out, THRE, modem status: the first present wins.
constinit const std::array<std::uint8_t, 32> Uart::kIirForSources = [] {
  std::array<std::uint8_t, 32> table{};
  for (unsigned s = 0; s < table.size(); ++s) {
    if (s & kSrcRls)
      table[s] = kIirRls;
    else if (s & kSrcRda)
      table[s] = kIirRda;
    else if (s & kSrcTimeout)
      table[s] = kIirTimeout;
    else if (s & kSrcThre)
      table[s] = kIirThre;
    else if (s & kSrcMs)
      table[s] = kIirMs;
    else
      table[s] = kIirNoInt;
  }
  return table;
}();

// The time-out comes with received data.
constinit const std::array<std::uint8_t, 16> Uart::kSourcesEnabledBy = [] {
  std::array<std::uint8_t, 16> table{};
  for (unsigned ier = 0; ier < table.size(); ++ier)
    table[ier] = static_cast<std::uint8_t>(ier | ((ier & kIerRda) ? kSrcTimeout : 0));
  return table;
}();

void Uart::UpdateInterrupts() {
  const std::uint8_t id = kIirForSources[pending_ & enabled_];
  iir_ = id | iir_fifo_bits_;
  const bool request = gate_ && id != kIirNoInt;
#ifndef NDEBUG
  CheckInterrupts(request);
#endif
  if (request != request_) {
    request_ = request;
    rose_ |= request;
    if (hook_ && armed_) {
      armed_ = every_change_;
      hook_(hook_context_, request);
    }
  }
}

void Uart::PulseThre() {
  // THRE acknowledged and set again at once: the sources and IIR end as they were. The request
  // output falls and rises (a fresh edge) only where THRE alone held it up.
  if (request_ && kIirForSources[(pending_ & ~kSrcThre) & enabled_] == kIirNoInt) {
    rose_ = true;
    if (hook_ && armed_) {
      armed_ = every_change_;
      if (every_change_) hook_(hook_context_, false);
      hook_(hook_context_, true);
    }
  }
#ifndef NDEBUG
  CheckInterrupts(request_);
#endif
}

#ifndef NDEBUG
void Uart::CheckInterrupts(bool request) const {
  std::uint8_t mirrored = 0;
  if (lsr_errors_ & kLsrLineStatusEvents) mirrored |= kSrcRls;
  if (rx_count_ >= rx_trigger_) mirrored |= kSrcRda;
  if (msr_deltas_ & kMsrDeltas) mirrored |= kSrcMs;
  std::uint8_t id = kIirNoInt;
  const std::uint8_t ier = ier_;
  if ((ier & kIerRls) && (lsr_errors_ & kLsrLineStatusEvents))
    id = kIirRls;
  else if ((ier & kIerRda) && rx_count_ >= rx_trigger_)
    id = kIirRda;
  else if ((ier & kIerRda) && fifo_mode_ && TimedOut() && rx_count_)
    id = kIirTimeout;
  else if ((ier & kIerThre) && ThrePending())
    id = kIirThre;
  else if ((ier & kIerMs) && (msr_deltas_ & kMsrDeltas))
    id = kIirMs;
  const std::uint8_t iir = id | iir_fifo_bits_;
  const bool line = id != kIirNoInt && (mcr_ & (kMcrOut2 | kMcrLoop)) == kMcrOut2;
  constexpr std::uint8_t kMirrored = kSrcRls | kSrcRda | kSrcMs;
  if ((pending_ & kMirrored) == mirrored && iir == iir_ && line == request) return;
  std::fprintf(stderr,
               "Uart: interrupt sources out of step with the registers: sources %02X (from the "
               "registers %02X), IIR %02X (expected %02X), request %d (expected %d)\n",
               pending_ & kMirrored, mirrored, iir_, iir, request, line);
  std::abort();
}
#endif

void Uart::FifoChanged() {
  fifo_mode_ = variant_ == UartVariant::k16550A && fifo_on_;
  rx_trigger_ = fifo_mode_ ? static_cast<std::size_t>(trigger_) : 1;
  iir_fifo_bits_ = 0;
  if (fifo_on_ && variant_ == UartVariant::k16550A) iir_fifo_bits_ = kIirFifo;
  if (fifo_on_ && variant_ == UartVariant::k16550) iir_fifo_bits_ = kIirFifo16550;
  ReceiverChanged();
}

}  // namespace torvex::pc
