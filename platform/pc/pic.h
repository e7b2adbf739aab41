// SPDX-License-Identifier: MIT
// The two 8259A programmable interrupt controllers of an AT: the master at 0x20/0x21 takes
// IRQ 0-7, the slave at 0xA0/0xA1 takes IRQ 8-15 and signals through the master's IR2.
// Initialisation words (ICW1-4), the mask (OCW1), end-of-interrupt and rotation commands (OCW2),
// register selection, poll and special mask mode (OCW3); IRR, ISR and IMR; fully nested
// priority with rotation. Inputs are edge-triggered unless ICW1 chose level mode: in edge mode
// a request is latched by a rising edge and holds only while the line stays high, so a source
// that stays high after its end of interrupt raises nothing until it falls and rises again.
#pragma once

#include <cstdint>

#include "platform/datasheet/pic_8259.h"
#include "platform/pc/cpu.h"
#include "platform/pc/io_bus.h"

namespace torvex::pc {

class Pic8259 : public IoDevice {
 public:
  // Port offset 0: command (ICW1, OCW2, OCW3) / IRR, ISR or poll word; 1: data (ICW2-4, OCW1) /
  // IMR.
  std::uint8_t Read(std::uint16_t offset) override;
  void Write(std::uint16_t offset, std::uint8_t value) override;

  // The level of request input IR0..7. Inline: a UART's request line changes several times
  // per byte it sends.
  void SetInput(int line, bool level) {
    const auto bit = static_cast<std::uint8_t>(1u << line);
    if (level) {
      if (!(levels_ & bit)) edges_ |= bit;
      levels_ |= bit;
      NoteInterruptInputChange();  // only a rising input can raise INT
    } else {
      levels_ &= static_cast<std::uint8_t>(~bit);
    }
  }
  // The INT output: an unmasked request of higher priority than anything in service.
  bool Int() const {
    // The usual answer at every safe point is "nothing": decided here without a call.
    if (expect_ != Expect::kNothing) return false;
    std::uint8_t in = (icw1_ & datasheet::pic8259::kIcw1Ltim) ? levels_ : edges_ & levels_;
    if ((in & ~imr_) == 0) return false;
    return HighestRequest() >= 0;
  }
  // The INTA cycle: the level taken into service (ISR set unless AEOI, its edge latch
  // cleared), or 7 with nothing set when no request is left (a spurious IRQ 7).
  int Acknowledge();
  // The same cycle only when INT is asserted: the level taken into service, or -1 (and
  // nothing changed) when there is no request to present.
  int TakeRequest();
  std::uint8_t VectorFor(int level) const {
    return static_cast<std::uint8_t>(vector_base_ | level);
  }

  std::uint8_t irr() const;
  std::uint8_t isr() const { return isr_; }
  std::uint8_t imr() const { return imr_; }
  std::uint8_t vector_base() const { return vector_base_; }
  // ICW3: on a master the inputs that have a slave behind them.
  std::uint8_t cascade() const { return icw3_; }
  bool single() const { return icw1_ & datasheet::pic8259::kIcw1Sngl; }
  // The level that currently has the lowest priority (7 until rotated).
  int lowest_priority() const { return lowest_; }

  // Power-on: uninitialised, all masked off (IMR 0), vectors 0.
  void Reset();

 private:
  enum class Expect { kNothing, kIcw2, kIcw3, kIcw4 };
  int HighestRequest() const;
  // The level of highest priority among levels, or -1 when there is none.
  int FirstByPriority(std::uint8_t levels) const;
  // The in-service level of highest priority, or -1.
  int HighestInService() const;
  void EndOfInterrupt(std::uint8_t ocw2);
  // Levels in priority order, highest first.
  int LevelAtRank(int rank) const { return (lowest_ + 1 + rank) & 7; }
  int RankOf(int level) const { return (level - lowest_ - 1) & 7; }

