// SPDX-License-Identifier: MIT
#include "platform/pc/pic.h"

#include <bit>

namespace torvex::pc {

using namespace datasheet::pic8259;

void Pic8259::Reset() {
  *this = Pic8259();
  NoteInterruptInputChange();
}

std::uint8_t Pic8259::irr() const {
  // In edge mode the latch holds a request only while its line stays high.
  return (icw1_ & kIcw1Ltim) ? levels_ : static_cast<std::uint8_t>(edges_ & levels_);
}

int Pic8259::FirstByPriority(std::uint8_t levels) const {
  if (levels == 0) return -1;
  // Rotate so that bit 0 is the level of highest priority; the first set bit is the answer.
  const unsigned start = static_cast<unsigned>(lowest_ + 1) & 7;
  const unsigned rotated = ((levels >> start) | (levels << (8 - start))) & 0xFF;
  return static_cast<int>((start + static_cast<unsigned>(std::countr_zero(rotated))) & 7);
}

int Pic8259::HighestInService() const {
  // In special mask mode a masked level in service no longer holds back lower ones.
  return FirstByPriority(special_mask_ ? static_cast<std::uint8_t>(isr_ & ~imr_) : isr_);
}

int Pic8259::HighestRequest() const {
  if (expect_ != Expect::kNothing) return -1;  // nothing is presented while initialising
  std::uint8_t requests = static_cast<std::uint8_t>(irr() & ~imr_);
  if (special_mask_) requests &= static_cast<std::uint8_t>(~isr_);
  int level = FirstByPriority(requests);
  if (level < 0) return -1;
  // Only a request of higher priority than everything in service is presented.
  int in_service = HighestInService();
  if (in_service >= 0 && RankOf(level) >= RankOf(in_service)) return -1;
  return level;
}

int Pic8259::Acknowledge() {
  int level = TakeRequest();
  return level < 0 ? 7 : level;
}

int Pic8259::TakeRequest() {
  int level = HighestRequest();
  if (level < 0) return -1;
  std::uint8_t bit = static_cast<std::uint8_t>(1u << level);
  edges_ &= static_cast<std::uint8_t>(~bit);
  if (icw4_ & kIcw4Aeoi) {
    if (rotate_in_aeoi_) lowest_ = level;
    NoteInterruptInputChange();  // nothing stays in service to hold the others back
  } else {
    isr_ |= bit;
  }
  return level;
}

void Pic8259::EndOfInterrupt(std::uint8_t ocw2) {
  const bool rotate = ocw2 & kOcw2Rotate;
  const bool specific = ocw2 & kOcw2Specific;
  const bool eoi = ocw2 & kOcw2Eoi;
  const int named = ocw2 & kOcw2LevelMask;
  if (!eoi) {
    if (specific && rotate) {
      lowest_ = named;  // set priority
    } else if (!specific) {
      rotate_in_aeoi_ = rotate;  // rotate in automatic EOI mode: set or clear
    }
    return;  // 010 is a no-operation
  }
  int level = specific ? named : HighestInService();
  if (level < 0) return;
  isr_ &= static_cast<std::uint8_t>(~(1u << level));
  if (rotate) lowest_ = level;
}

std::uint8_t Pic8259::Read(std::uint16_t offset) {
  if (offset & 1) return imr_;
  if (poll_) {
    NoteInterruptInputChange();
    // The poll word: bit 7 an interrupt, bits 2..0 its level, taken into service as by INTA.
    poll_ = false;
    if (HighestRequest() < 0) return 0;
    return static_cast<std::uint8_t>(kPollRequest | Acknowledge());
  }
  return read_isr_ ? isr_ : irr();
}

void Pic8259::Write(std::uint16_t offset, std::uint8_t value) {
  // A mask, an end of interrupt, a priority or an initialisation may each present a request.
  NoteInterruptInputChange();
  if (offset & 1) {
    switch (expect_) {
      case Expect::kIcw2:
        vector_base_ = value & kIcw2VectorMask;
        expect_ = !single() ? Expect::kIcw3 : (icw1_ & kIcw1Ic4) ? Expect::kIcw4 : Expect::kNothing;
        return;
      case Expect::kIcw3:
        icw3_ = value;
        expect_ = (icw1_ & kIcw1Ic4) ? Expect::kIcw4 : Expect::kNothing;
        return;
      case Expect::kIcw4:
        icw4_ = value;
        expect_ = Expect::kNothing;
        return;
      case Expect::kNothing:
        imr_ = value;  // OCW1
        return;
    }
  }
  if (value & kIcw1) {
    // ICW1 starts initialisation: mask cleared, IR7 lowest, IRR selected for reading, special
    // mask off, and the edge latches reset so that only a new rising edge requests.
    icw1_ = value;
    icw4_ = 0;
    imr_ = 0;
    isr_ = 0;
    edges_ = 0;
    lowest_ = 7;
    read_isr_ = false;
    poll_ = false;
    special_mask_ = false;
    rotate_in_aeoi_ = false;
    expect_ = Expect::kIcw2;
    return;
  }
  if (value & kOcw3) {
    if (value & kOcw3Rr) read_isr_ = value & kOcw3Ris;
    if (value & kOcw3Esmm) special_mask_ = value & kOcw3Smm;
    poll_ = value & kOcw3Poll;
    return;
  }
  EndOfInterrupt(value);
}

DualPic::DualPic() = default;

std::uint8_t DualPic::VectorOfIrq(int irq) const {
  return irq < 8 ? master_.VectorFor(irq) : slave_.VectorFor(irq - 8);
}

std::uint8_t DualPic::AcknowledgeInterrupt() {
  Settle();
  return VectorOfAcknowledged(master_.Acknowledge());
}

int DualPic::AcknowledgeIfRequested() {
  Settle();
  // The master's INT output is exactly "TakeRequest finds a level".
  int level = master_.TakeRequest();
  return level < 0 ? -1 : VectorOfAcknowledged(level);
}

std::uint8_t DualPic::VectorOfAcknowledged(int level) {
  if (!master_.single() && (master_.cascade() & (1u << level))) {
    // The slave puts its vector on the bus in the second INTA cycle.
    int slave_level = slave_.Acknowledge();
    UpdateCascade();
    return slave_.VectorFor(slave_level);
  }
  return master_.VectorFor(level);
}

void DualPic::UnhandledInterrupt(std::uint8_t vector) {
  std::uint8_t base = slave_.vector_base();
  if (vector >= base && vector < base + 8) {
    int level = vector - base;
    slave_.Write(1, static_cast<std::uint8_t>(slave_.imr() | (1u << level)));
    slave_.Write(0, static_cast<std::uint8_t>(kSpecificEoi | level));
    UpdateCascade();
    master_.Write(0, kSpecificEoi | kCascadeInput);
    return;
  }
  base = master_.vector_base();
  if (vector >= base && vector < base + 8) {
    int level = vector - base;
    master_.Write(1, static_cast<std::uint8_t>(master_.imr() | (1u << level)));
    master_.Write(0, static_cast<std::uint8_t>(kSpecificEoi | level));
  }
}

std::uint8_t DualPic::SlavePorts::Read(std::uint16_t offset) {
  pic_.Settle();
  std::uint8_t value = pic_.slave_.Read(offset);
  pic_.UpdateCascade();  // a poll read may have taken a request into service
  return value;
}

void DualPic::SlavePorts::Write(std::uint16_t offset, std::uint8_t value) {
  pic_.Settle();
  pic_.slave_.Write(offset, value);
  pic_.UpdateCascade();
}

void DualPic::MapOn(IoBus& bus) {
  bus.Map(kMasterCommand, kPortsPerController, &master_ports_);
  bus.Map(kSlaveCommand, kPortsPerController, &slave_ports_);
}

void DualPic::BiosInitialize() {
  master_.Reset();
  slave_.Reset();
  master_.Write(0, kIcw1 | kIcw1Ic4);
  master_.Write(1, kBiosMasterVectorBase);
  master_.Write(1, kCascadeBit);  // a slave on IR2
  master_.Write(1, kIcw4Upm);
  slave_.Write(0, kIcw1 | kIcw1Ic4);
  slave_.Write(1, kBiosSlaveVectorBase);
  slave_.Write(1, kSlaveIdentity);
  slave_.Write(1, kIcw4Upm);
  master_.Write(1, kBiosMasterMask);
  slave_.Write(1, kBiosSlaveMask);
  UpdateCascade();
}

}  // namespace torvex::pc
