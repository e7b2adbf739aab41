// SPDX-License-Identifier: MIT
// The CPU's interrupt flag and its vector table. There is one thread: a hardware interrupt is
// dispatched only at a safe point (when the flag is switched back on, and from
// DispatchPendingInterrupts, which the event loop's pump calls each pass), and its handler runs
// with the flag off, as it would on the PC. So the main flow's "interrupts off" sections are
// real critical sections and every run is deterministic.
#pragma once

#include <cstdint>

namespace torvex::pc {

// A handler in the vector table. A plain function, so a saved vector can be compared and put
// back exactly, as programs do with the far pointers they take from the table.
using InterruptHandler = void (*)();

constexpr int kVectorCount = 256;

// What the CPU's INTR pin is wired to (the 8259 pair on a PC).
class InterruptController {
 public:
  virtual ~InterruptController() = default;
  // The INTR line: an interrupt is waiting to be acknowledged.
  virtual bool InterruptRequested() = 0;
  // The acknowledge cycle: the controller marks the request in service and names its vector.
  virtual std::uint8_t AcknowledgeInterrupt() = 0;
  // INTR sampled and, when it is asserted, the acknowledge cycle run on it: the vector, or -1
  // with nothing requested. The CPU's dispatch uses this; a controller may answer it with one
  // look at its requests instead of two.
  virtual int AcknowledgeIfRequested() {
    return InterruptRequested() ? AcknowledgeInterrupt() : -1;
  }
  // The vector had no handler: what the BIOS's catch-all does with a stray hardware interrupt.
  virtual void UnhandledInterrupt(std::uint8_t vector) = 0;
};
// A controller calls this after every change that may assert INTR (see CpuState).
inline void NoteInterruptInputChange();

// The CPU's state, constant-initialised so that the flag costs one load to test: cli/sti pairs
// run for every byte the kit sends.
struct CpuState {
  bool interrupt_flag = true;
  // False once a dispatch found INTR low, until the controller notes a change that may raise
  // it: an sti with nothing new to look at then costs one test instead of a look at the 8259s,
  // and the kit runs two or three of those for every byte it sends.
  bool intr_may_be_up = true;
  InterruptHandler vectors[kVectorCount] = {};
  InterruptController* controller = nullptr;
  std::uint64_t dispatched = 0;
};
extern constinit CpuState cpu_state;

int DispatchPendingInterrupts();

// The flag (IF). Cli and Sti are the instructions; Sti dispatches whatever is pending.
inline bool InterruptsEnabled() {
  return cpu_state.interrupt_flag;
}
inline void Cli() {
  cpu_state.interrupt_flag = false;
}
inline void NoteInterruptInputChange() {
  cpu_state.intr_may_be_up = true;
}
inline void Sti() {
  cpu_state.interrupt_flag = true;
  if (cpu_state.controller && cpu_state.intr_may_be_up) DispatchPendingInterrupts();
}

// cli for a scope: saves the flag, clears it, and on leaving puts the saved state back
// (dispatching pending interrupts if that turns the flag on). Nests.
class InterruptsOff {
 public:
  InterruptsOff() : was_enabled_(cpu_state.interrupt_flag) { Cli(); }
  ~InterruptsOff() {
    if (was_enabled_) Sti();
  }
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;

 private:
  bool was_enabled_;
};

InterruptHandler GetVector(std::uint8_t vector);
void SetVector(std::uint8_t vector, InterruptHandler handler);

// Runs INT n in software: the handler with the flag off, then the flag as it was. A missing
// handler does nothing (an IRET).
void CallInterrupt(std::uint8_t vector);

// A safe point: while the flag is on and the controller requests, acknowledge, run the handler
// with the flag off, and repeat. Returns how many interrupts ran.
// (Declared above, beside Sti.)

void ConnectInterruptController(InterruptController* controller);

// Statistics for tests and benchmarks: hardware interrupts dispatched since the last reset.
std::uint64_t DispatchedInterrupts();

// Flag on, every vector empty, no controller.
void ResetCpu();

}  // namespace torvex::pc
