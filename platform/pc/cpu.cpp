// SPDX-License-Identifier: MIT
#include "platform/pc/cpu.h"

#include <array>

namespace torvex::pc {

constinit CpuState cpu_state;

namespace {

CpuState& State() {
  return cpu_state;
}

// A device whose request never goes away would loop here for ever, as it hangs a real PC; the
// bound lets the next safe point carry on instead of hanging the process.
constexpr int kMaxDispatchesPerSafePoint = 4096;

}  // namespace

InterruptHandler GetVector(std::uint8_t vector) {
  return State().vectors[vector];
}

void SetVector(std::uint8_t vector, InterruptHandler handler) {
  State().vectors[vector] = handler;
}

void CallInterrupt(std::uint8_t vector) {
  CpuState& s = State();
  InterruptHandler handler = s.vectors[vector];
  if (!handler) return;
  bool saved = s.interrupt_flag;
  s.interrupt_flag = false;
  handler();
  s.interrupt_flag = saved;  // IRET pops the flags
}

int DispatchPendingInterrupts() {
  CpuState& s = State();
  int count = 0;
  while (s.interrupt_flag && s.controller && count < kMaxDispatchesPerSafePoint) {
    const int acknowledged = s.controller->AcknowledgeIfRequested();
    if (acknowledged < 0) {
      s.intr_may_be_up = false;
      break;
    }
    const auto vector = static_cast<std::uint8_t>(acknowledged);
    ++count;
    ++s.dispatched;
    InterruptHandler handler = s.vectors[vector];
    s.interrupt_flag = false;
    if (handler)
      handler();
    else
      s.controller->UnhandledInterrupt(vector);
    s.interrupt_flag = true;  // IRET pops the flags, which had IF set
  }
  return count;
}

void ConnectInterruptController(InterruptController* controller) {
  State().controller = controller;
  State().intr_may_be_up = true;
}

std::uint64_t DispatchedInterrupts() {
  return State().dispatched;
}

void ResetCpu() {
  cpu_state = CpuState{};
}

}  // namespace torvex::pc
