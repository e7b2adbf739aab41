// SPDX-License-Identifier: MIT
// Where the PC's COM ports live: base address and IRQ of COM1-COM8. COM1-COM4 are the standard
// ones; COM5-COM8 have no standard and sit where common multi-port cards put them. The machine
// model places its UARTs here and the kit's driver looks here by default.
#pragma once

#include <array>
#include <cstdint>

#include "platform/datasheet/pic_8259.h"

namespace torvex::datasheet {

constexpr int kComPortCount = 8;

struct ComResources {
  std::uint16_t base;
  std::uint8_t irq;
};

// Indexed by port number: 0 is COM1.
constexpr std::array<ComResources, kComPortCount> kDefaultComResources = {{
    {0x3F8, 4},   // COM1
    {0x2F8, 3},   // COM2
    {0x3E8, 4},   // COM3
    {0x2E8, 3},   // COM4
    {0x4220, 3},  // COM5
    {0x4228, 3},  // COM6
    {0x5220, 3},  // COM7
    {0x5228, 3},  // COM8
}};

// A PS/2 puts COM3 and COM4 elsewhere, both on IRQ 3.
constexpr std::array<ComResources, 2> kPs2Com3Com4 = {{{0x3220, 3}, {0x3228, 3}}};

// The interrupt vector an IRQ arrives on as the AT BIOS programs the 8259s.
constexpr std::uint8_t VectorForIrq(std::uint8_t irq) {
  return static_cast<std::uint8_t>(irq < 8 ? pic8259::kBiosMasterVectorBase + irq
                                           : pic8259::kBiosSlaveVectorBase + irq - 8);
}

}  // namespace torvex::datasheet
