// SPDX-License-Identifier: MIT
#include "kit/comm/uart.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "kit/comm/port_ops.h"
#include "platform/bios/ticks.h"
#include "platform/datasheet/com_ports.h"
#include "platform/datasheet/pic_8259.h"
#include "platform/datasheet/uart_8250.h"
#include "platform/pc/cpu.h"
#include "platform/pc/io_bus.h"

namespace torvex {

using namespace datasheet::uart8250;
using namespace datasheet::pic8259;

namespace {

// Drives 8250-family serial chips through their registers and fills PortDriver with the operations
// that do it. Opening probes the chip, saves its state, takes an OpenPorts slot and hooks the
// interrupt entry of the same number. From then on UartInterrupt moves received bytes into the
// record's input ring and refills the transmitter from the output ring, while the send and receive
// operations work on the other ends of those rings. Ring counts, flow flags and the ModemControl
// copy are shared with the interrupt, so multi-step changes to them are made with interrupts off.
// Closing silences the chip before the record is freed.
template <typename T, typename Field>
constexpr std::array<T, datasheet::kComPortCount> FromComResources(Field field) {
  std::array<T, datasheet::kComPortCount> out{};
  for (int i = 0; i < datasheet::kComPortCount; ++i)
    out[i] = field(datasheet::kDefaultComResources[i]);
  return out;
}
// The defaults stay constant because UartBase, UartIrq and UartVector can be changed at run time;
// ApplyAddressMode and ResetUartDriver copy from here.
constexpr auto kDefaultBase =
    FromComResources<std::uint16_t>([](const datasheet::ComResources& r) { return r.base; });
constexpr auto kDefaultIrq =
    FromComResources<std::uint8_t>([](const datasheet::ComResources& r) { return r.irq; });
constexpr auto kDefaultVector = FromComResources<std::uint8_t>(
    [](const datasheet::ComResources& r) { return datasheet::VectorForIrq(r.irq); });

// What the detection writes to the scratch register and expects back.
constexpr std::uint8_t kScratchPattern = 0xF0;

// Both limits are themselves allowed sizes. The upper one keeps ring sizes and counts within 16
// bits.
constexpr std::uint16_t kMinBuffer = 10;
constexpr std::uint16_t kMaxBuffer = 65521;
constexpr int kUartEntries = 8;
// The line-status polls of a wait for the transmitter. On the host the chip drains only as
// the host line takes bytes, so a wait that may block is bounded by time instead (see below).
constexpr int kLineStatusPolls = 30000;

// Index j - 1 belongs to interrupt entry j, which serves OpenPorts slot j. An open sets the mark
// and the close clears it.
std::array<bool, kUartEntries> entry_in_use = {};
// Null means that DefaultMachine answers instead. It is asked only when AddressMode is 2, at the
// open of COM3 or COM4.
BiosMachineProbe machine_probe = nullptr;

std::uint8_t Rd(std::uint16_t base, std::uint16_t reg) {
  return pc::Inb(static_cast<std::uint16_t>(base + reg));
}
void Wr(std::uint16_t base, std::uint16_t reg, std::uint8_t value) {
  pc::Outb(static_cast<std::uint16_t>(base + reg), value);
}

BiosMachineInfo DefaultMachine() {
  return {};
}

// Applies AddressMode to COM3 (2) or COM4 (3).
void ApplyAddressMode(std::uint8_t number) {
  if (number != 2 && number != 3) return;
  bool ps2;
  // Modes 0 and 1 force one of the two layouts and mode 2 asks about the machine at each open.
  // With another value, such as the 3 that UartSetPortResources sets, the table entries stay as
  // they are.
  switch (AddressMode) {
    case 0:
      ps2 = true;
      break;
    case 1:
      ps2 = false;
      break;
    case 2:
      ps2 = IsPs2Class(machine_probe != nullptr ? machine_probe() : DefaultMachine());
      break;
    default:
      return;
  }
  if (ps2) {
    // The PS/2 table holds only these two ports, so COM3 (number 2) is its element 0 and COM4
    // (number 3) its element 1.
    const datasheet::ComResources& ps2 = datasheet::kPs2Com3Com4[number - 2];
    UartBase[number] = ps2.base;
    UartIrq[number] = ps2.irq;
    UartVector[number] = datasheet::VectorForIrq(ps2.irq);
  } else {
    UartBase[number] = kDefaultBase[number];
    UartIrq[number] = kDefaultIrq[number];
    UartVector[number] = kDefaultVector[number];
  }
}

// Polls the line status up to the poll count for the given bits; true when they showed.
bool PollLineStatus(std::uint16_t base, std::uint8_t bits) {
  // All the requested bits must show in the same read. The count bounds the loop, so it also ends
  // with interrupts off, when no tick could end it.
  for (int i = 0; i < kLineStatusPolls; ++i)
    if ((Rd(base, kLsr) & bits) == bits) return true;
  return false;
}

// The host form of "poll the line status 30000 times for the transmitter": the chip drains
// only as its host line takes bytes, which happens in the event loop, so the wait passes
// through the loop and gives up after two BIOS ticks (about 0.1 s).
void WaitTransmitterEmpty(std::uint16_t base) {
  if ((Rd(base, kLsr) & kLsrTemt) != 0) return;
  std::uint32_t start = bios::TickCount();
  while ((Rd(base, kLsr) & kLsrTemt) == 0) {
    std::uint32_t now = bios::TickCount();
    // The tick count returns to 0 at midnight. With 1573040 ticks a day, a start at 1573039 and a
    // now of 0 give 0 + 1573040 - 1573039 = 1 tick.
    std::uint32_t elapsed = now >= start ? now - start : now + bios::kTicksPerDay - start;
    // With interrupts off the wait ends here instead of entering the event loop, so callers must
    // wait before they switch interrupts off. They also go on after a time-out, so an empty
    // transmitter is not guaranteed.
    if (elapsed >= 2 || !pc::InterruptsEnabled()) return;
    bios::WakeAfterTicks(1);
    bios::ReleaseTimeSlice();
  }
}

// LCR's parity bits for kParityNone .. kParitySpace.
constexpr std::uint8_t kParityBits[] = {0, kLcrParityEnable, kLcrParityEnable | kLcrEvenParity,
                                        kLcrParityEnable | kLcrStickParity,
                                        kLcrParityEnable | kLcrEvenParity | kLcrStickParity};

std::uint8_t ParityFromLineControl(std::uint8_t lcr) {
  const std::uint8_t bits = lcr & kLcrParity;
  // The even and stick bits mean nothing without the enable bit. Such a value is not in
  // kParityBits either, so the search below would run past the table's end if it got that far.
  if ((bits & kLcrParityEnable) == 0) return kParityNone;
  std::uint8_t parity = kParityOdd;
  while (kParityBits[parity] != bits) ++parity;  // the four enabled forms are all in the table
  return parity;
}

// Sets one bit and keeps the masks of the other lines. IRQ 10, for example, is bit 2 of the
// slave's mask. The read and the write are two steps, so callers hold interrupts off.
void MaskIrq(std::uint8_t irq) {
  if (irq < 8)
    pc::Outb(kMasterData, static_cast<std::uint8_t>(pc::Inb(kMasterData) | (1u << irq)));
  else
    pc::Outb(kSlaveData, static_cast<std::uint8_t>(pc::Inb(kSlaveData) | (1u << (irq - 8))));
}

void UnmaskIrq(std::uint8_t irq) {
  if (irq < 8) {
    pc::Outb(kMasterData, static_cast<std::uint8_t>(pc::Inb(kMasterData) & ~(1u << irq)));
  } else {
    // A slave line reaches the processor through the master's cascade input, so that has to be
    // open too. MaskIrq leaves the cascade bit alone, because other slave lines may be using it.
    pc::Outb(kSlaveData, static_cast<std::uint8_t>(pc::Inb(kSlaveData) & ~(1u << (irq - 8))));
    pc::Outb(kMasterData, static_cast<std::uint8_t>(pc::Inb(kMasterData) & ~kCascadeBit));
  }
}

// Frees with the same sizes that were allocated, so InSize and OutSize must not change while the
// record lives. The destructor is called by hand because the record was built in place in
// PortGetMem memory. A record that is in OpenPorts has to be taken out first.
void ReleaseRecord(PortRecord* rec) {
  if (rec == nullptr) return;
  PortFreeMem(rec->InBuffer, rec->InSize);
  PortFreeMem(rec->OutBuffer, rec->OutSize);
  rec->~PortRecord();
  PortFreeMem(rec, sizeof(PortRecord));
}

// After the driver switched the FIFO at base: the open port there, if any, follows it (see
// PortRecord::TxBurst). No register is read for it, so the switch has no other effect.
void NoteFifo(std::uint16_t base, bool on) {
  // The CloseProc test picks out this driver's own records, as OpenPorts is shared and a record of
  // another kind may carry the same base.
  for (ComPort p : OpenPorts)
    if (p != nullptr && p->BaseAddress == base && p->CloseProc == UartClosePort) {
      pc::InterruptsOff cli;
      p->TxBurst = on && p->Has16550AFifo ? 16 : 1;
    }
}

// Entry j's body: serves the port of OpenPorts slot j and nothing else.
void UartInterrupt(int j) {
  ComPort p = OpenPorts[j];
  if (p == nullptr) {
    pc::Outb(kMasterCommand, kEoi);
    return;
  }
  const std::uint16_t base = p->BaseAddress;
  std::uint8_t iir = Rd(base, kIir);
  // Serves causes until the chip reports none. The interrupt controller reacts to an edge, so a
  // cause left unserved would hold the line up and no further interrupt would come.
  while ((iir & kIirNoInt) == 0) {
    switch (iir & kIirIdBits) {
      case kIirRls:
        // Reading the line status clears the chip's error bits. They are gathered here with OR so
        // that UartReceiveByte can still report them later.
        p->LineStatus |= Rd(base, kLsr);
        break;
      case kIirRda:  // received data, or the 16550's character time-out (kIirTimeout)
        for (;;) {
          std::uint8_t c = Rd(base, kRbr);
          // The level is tested before the byte is stored: with HwStopLevel 900, the byte that
          // arrives while 900 are waiting drops the line. RxBlocked makes the flip happen once; a
          // second XOR would raise the line again while the ring is still filling.
          if ((p->RxFlowMask & (kMcrDtr | kMcrRts)) != 0 && p->InCount >= p->HwStopLevel &&
              !p->RxBlocked) {
            p->ModemControl ^= p->RxFlowMask;
            p->RxBlocked = true;
            Wr(base, kMcr, p->ModemControl);
          }
          // A full ring keeps its old bytes and loses the new one, which has already been taken
          // from the chip. The count lets UartReceiveByte report the loss.
          if (p->InCount < p->InSize) {
            *p->InWrite = c;
            ++p->InCount;
            if (++p->InWrite == p->InEnd) p->InWrite = p->InBuffer;
          } else {
            ++p->OverflowCount;
            break;
          }
          // Without a FIFO there is one byte for each interrupt. With one, reading goes on until
          // the line status shows no more data, which empties the FIFO in one pass.
          if ((iir & kIirFifo) == 0) break;
          std::uint8_t lsr = Rd(base, kLsr);
          p->LineStatus |= lsr;
          if ((lsr & kLsrDr) == 0) break;
        }
        break;
      case kIirThre:
        // Set before TransmitNext, which clears it again when it sends. If flow control holds the
        // output it stays true, so a later send tries again.
        p->TransmitterIdle = true;
        p->LineStatus |= Rd(base, kLsr);
        if (p->OutCount > 0 && p->TxBlocked == 0) {
          TransmitNext(p);
        } else {
          // With nothing to send, the transmit interrupt is switched off. TransmitNext switches it
          // on again with the next byte.
          Wr(base, kIer, kIerAllButThre);
          p->TxInterruptOn = false;
        }
        break;
      case kIirMs:  // the CTS, DSR and DCD change bits stay latched
        p->ModemStatus =
            static_cast<std::uint8_t>(Rd(base, kMsr) | (p->ModemStatus & kMsrLevelDeltas));
        // A change of CTS or DSR may have released held output. TransmitNext tests the levels
        // itself and returns without sending if the line still says stop.
        if (p->OutCount > 0) TransmitNext(p);
        break;
    }
    iir = Rd(base, kIir);
  }
  // A slave interrupt occupies both controllers, so each needs its own end-of-interrupt.
  // UartEnablePortInterrupts sets kSlaveIrq from the IRQ number.
  if ((p->Options & port_options::kSlaveIrq) != 0) pc::Outb(kSlaveCommand, kEoi);
  pc::Outb(kMasterCommand, kEoi);
  // A condition still pending raises a new edge; the 8250B does not need (or like) it.
  if (!p->SkipIerToggle) {
    std::uint8_t ier = Rd(base, kIer);
    Wr(base, kIer, 0);
    Wr(base, kIer, ier);
  }
}

// An interrupt handler receives no argument, so the slot number is built into a separate function
// for each entry.
template <int J>
void UartEntry() {
  UartInterrupt(J);
}

// Element j - 1 must be the entry for slot j, because UartEnablePortInterrupts and
// UartInterruptEntry index it that way.
constexpr pc::InterruptHandler kEntries[kUartEntries] = {
    UartEntry<1>, UartEntry<2>, UartEntry<3>, UartEntry<4>,
    UartEntry<5>, UartEntry<6>, UartEntry<7>, UartEntry<8>,
};

}  // namespace

// An open copies base and vector from these tables into its record, so a later change to them does
// not move a port that is already open.
std::array<std::uint16_t, 8> UartBase = kDefaultBase;
std::array<std::uint8_t, 8> UartIrq = kDefaultIrq;
std::array<std::uint8_t, 8> UartVector = kDefaultVector;
std::uint8_t AddressMode = 2;

const char* UartTypeName(UartType type) {
  switch (type) {
    case UartType::kNone:
      return "No UART";
    case UartType::k8250B:
      return "8250B";
    case UartType::k16450:
      return "8250A/16450";
    case UartType::k16550:
      return "16550";
    case UartType::k16550A:
      return "16550A";
  }
  return "";
}

void SetBiosMachineProbe(BiosMachineProbe probe) {
  machine_probe = probe;
}

// Byte 3 decides when byte 2 is exactly 0xFC: with 4 the machine is PS/2 class, with 3 it is not,
// and with 0x84 the top bit has already ruled it out.
bool IsPs2Class(const BiosMachineInfo& info) {
  if (info.model_byte > 0xFC || !info.config_service_ok) return false;
  if ((info.table_byte3 & 0x80) != 0) return false;
  return info.table_byte2 < 0xFC || (info.table_byte2 == 0xFC && info.table_byte3 > 3);
}

// Checks register bits that the chip returns as 0. An address with no chip that reads as 0xFF
// fails at the first test.
bool UartPresent(std::uint16_t base) {
  return (Rd(base, kIer) & ~kIerAll) == 0 && (Rd(base, kIir) & kIirReserved) == 0 &&
         (Rd(base, kMcr) & ~kMcrUsed) == 0;
}

// A register that ignores the written 0 and returns something else is not a UART's. The old value
// is put back whatever the result, so the port's interrupts are off only for a moment.
bool UartAnswers(std::uint16_t base) {
  std::uint8_t saved = Rd(base, kIer);
  Wr(base, kIer, 0);
  std::uint8_t back = Rd(base, kIer);
  Wr(base, kIer, saved);
  return back == 0;
}

UartType DetectUartType(std::uint16_t base, bool check_presence, bool* fifo_on) {
  if (check_presence && (!UartPresent(base) || !UartAnswers(base))) return UartType::kNone;
  std::uint8_t scratch = Rd(base, kScr);
  Wr(base, kScr, kScratchPattern);
  // The 8250B has no scratch register, so the pattern does not come back and there is no old value
  // to restore. Returning here also keeps the FIFO writes away from that chip.
  if (Rd(base, kScr) != kScratchPattern) return UartType::k8250B;
  Wr(base, kScr, scratch);
  std::uint8_t old_state = Rd(base, kIir);
  // The FIFO type shows in the top bits of the interrupt identification only once the FIFO is
  // switched on. The control register cannot be read back, so a FIFO that was already on keeps a
  // trigger level of 14 from here.
  Wr(base, kFcr, kFcrEnable | kFcrTrigger14);
  std::uint8_t new_state = Rd(base, kIir);
  // A FIFO found on is left on; one found off is switched off again.
  if (fifo_on != nullptr) *fifo_on = (old_state & kIirFifo) == kIirFifo;
  if ((old_state & kIirFifo) != kIirFifo) {
    Wr(base, kFcr, kFcrEnable);
    Wr(base, kFcr, 0);
  }
  switch (new_state >> kIirFifoShift) {
    case 2:
      return UartType::k16550;
    case 3:
      return UartType::k16550A;
    default:  // 00, and 01, which no chip gives: no usable FIFO
      return UartType::k16450;
  }
}

void SetFifo(std::uint16_t base, bool enable, std::uint8_t trigger_level) {
  Wr(base, kFcr, kFcrEnable);
  if (!enable) {
    Wr(base, kFcr, 0);
    NoteFifo(base, false);
    return;
  }
  // Rounds down to a level the chip has: 10 gives 8, 0 gives 1 and 20 gives 14.
  const std::uint8_t trigger = trigger_level < 4    ? kFcrTrigger1
                               : trigger_level < 8  ? kFcrTrigger4
                               : trigger_level < 14 ? kFcrTrigger8
                                                    : kFcrTrigger14;
  Wr(base, kFcr, kFcrEnable | trigger);
  // Comes after the register write, so that TxBurst rises to 16 only when the FIFO is there to
  // take the bytes. Without it, all but one byte of a burst could be lost.
  NoteFifo(base, true);
}

bool FifoOn(std::uint16_t base) {
  return (Rd(base, kIir) & kIirFifo) == kIirFifo;
}

void SaveUart(std::uint16_t base, UartState& state) {
  state.InterruptEnable = Rd(base, kIer);
  state.ModemControl = Rd(base, kMcr);
  state.LineControl = Rd(base, kLcr);
  {
    // While DLAB is set, the divisor latches take the place of the data and interrupt enable
    // registers. An interrupt in that window would read or write the divisor instead of data.
    pc::InterruptsOff cli;
    Wr(base, kLcr, static_cast<std::uint8_t>(state.LineControl | kLcrDlab));
    state.DivisorLow = Rd(base, kDll);
    state.DivisorHigh = Rd(base, kDlm);
    Wr(base, kLcr, state.LineControl);
  }
  // The identification is kept only for a 16550A, the one type for which RestoreUart looks at it.
  // It records whether the FIFO was on, not its trigger level.
  if (DetectUartType(base, false) == UartType::k16550A) state.InterruptId = Rd(base, kIir);
  // The vector is found through the base address, so the tables must already hold this port's
  // entry; the open therefore applies the address mode first. If no entry matches, state.Vector is
  // left unchanged.
  for (std::size_t i = 0; i < UartBase.size(); ++i) {
    if (UartBase[i] == base) {
      state.Vector = pc::GetVector(UartVector[i]);
      break;
    }
  }
}

void RestoreUart(std::uint16_t base, const UartState& state) {
  Wr(base, kIer, state.InterruptEnable);
  Wr(base, kMcr, state.ModemControl);
  {
    pc::InterruptsOff cli;
    Wr(base, kLcr, static_cast<std::uint8_t>(state.LineControl | kLcrDlab));
    Wr(base, kDll, state.DivisorLow);
    Wr(base, kDlm, state.DivisorHigh);
    Wr(base, kLcr, state.LineControl);
  }
  if (DetectUartType(base, false) == UartType::k16550A) {
    // Only the on or off state was saved, so a FIFO that was on comes back with trigger level 8.
    if ((state.InterruptId & kIirFifo) == kIirFifo)
      SetFifo(base, true, 8);
    else
      SetFifo(base, false, 0);
  }
  for (std::size_t i = 0; i < UartBase.size(); ++i)
    if (UartBase[i] == base) pc::SetVector(UartVector[i], state.Vector);
}

// ---- the table's operations ----

void UartOpenKeepLine(ComPort& port, std::uint8_t number, std::uint16_t in_size,
                      std::uint16_t out_size) {
  // On every failure port stays null, PortStatus holds the reason, the memory is released and no
  // slot remains taken.
  PortStatus = 0;
  port = nullptr;
  if (in_size < kMinBuffer || in_size > kMaxBuffer || out_size < kMinBuffer ||
      out_size > kMaxBuffer) {
    PortStatus = port_status::kBadBufferSize;
    return;
  }
  void* mem = PortGetMem(sizeof(PortRecord));
  if (mem == nullptr) {
    PortStatus = port_status::kNoMemory;
    return;
  }
  auto* rec = new (mem) PortRecord();
  rec->InBuffer = static_cast<std::uint8_t*>(PortGetMem(in_size));
  // The size is recorded only when the buffer was obtained, so that ReleaseRecord never frees a
  // size that was not allocated.
  if (rec->InBuffer != nullptr) rec->InSize = in_size;
  rec->OutBuffer = static_cast<std::uint8_t*>(PortGetMem(out_size));
  if (rec->OutBuffer != nullptr) rec->OutSize = out_size;
  if (rec->InBuffer == nullptr || rec->OutBuffer == nullptr) {
    ReleaseRecord(rec);
    PortStatus = port_status::kNoMemory;
    return;
  }

  // A number beyond COM8 names no port of the tables: nothing answers there.
  if (number >= UartBase.size()) {
    ReleaseRecord(rec);
    PortStatus = port_status::kNoUart;
    return;
  }
  ApplyAddressMode(number);
  rec->BaseAddress = UartBase[number];
  rec->VectorNumber = UartVector[number];
  rec->PortIndex = number;
  const std::uint16_t base = rec->BaseAddress;
  if (!UartPresent(base) || !UartAnswers(base)) {
    ReleaseRecord(rec);
    PortStatus = port_status::kNoUart;
    return;
  }
  // Must come before the chip is set up. The close takes the old interrupt vector from here and,
  // with kRestoreOnClose, the other registers too.
  SaveUart(base, rec->SavedState);

  int slot = 0;
  for (int j = 1; j <= kUartEntries; ++j) {
    // Both have to be free, as the entry with this number looks up its port in OpenPorts at the
    // same index. Slots start at 1, so a slot of 0 after the loop means none was found.
    if (OpenPorts[j] == nullptr && !entry_in_use[j - 1]) {
      slot = j;
      break;
    }
  }
  if (slot == 0) {
    ReleaseRecord(rec);
    PortStatus = port_status::kNoFreeSlot;
    return;
  }
  OpenPorts[slot] = rec;
  entry_in_use[slot - 1] = true;
  rec->TableSlot = static_cast<std::uint8_t>(slot);
  rec->IsrSlot = static_cast<std::uint8_t>(slot);

  rec->XonChar = 17;
  rec->XoffChar = 19;
  rec->SwFlow = 0;
  rec->TxFlowMask = rec->TxFlowLevels = rec->RxFlowMask = rec->RxFlowLevels = 0;
  rec->Options = port_options::kDefault;
  rec->TransmitterIdle = true;
  rec->BufferedOutput = true;
  rec->TxInterruptOn = false;
  rec->PeekableInput = true;
  // The two pointers are equal in an empty ring and in a full one. InCount and OutCount tell the
  // cases apart.
  rec->InWrite = rec->InRead = rec->InBuffer;
  rec->InEnd = rec->InBuffer + in_size;
  rec->OutWrite = rec->OutRead = rec->OutBuffer;
  rec->OutEnd = rec->OutBuffer + out_size;
  rec->CloseProc = UartClosePort;
  bool fifo_on = false;
  const UartType type = DetectUartType(base, false, &fifo_on);
  rec->SkipIerToggle = type == UartType::k8250B;
  rec->Has16550AFifo = type == UartType::k16550A;
  rec->TxBurst = rec->Has16550AFifo && fifo_on ? 16 : 1;

  // Reads the settings the line already has, so that a call in progress is not disturbed.
  UartGetLineParams(rec, rec->Baud, rec->Parity, rec->DataBits, rec->StopBits, true);
  rec->LineControl = 0;
  bool dtr, rts;
  // Called for its effect on ModemControl. UartDisablePortInterrupts writes that copy back to the
  // chip, and without the real DTR and RTS bits in it the lines would drop.
  UartGetModemLines(rec, dtr, rts);
  // Needed before the next call, which masks this IRQ. Interrupts are enabled last, once the
  // record is in its slot and its rings are ready.
  rec->IrqNumber = UartIrq[number];
  UartDisablePortInterrupts(rec, false);
  UartEnablePortInterrupts(rec, true);
  PortStatus = 0;
  port = rec;
}

void UartOpenConfigured(ComPort& port, std::uint8_t number, std::int32_t speed, std::uint8_t parity,
                        std::uint8_t data_bits, std::uint8_t stop_bits, std::uint16_t in_size,
                        std::uint16_t out_size, std::uint16_t options) {
  UartOpenKeepLine(port, number, in_size, out_size);
  if (port == nullptr) return;
  // If these settings are refused, the port still stays open with its old line settings and
  // PortStatus says kInvalidArgument. A speed of 0 keeps the present speed.
  UartSetLineParams(port, speed, parity, data_bits, stop_bits);
  port->Options = static_cast<std::uint16_t>((options & ~port_options::kProtected) |
                                             (port->Options & port_options::kProtected));
}

void UartClosePort(ComPort& port) {
  if (port == nullptr) return;
  PortStatus = 0;
  ComPort p = port;
  const std::uint16_t base = p->BaseAddress;
  // The chip and its IRQ are silenced first. Otherwise an interrupt could reach the record while
  // it is being taken apart.
  UartDisablePortInterrupts(p, false);
  if ((p->Options & port_options::kRestoreOnClose) != 0) {
    // DTR and RTS raised since the open stay up unless the close is asked to drop them: putting
    // back lower lines from before the open, even for a moment, would hang up a caller the
    // session answered.
    UartState state = p->SavedState;
    if ((p->Options & port_options::kDropOnClose) == 0)
      state.ModemControl |= static_cast<std::uint8_t>(p->ModemControl & (kMcrDtr | kMcrRts));
    RestoreUart(base, state);
  } else {
    pc::SetVector(p->VectorNumber, p->SavedState.Vector);
    p->ModemControl &= static_cast<std::uint8_t>(~kMcrOut2);
    Wr(base, kMcr, p->ModemControl);
  }
  // Written after the restore, so that DTR and RTS end up low even if the saved state had them
  // high.
  if ((p->Options & port_options::kDropOnClose) != 0) Wr(base, kMcr, 0);
  // These reads clear any line, modem or receive condition still pending in the chip.
  Rd(base, kLsr);
  Rd(base, kMsr);
  Rd(base, kRbr);
  Rd(base, kIir);
  if (p->IsrSlot >= 1 && p->IsrSlot <= kUartEntries) entry_in_use[p->IsrSlot - 1] = false;
  // The slot is emptied before the record is freed, so that no search through OpenPorts meets
  // freed memory. The comparison protects a slot that holds a different port.
  if (p->TableSlot >= 1 && p->TableSlot <= kOpenPortSlots && OpenPorts[p->TableSlot] == p)
    OpenPorts[p->TableSlot] = nullptr;
  ReleaseRecord(p);
  port = nullptr;
}

void UartSetLineParams(ComPort port, std::int32_t speed, std::uint8_t parity,
                       std::uint8_t data_bits, std::uint8_t stop_bits) {
  PortStatus = 0;
  // Everything is checked before the chip is touched, so a refused call changes nothing but
  // PortStatus.
  if (speed < 0 || speed > static_cast<std::int32_t>(kDivisorClock) || parity > kParitySpace ||
      data_bits < 5 || data_bits > 8 || (stop_bits != 1 && stop_bits != 2)) {
    PortStatus = port_status::kInvalidArgument;
    return;
  }
  const std::uint16_t base = port->BaseAddress;
  auto lcr = static_cast<std::uint8_t>((data_bits - 5) | (stop_bits == 2 ? kLcrStop : 0) |
                                       kParityBits[parity]);
  // A character still being shifted out would be garbled by the change. This has to precede
  // InterruptsOff, under which the wait gives up.
  WaitTransmitterEmpty(base);
  {
    pc::InterruptsOff cli;
    if (speed != 0) {
      auto divisor = static_cast<std::uint16_t>(kDivisorClock / speed);
      Wr(base, kLcr, static_cast<std::uint8_t>(lcr | kLcrDlab));
      Wr(base, kDll, static_cast<std::uint8_t>(divisor & 0xFF));
      Wr(base, kDlm, static_cast<std::uint8_t>(divisor >> 8));
      // Stores the speed the divisor really gives, not the one asked for. With a kDivisorClock of
      // 115200, a request for 50000 gives divisor 2 and a stored speed of 57600.
      port->Baud = kDivisorClock / divisor;
    }
    Wr(base, kLcr, lcr);
  }
  port->LineControl = lcr;
  port->Parity = parity;
  port->DataBits = data_bits;
  port->StopBits = stop_bits;
}

void UartGetLineParams(ComPort port, std::int32_t& speed, std::uint8_t& parity,
                       std::uint8_t& data_bits, std::uint8_t& stop_bits, bool from_hardware) {
  PortStatus = 0;
  if (from_hardware) {
    const std::uint16_t base = port->BaseAddress;
    WaitTransmitterEmpty(base);
    std::uint8_t lcr;
    std::uint16_t divisor;
    {
      pc::InterruptsOff cli;
      PollLineStatus(base, kLsrTemt);
      lcr = Rd(base, kLcr);
      Wr(base, kLcr, static_cast<std::uint8_t>(lcr | kLcrDlab));
      divisor = static_cast<std::uint16_t>(Rd(base, kDll) | (Rd(base, kDlm) << 8));
      Wr(base, kLcr, lcr);
    }
    // A divisor of 0 would divide by zero, so it is reported as the top speed.
    port->Baud = divisor == 0 ? kDivisorClock : kDivisorClock / divisor;
    port->DataBits = static_cast<std::uint8_t>((lcr & kLcrWordLength) + 5);
    port->StopBits = (lcr & kLcrStop) != 0 ? 2 : 1;
    port->Parity = ParityFromLineControl(lcr);
  }
  speed = port->Baud;
  parity = port->Parity;
  data_bits = port->DataBits;
  stop_bits = port->StopBits;
}

void UartSetModemLines(ComPort port, bool dtr, bool rts) {
  PortStatus = 0;
  // OUT2 connects the chip's interrupt output on a PC, so it stays set whichever lines are asked
  // for; without it the port would fall silent.
  port->ModemControl =
      static_cast<std::uint8_t>(kMcrOut2 | (dtr ? kMcrDtr : 0) | (rts ? kMcrRts : 0));
  Wr(port->BaseAddress, kMcr, port->ModemControl);
}

void UartGetModemLines(ComPort port, bool& dtr, bool& rts) {
  PortStatus = 0;
  port->ModemControl = Rd(port->BaseAddress, kMcr);
  dtr = (port->ModemControl & kMcrDtr) != 0;
  rts = (port->ModemControl & kMcrRts) != 0;
}

void UartReceiveByte(ComPort port, std::uint8_t& byte) {
  PortStatus = 0;
  if (port->InCount == 0) {
    byte = 255;
    ReportPortError(port, port_status::kReported + port_status::kReceiveEmpty);
    // Set after the report, so that the caller finds the plain code whatever the report left in
    // PortStatus.
    PortStatus = port_status::kReceiveEmpty;
    return;
  }
  byte = *port->InRead;
  if (++port->InRead == port->InEnd) port->InRead = port->InBuffer;
  --port->InCount;

  std::uint16_t error = 0;
  // The errors were gathered over all bytes since the last report, so they need not belong to this
  // one. One is reported, overrun before parity before framing, and all are cleared. A ring
  // overflow waits for a call without a line error. The byte is delivered in each case.
  if ((port->LineStatus & kLsrOe) != 0)
    error = port_status::kOverrun;
  else if ((port->LineStatus & kLsrPe) != 0)
    error = port_status::kParity;
  else if ((port->LineStatus & kLsrFe) != 0)
    error = port_status::kFraming;
  if (error != 0) {
    port->LineStatus &= static_cast<std::uint8_t>(~kLsrDataErrors);
  } else if (port->OverflowCount != 0) {
    error = port_status::kBufferFull;
    port->OverflowCount = 0;
  }
  if (error != 0) ReportPortError(port, error + port_status::kReported);

  // Undoes the interrupt's flip once enough has been read: with HwResumeLevel 300, the line rises
  // again when 299 bytes remain. The gap to the stop level keeps it from toggling at each byte.
  if (port->RxFlowMask != 0 && port->RxBlocked && port->InCount < port->HwResumeLevel) {
    pc::InterruptsOff cli;
    port->ModemControl ^= port->RxFlowMask;
    Wr(port->BaseAddress, kMcr, port->ModemControl);
    port->RxBlocked = false;
  }
}

void UartPeekByte(ComPort port, std::uint8_t& byte, std::uint16_t position) {
  PortStatus = 0;
  if (position == 0 || position > port->InCount) {
    PortStatus = port_status::kReceiveEmpty;
    return;
  }
  // Position 1 is the next byte to be read. In a ring of 10 with InRead at index 8, position 4
  // gives 8 + 4 - 1 = 11, which wraps to index 1.
  std::size_t offset = static_cast<std::size_t>(port->InRead - port->InBuffer) + position - 1;
  if (offset >= port->InSize) offset -= port->InSize;
  byte = port->InBuffer[offset];
}

void UartSendByte(ComPort port, std::uint8_t byte) {
  PortStatus = 0;
  if (port->BufferedOutput) {
    // A byte that finds the ring full is dropped and reported, so callers ask UartSendRoom first.
    if (port->OutCount < port->OutSize) {
      pc::InterruptsOff cli;
      *port->OutWrite = byte;
      if (++port->OutWrite == port->OutEnd) port->OutWrite = port->OutBuffer;
      ++port->OutCount;
      UartKickTransmitter(port);
    } else {
      ReportPortError(port, port_status::kReported + port_status::kBufferFull);
    }
    return;
  }
  if ((Rd(port->BaseAddress, kLsr) & kLsrThre) != 0)
    Wr(port->BaseAddress, kThr, byte);
  else
    ReportPortError(port, port_status::kReported + port_status::kBufferFull);
}

std::size_t UartSendRun(ComPort port, const std::uint8_t* bytes, std::size_t n) {
  // n must be at least 1, since bytes[0] is read here. A full ring also takes this path and
  // reports the error as a single byte does.
  if (!port->BufferedOutput || n <= 1 || port->OutCount >= port->OutSize) {
    UartSendByte(port, bytes[0]);
    return 1;
  }
  PortStatus = 0;
  // Only the transmit interrupt changes the ring meanwhile, and it only makes room.
  pc::InterruptsOff cli;
  // With OutSize 100, OutCount 70 and n 50, 30 bytes are taken. If OutWrite stands at index 90,
  // they are copied as 10 up to the end and 20 from the start.
  const std::size_t take = std::min<std::size_t>(n, port->OutSize - port->OutCount);
  for (std::size_t left = take; left > 0;) {
    const std::size_t piece =
        std::min<std::size_t>(left, static_cast<std::size_t>(port->OutEnd - port->OutWrite));
    std::memcpy(port->OutWrite, bytes, piece);
    port->OutWrite += piece;
    if (port->OutWrite == port->OutEnd) port->OutWrite = port->OutBuffer;
    bytes += piece;
    left -= piece;
  }
  port->OutCount = static_cast<std::uint16_t>(port->OutCount + take);
  if (port->TransmitterIdle) TransmitNext(port);
  return take;
}

void UartKickTransmitter(ComPort port) {
  pc::InterruptsOff cli;
  // If the transmitter is busy nothing is needed: its next interrupt finds the queued byte.
  if (port->TransmitterIdle) TransmitNext(port);
}

// Called from the interrupt or with interrupts off, because it changes the output ring and the
// transmitter flags together.
void TransmitNext(ComPort port) {
  // Nothing queued: sending a stale byte would also wrap OutCount.
  if (port->OutCount == 0) return;
  // XOR marks the lines that differ from their go level, and the mask keeps those being watched.
  // With CTS watched and active high, a low CTS gives a nonzero result and holds the output.
  if (((port->ModemStatus ^ port->TxFlowLevels) & port->TxFlowMask) != 0) {
    port->TxBlocked = 1;
    return;
  }
  const std::uint16_t base = port->BaseAddress;
  Wr(base, kIer, kIerAll);
  port->TxInterruptOn = true;
  port->TransmitterIdle = false;
  // A holding register that stays full (the host line not taking bytes) is never overwritten:
  // the byte stays queued, and the transmit interrupt that comes when it empties sends it.
  if (!PollLineStatus(base, kLsrThre)) return;
  // THRE says the holding register, or on a 16550A with its FIFO on the whole transmit FIFO,
  // is empty: a refill of up to TxBurst bytes (see PortRecord::TxBurst).
  // The refill is REP OUTSB to THR, in at most two pieces where the ring wraps.
  std::size_t left = std::min<std::size_t>(port->TxBurst, port->OutCount);
  while (left > 0) {
    const std::size_t piece =
        std::min<std::size_t>(left, static_cast<std::size_t>(port->OutEnd - port->OutRead));
    pc::Outsb(static_cast<std::uint16_t>(base + kThr), port->OutRead, piece);
    port->OutRead += piece;
    if (port->OutRead == port->OutEnd) port->OutRead = port->OutBuffer;
    port->OutCount = static_cast<std::uint16_t>(port->OutCount - piece);
    left -= piece;
  }
  port->TxBlocked = 0;
}

bool UartByteWaiting(ComPort port) {
  PortStatus = 0;
  return port->InCount > 0;
}

bool UartSendRoom(ComPort port) {
  PortStatus = 0;
  if (port->BufferedOutput) return port->OutCount < port->OutSize;
  return (Rd(port->BaseAddress, kLsr) & kLsrThre) != 0;
}

void UartSendBreakSignal(ComPort port) {
  PortStatus = 0;
  const std::uint16_t base = port->BaseAddress;
  std::uint8_t lcr = Rd(base, kLcr);
  Wr(base, kLcr, static_cast<std::uint8_t>(lcr | kLcrBreak));
  // Holds the line in the break state for five ticks, about 0.27 seconds.
  WaitTicks(5);
  Wr(base, kLcr, static_cast<std::uint8_t>(lcr & ~kLcrBreak));
}

void UartEnablePortInterrupts(ComPort port, bool install_vector) {
  PortStatus = 0;
  pc::InterruptsOff cli;
  const std::uint16_t base = port->BaseAddress;
  Wr(base, kIer, 0);
  // The transmit interrupt stays off until TransmitNext has something to send.
  Wr(base, kIer, kIerAllButThre);
  // Besides clearing old conditions, these reads give TransmitNext the present CTS and DSR levels.
  // Without them, flow control would judge by outdated ones until a line changed. The receive
  // register read below discards a byte left there.
  port->LineStatus = Rd(base, kLsr);
  port->ModemStatus = Rd(base, kMsr);
  Rd(base, kRbr);
  Rd(base, kIir);
  port->IrqNumber = UartIrq[port->PortIndex];
  // The line stays masked while the vector is exchanged, and is opened only when the new handler
  // is in place.
  MaskIrq(port->IrqNumber);
  if (port->IrqNumber < 8)
    port->Options &= static_cast<std::uint16_t>(~port_options::kSlaveIrq);
  else
    port->Options |= port_options::kSlaveIrq;
  if (install_vector && port->IsrSlot >= 1 && port->IsrSlot <= kUartEntries)
    pc::SetVector(port->VectorNumber, kEntries[port->IsrSlot - 1]);
  UnmaskIrq(port->IrqNumber);
  port->ModemControl = static_cast<std::uint8_t>(Rd(base, kMcr) | kMcrOut2);
  Wr(base, kMcr, port->ModemControl);
  port->TransmitterIdle = true;
  port->TxInterruptOn = false;
}

void UartDisablePortInterrupts(ComPort port, bool restore_vector) {
  PortStatus = 0;
  pc::InterruptsOff cli;
  const std::uint16_t base = port->BaseAddress;
  port->ModemControl &= static_cast<std::uint8_t>(~kMcrOut2);
  Wr(base, kMcr, port->ModemControl);
  Wr(base, kIer, 0);
  Rd(base, kLsr);
  Rd(base, kMsr);
  Rd(base, kRbr);
  Rd(base, kIir);
  MaskIrq(port->IrqNumber);
  if (restore_vector) pc::SetVector(port->VectorNumber, port->SavedState.Vector);
}

void UartSaveHardwareState(ComPort port, UartState& state) {
  PortStatus = 0;
  SaveUart(port->BaseAddress, state);
}

void UartRestoreHardwareState(ComPort port, const UartState& state) {
  PortStatus = 0;
  const std::uint16_t base = port->BaseAddress;
  RestoreUart(base, state);
  // The record's copies described the line before the restore, so they are read afresh.
  port->LineStatus = Rd(base, kLsr);
  port->ModemStatus = Rd(base, kMsr);
  Rd(base, kRbr);
  Rd(base, kIir);
}

std::uint8_t UartReadLineStatus(ComPort port) {
  PortStatus = 0;
  // Replaces the gathered status instead of adding to it, so an error not yet reported by
  // UartReceiveByte is no longer pending afterwards.
  port->LineStatus = Rd(port->BaseAddress, kLsr);
  return port->LineStatus;
}

std::uint8_t UartReadModemStatus(ComPort port) {
  PortStatus = 0;
  // Returns the copy the interrupt maintains, including the change bits it latches, without
  // reading the chip.
  return port->ModemStatus;
}

void UartSetHardwareFlow(ComPort port, bool enable, std::uint16_t stop_level,
                         std::uint16_t resume_level, std::uint16_t options) {
  using namespace flow_options;
  PortStatus = 0;
  if (!enable) {
    port->RxFlowMask = 0;
    port->TxFlowMask = 0;
    return;
  }
  if (options == 0) {
    ReportPortError(port, port_status::kInvalidArgument);
    return;
  }
  // The levels matter only if input is throttled. They must satisfy 10 <= resume_level <=
  // stop_level <= InSize; otherwise the old settings stay.
  if ((options & (kThrottleDtr | kThrottleRts)) != 0 &&
      (stop_level < 10 || stop_level > port->InSize || resume_level < 10 ||
       resume_level > stop_level)) {
    ReportPortError(port, port_status::kBadFlowLevels);
    return;
  }
  std::uint8_t tx_mask = 0, tx_levels = 0;
  if ((options & kHoldOnDsr) != 0) {
    tx_mask |= kMsrDsr;
    // A level bit is the state in which sending may go on: 1 for an active-high line, 0 for an
    // active-low one. The receive levels below likewise hold the ready state of DTR and RTS.
    if ((options & kDsrActiveLow) == 0) tx_levels |= kMsrDsr;
  }
  if ((options & kHoldOnCts) != 0) {
    tx_mask |= kMsrCts;
    if ((options & kCtsActiveLow) == 0) tx_levels |= kMsrCts;
  }
  std::uint8_t rx_mask = 0, rx_levels = 0;
  if ((options & kThrottleDtr) != 0) {
    rx_mask |= kMcrDtr;
    if ((options & kDtrActiveLow) == 0) rx_levels |= kMcrDtr;
  }
  if ((options & kThrottleRts) != 0) {
    rx_mask |= kMcrRts;
    if ((options & kRtsActiveLow) == 0) rx_levels |= kMcrRts;
  }
  pc::InterruptsOff cli;
  port->TxFlowMask = tx_mask;
  port->TxFlowLevels = tx_levels;
  port->RxFlowMask = rx_mask;
  port->RxFlowLevels = rx_levels;
  port->HwStopLevel = stop_level;
  port->HwResumeLevel = resume_level;
}

std::uint8_t UartHardwareFlowState(ComPort port) {
  PortStatus = 0;
  // Bit 0 says that input is throttled and bit 1 that output is held, so 3 means both.
  return static_cast<std::uint8_t>((port->RxBlocked ? 1 : 0) | (port->TxBlocked == 1 ? 2 : 0));
}

// This driver does no XON/XOFF flow control.
void UartSetSoftwareFlow(ComPort, bool, std::uint16_t, std::uint16_t, std::uint16_t) {
  PortStatus = port_status::kNoDriver;
}

std::uint8_t UartSoftwareFlowState(ComPort) {
  PortStatus = 0;
  return 0;
}

void UartSetFlowChars(ComPort port, std::uint8_t xon, std::uint8_t xoff, bool) {
  PortStatus = 0;
  port->XonChar = xon;
  port->XoffChar = xoff;
}

void UartQueryBuffers(ComPort port, std::uint16_t& in_free, std::uint16_t& out_free,
                      std::uint16_t& in_used, std::uint16_t& out_used) {
  PortStatus = 0;
  // The interrupt moves both counts, so they are read with it held off to make used and free add
  // up to the size.
  pc::InterruptsOff cli;
  in_used = port->InCount;
  out_used = port->OutCount;
  in_free = static_cast<std::uint16_t>(port->InSize - port->InCount);
  out_free = static_cast<std::uint16_t>(port->OutSize - port->OutCount);
}

void UartDiscardBuffers(ComPort port, bool receive, bool send) {
  PortStatus = 0;
  if (receive) {
    {
      pc::InterruptsOff cli;
      port->InRead = port->InWrite;
      port->InCount = 0;
    }
    // The other side was told to stop, and UartReceiveByte lets it go on only after reading a
    // byte. With the ring now empty, it has to be released here or both sides could wait for each
    // other.
    if (port->RxBlocked) {
      port->RxBlocked = false;
      if ((port->RxFlowMask & kMcrDtr) != 0)
        UartSetModemLines(port, (port->RxFlowLevels & kMcrDtr) != 0,
                          (port->ModemControl & kMcrRts) != 0);
      if ((port->RxFlowMask & kMcrRts) != 0)
        UartSetModemLines(port, (port->ModemControl & kMcrDtr) != 0,
                          (port->RxFlowLevels & kMcrRts) != 0);
    }
  }
  if (send) {
    pc::InterruptsOff cli;
    // Drops only what is still queued in the ring; bytes already in the chip are sent.
    port->OutRead = port->OutWrite;
    port->OutCount = 0;
  }
}

void UartSetPortResources(std::uint8_t number, std::uint16_t base, std::uint8_t irq,
                          std::uint8_t vector) {
  PortStatus = 0;
  if (number >= UartBase.size()) {
    PortStatus = port_status::kInvalidArgument;
    return;
  }
  int new_irq = irq;
  int new_vector = vector;
  // Zero means not given, and either number is derived from the other by the BIOS layout: IRQ 5
  // gives vector 0x0D, and vector 0x72 gives IRQ 10. A vector outside both ranges can give a
  // negative IRQ, which is refused below.
  if (new_irq != 0 && new_vector == 0)
    new_vector = new_irq < 8 ? kBiosMasterVectorBase + new_irq : kBiosSlaveVectorBase + new_irq - 8;
  if (new_vector != 0 && new_irq == 0)
    new_irq = new_vector <= 15 ? new_vector - kBiosMasterVectorBase
                               : new_vector - kBiosSlaveVectorBase + 8;
  // An IRQ the two 8259s do not have would leave the mask port undefined: refused.
  if ((irq != 0 || vector != 0) && (new_irq < 0 || new_irq > 15 || new_vector > 0xFF)) {
    PortStatus = port_status::kInvalidArgument;
    return;
  }
  if (base != 0) UartBase[number] = base;
  if (new_irq != 0) UartIrq[number] = static_cast<std::uint8_t>(new_irq);
  if (new_vector != 0) UartVector[number] = static_cast<std::uint8_t>(new_vector);
  // Stops ApplyAddressMode from overwriting these values at the next open. The mode covers COM3
  // and COM4 together, so the other port also keeps its present entry.
  if (number == 2 || number == 3) AddressMode = 3;
}

void InstallUartDriver() {
  PortDriver.OpenConfigured = UartOpenConfigured;
  PortDriver.OpenKeepLine = UartOpenKeepLine;
  PortDriver.ClosePort = UartClosePort;
  PortDriver.SetLineParams = UartSetLineParams;
  PortDriver.GetLineParams = UartGetLineParams;
  PortDriver.SetModemLines = UartSetModemLines;
  PortDriver.GetModemLines = UartGetModemLines;
  PortDriver.ReceiveByte = UartReceiveByte;
  PortDriver.PeekByte = UartPeekByte;
  PortDriver.SendByte = UartSendByte;
  PortDriver.KickTransmitter = UartKickTransmitter;
  PortDriver.ByteWaiting = UartByteWaiting;
  PortDriver.SendRoom = UartSendRoom;
  PortDriver.SendBreakSignal = UartSendBreakSignal;
  PortDriver.EnablePortInterrupts = UartEnablePortInterrupts;
  PortDriver.DisablePortInterrupts = UartDisablePortInterrupts;
  PortDriver.SaveHardwareState = UartSaveHardwareState;
  PortDriver.RestoreHardwareState = UartRestoreHardwareState;
  PortDriver.ReportPortError = ReportPortError;
  PortDriver.ReadLineStatus = UartReadLineStatus;
  PortDriver.ReadModemStatus = UartReadModemStatus;
  PortDriver.SetHardwareFlow = UartSetHardwareFlow;
  PortDriver.HardwareFlowState = UartHardwareFlowState;
  PortDriver.SetSoftwareFlow = UartSetSoftwareFlow;
  PortDriver.SoftwareFlowState = UartSoftwareFlowState;
  PortDriver.SetFlowChars = UartSetFlowChars;
  PortDriver.QueryBuffers = UartQueryBuffers;
  PortDriver.DiscardBuffers = UartDiscardBuffers;
  PortDriver.SetPortResources = UartSetPortResources;
  // The run operation has its own pointer beside the table; SendRun uses it when it is set and
  // otherwise sends one byte through SendByte.
  PortSendRun = UartSendRun;
}

void InitialiseUartDriver() {
  InstallUartDriver();
  // Forgets the entries in use without closing anything, so it belongs before the first open.
  // InstallUartDriver alone leaves the marks untouched.
  entry_in_use.fill(false);
}

// Puts the tables, address mode and probe back to their initial values. It neither closes ports
// nor changes PortDriver.
void ResetUartDriver() {
  UartBase = kDefaultBase;
  UartIrq = kDefaultIrq;
  UartVector = kDefaultVector;
  AddressMode = 2;
  machine_probe = nullptr;
  entry_in_use.fill(false);
}

// Entries count from 1, like the OpenPorts slots they serve; a number outside 1 to 8 gives null.
pc::InterruptHandler UartInterruptEntry(int j) {
  return j >= 1 && j <= kUartEntries ? kEntries[j - 1] : nullptr;
}

bool UartEntryInUse(int j) {
  return j >= 1 && j <= kUartEntries && entry_in_use[j - 1];
}

}  // namespace torvex
