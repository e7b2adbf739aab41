// SPDX-License-Identifier: MIT
// The CPU's registers as a software interrupt sees them, for services called with INT n (the
// FOSSIL's INT 14h). The caller fills a register set, Intr loads it, runs the vector's handler
// (which reads and changes CurrentRegisters()) and hands the set back, as Turbo Pascal's
// Intr(n, regs) does. An empty vector is an IRET: the set comes back as it went in.
#pragma once

#include <cstdint>

namespace torvex::pc {

struct Registers {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
  std::uint16_t si = 0;
  std::uint16_t flags = 0;
  // ES:DI, a far pointer to the caller's memory on the PC; here it points at the caller's buffer
  // directly, since the machine has no real-mode address space.
  std::uint8_t* es_di = nullptr;

  std::uint8_t al() const { return static_cast<std::uint8_t>(ax & 0xFF); }
  std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  std::uint8_t bl() const { return static_cast<std::uint8_t>(bx & 0xFF); }
  std::uint8_t bh() const { return static_cast<std::uint8_t>(bx >> 8); }
  void set_al(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
  void set_ah(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_ax(std::uint8_t high, std::uint8_t low) {
    ax = static_cast<std::uint16_t>((high << 8) | low);
  }
};

constexpr std::uint16_t kCarryFlag = 0x0001;

// The registers the running software-interrupt handler works on.
Registers& CurrentRegisters();

// INT vector with regs loaded; regs holds what the handler left.
void Intr(std::uint8_t vector, Registers& regs);

}  // namespace torvex::pc