  std::uint8_t levels_ = 0;  // the request lines as they are now
  std::uint8_t edges_ = 0;   // rising edges latched since the last acknowledge
  std::uint8_t isr_ = 0;
  std::uint8_t imr_ = 0;
  std::uint8_t icw1_ = 0;
  std::uint8_t icw3_ = 0;
  std::uint8_t icw4_ = 0;
  std::uint8_t vector_base_ = 0;
  Expect expect_ = Expect::kNothing;
  int lowest_ = 7;
  bool read_isr_ = false;
  bool poll_ = false;
  bool special_mask_ = false;
  bool rotate_in_aeoi_ = false;
};

// What drives request lines that are resolved only when someone looks: the controller asks it
// to bring them up to date (SetIrq) before its state is read or changed.
class RequestSource {
 public:
  virtual ~RequestSource() = default;
  virtual void SettleRequests() = 0;
};

// Master and slave cascaded on IR2, as the CPU's interrupt controller.
class DualPic : public InterruptController {
 public:
  DualPic();

  Pic8259& master() {
    Settle();
    return master_;
  }
  Pic8259& slave() {
    Settle();
    return slave_;
  }

  // A request source whose lines changed since they were last settled: they are resolved
  // when the CPU next asks (an sti, a pass of the event loop) or anything reads or writes the
  // controllers, before that look. Marking costs a store, so a device may mark at each change.
  void SetRequestSource(RequestSource* source) { source_ = source; }
  void MarkStale() {
    stale_ = true;
    NoteInterruptInputChange();
  }
  void Settle() {
    if (stale_ && source_) {
      stale_ = false;
      source_->SettleRequests();
    }
  }

  // IRQ 0..15 request line; IRQ 2 is the cascade and ignores outside requests.
  void SetIrq(int irq, bool level) {
    if (irq < 0 || irq > 15 || irq == 2) return;
    if (irq < 8) {
      master_.SetInput(irq, level);
    } else {
      slave_.SetInput(irq - 8, level);
      UpdateCascade();
    }
  }
  // The vector an IRQ is presented with under the current initialisation.
  std::uint8_t VectorOfIrq(int irq) const;

  // Both controllers through the port bus: master at 0x20-0x21, slave at 0xA0-0xA1.
  void MapOn(IoBus& bus);

  // The state the BIOS leaves: edge-triggered, 8086 mode, IRQ 0-7 at vectors 08h-0Fh and
  // IRQ 8-15 at 70h-77h, the slave on IR2; master mask 0xB8 (timer, keyboard, cascade and
  // floppy open, the serial and printer lines shut), slave mask 0xFF.
  void BiosInitialize();

  bool InterruptRequested() override {
    Settle();
    return master_.Int();
  }
  std::uint8_t AcknowledgeInterrupt() override;
  int AcknowledgeIfRequested() override;
  // As the AT BIOS's catch-all does: mask the stray IRQ and end its interrupt.
  void UnhandledInterrupt(std::uint8_t vector) override;

 private:
  // The slave's command and data ports, so that every change there updates the cascade line.
  class SlavePorts : public IoDevice {
   public:
    explicit SlavePorts(DualPic& pic) : pic_(pic) {}
    std::uint8_t Read(std::uint16_t offset) override;
    void Write(std::uint16_t offset, std::uint8_t value) override;

   private:
    DualPic& pic_;
  };
  // The master's ports: the request lines settled before each access.
  class MasterPorts : public IoDevice {
   public:
    explicit MasterPorts(DualPic& pic) : pic_(pic) {}
    std::uint8_t Read(std::uint16_t offset) override {
      pic_.Settle();
      return pic_.master_.Read(offset);
    }
    void Write(std::uint16_t offset, std::uint8_t value) override {
      pic_.Settle();
      pic_.master_.Write(offset, value);
    }

   private:
    DualPic& pic_;
  };
  void UpdateCascade() { master_.SetInput(2, slave_.Int()); }
  // The second half of an acknowledge cycle the master answered with level.
  std::uint8_t VectorOfAcknowledged(int level);

  Pic8259 master_;
  Pic8259 slave_;
  SlavePorts slave_ports_{*this};
  MasterPorts master_ports_{*this};
  RequestSource* source_ = nullptr;
  bool stale_ = false;
};

}  // namespace torvex::pc
