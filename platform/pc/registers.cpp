// SPDX-License-Identifier: MIT
#include "platform/pc/registers.h"

#include "platform/pc/cpu.h"

namespace torvex::pc {

namespace {
Registers current;
}  // namespace

Registers& CurrentRegisters() {
  return current;
}

void Intr(std::uint8_t vector, Registers& regs) {
  // A handler may itself call Intr, even with CurrentRegisters() as the set.
  const Registers saved = current;
  current = regs;
  CallInterrupt(vector);
  const Registers result = current;
  current = saved;
  regs = result;
}

}  // namespace torvex::pc
