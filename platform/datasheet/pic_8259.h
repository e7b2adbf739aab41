// SPDX-License-Identifier: MIT
// The 8259A programmable interrupt controller as its datasheet names it, and where the AT puts
// its pair: ports, initialisation words (ICW1-4), operation words (OCW1-3) and the BIOS set-up.
#pragma once

#include <cstdint>

namespace torvex::datasheet::pic8259 {

// The AT's pair: the master takes IRQ 0-7, the slave IRQ 8-15 through the master's IR2.
constexpr std::uint16_t kMasterCommand = 0x20;  // ICW1, OCW2, OCW3 / IRR, ISR, poll
constexpr std::uint16_t kMasterData = 0x21;     // ICW2-4, OCW1 / IMR
constexpr std::uint16_t kSlaveCommand = 0xA0;
constexpr std::uint16_t kSlaveData = 0xA1;
constexpr std::uint16_t kPortsPerController = 2;
constexpr int kCascadeInput = 2;  // the master input the slave signals on
constexpr std::uint8_t kCascadeBit = 1u << kCascadeInput;

// ICW1 (command port, bit 4 set)
constexpr std::uint8_t kIcw1 = 0x10;      // this is initialisation word 1
constexpr std::uint8_t kIcw1Ic4 = 0x01;   // ICW4 follows
constexpr std::uint8_t kIcw1Sngl = 0x02;  // single controller: no ICW3
constexpr std::uint8_t kIcw1Ltim = 0x08;  // level-triggered inputs
// ICW2 (data port): the vector of IR0; the low three bits come from the level.
constexpr std::uint8_t kIcw2VectorMask = 0xF8;
// ICW4 (data port)
constexpr std::uint8_t kIcw4Upm = 0x01;   // 8086 mode
constexpr std::uint8_t kIcw4Aeoi = 0x02;  // automatic end of interrupt

// OCW2 (command port, bits 4..3 = 00)
constexpr std::uint8_t kOcw2Eoi = 0x20;       // end of interrupt
constexpr std::uint8_t kOcw2Specific = 0x40;  // the level is in bits 2..0
constexpr std::uint8_t kOcw2Rotate = 0x80;    // rotate priority
constexpr std::uint8_t kOcw2LevelMask = 0x07;
constexpr std::uint8_t kEoi = kOcw2Eoi;                          // non-specific EOI
constexpr std::uint8_t kSpecificEoi = kOcw2Eoi | kOcw2Specific;  // specific EOI, level in 2..0

// OCW3 (command port, bits 4..3 = 01)
constexpr std::uint8_t kOcw3 = 0x08;      // this is operation word 3
constexpr std::uint8_t kOcw3Ris = 0x01;   // read ISR (else IRR), when RR is set
constexpr std::uint8_t kOcw3Rr = 0x02;    // change the register read
constexpr std::uint8_t kOcw3Poll = 0x04;  // poll command
constexpr std::uint8_t kOcw3Smm = 0x20;   // special mask mode on, when ESMM is set
constexpr std::uint8_t kOcw3Esmm = 0x40;  // change special mask mode
// The poll word: bit 7 says a request was taken, bits 2..0 which.
constexpr std::uint8_t kPollRequest = 0x80;

// What the AT BIOS programs: vectors 08h and 70h, edge mode, 8086 mode, a slave on IR2, and the
// masks it leaves (timer, keyboard, cascade and IRQ 6 open on the master, all closed on the slave).
constexpr std::uint8_t kBiosMasterVectorBase = 0x08;
constexpr std::uint8_t kBiosSlaveVectorBase = 0x70;
constexpr std::uint8_t kSlaveIdentity = kCascadeInput;  // slave ICW3: its master input
constexpr std::uint8_t kBiosMasterMask = 0xB8;
constexpr std::uint8_t kBiosSlaveMask = 0xFF;

}  // namespace torvex::datasheet::pic8259
