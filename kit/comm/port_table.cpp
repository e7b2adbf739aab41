// SPDX-License-Identifier: MIT
#include "kit/comm/port_table.h"

#include <cstring>
#include <new>
#include <type_traits>

#include "platform/dos/process.h"

namespace torvex {

// Holds what serial drivers and their callers share: a status word, a table of operation pointers,
// the open-port slots and a counted heap. The table starts out filled with stubs, so a call
// through it before a driver is installed leaves an error code instead of jumping through null.
// InitialisePortTable has to run before a driver is installed, since it overwrites the whole
// table. It also hooks the exit chain, where the ports still open are closed through their own
// CloseProc.
std::uint16_t PortStatus = 0;
PortDriverTable PortDriver = StubPortDriver();
PortSendRunProc PortSendRun = nullptr;
ComPort OpenPorts[kOpenPortSlots + 1] = {};

namespace {

// A slot with no driver behind it: 8905, and a zero result for the functions.
template <typename R, typename... Args>
R NoDriver(Args...) {
  PortStatus = port_status::kNoDriver;
  if constexpr (!std::is_void_v<R>) return R{};
}

// R and Args are deduced from the slot itself, so each stub has exactly the signature of its
// operation.
template <typename R, typename... Args>
void FillStub(R (*&slot)(Args...)) {
  slot = NoDriver<R, Args...>;
}

dos::ExitProcedure saved_exit_proc = nullptr;

// A ceiling for heap_in_use, not an amount left; a negative value means no limit.
std::int64_t heap_limit = -1;
std::int64_t heap_in_use = 0;

}  // namespace

const char* ParityName(std::uint8_t code) {
  static constexpr const char* kNames[] = {"None", "Odd", "Even", "Mark", "Space"};
  return code < 5 ? kNames[code] : "";
}

void DefaultErrorHook(void*, std::uint16_t&) {}
bool DefaultAbortCheck() {
  return false;
}

void ReportPortError(ComPort port, std::uint16_t code) {
  // The status is stored before the hook runs. The hook's reference is to the local code, so
  // changing that does not alter PortStatus.
  PortStatus = code;
  if (port != nullptr && port->ErrorHook != nullptr && port->ErrorHook != DefaultErrorHook)
    port->ErrorHook(port->ErrorHookData, code);
}

PortDriverTable StubPortDriver() {
  PortDriverTable t{};
  FillStub(t.OpenConfigured);
  FillStub(t.OpenKeepLine);
  FillStub(t.ClosePort);
  FillStub(t.SetLineParams);
  FillStub(t.GetLineParams);
  FillStub(t.SetModemLines);
  FillStub(t.GetModemLines);
  FillStub(t.ReceiveByte);
  FillStub(t.PeekByte);
  FillStub(t.SendByte);
  FillStub(t.KickTransmitter);
  FillStub(t.ByteWaiting);
  FillStub(t.SendRoom);
  FillStub(t.SendBreakSignal);
  FillStub(t.EnablePortInterrupts);
  FillStub(t.DisablePortInterrupts);
  FillStub(t.SaveHardwareState);
  FillStub(t.RestoreHardwareState);
  t.ReportPortError = ReportPortError;
  FillStub(t.ReadLineStatus);
  FillStub(t.ReadModemStatus);
  FillStub(t.SetHardwareFlow);
  FillStub(t.HardwareFlowState);
  FillStub(t.SetSoftwareFlow);
  FillStub(t.SoftwareFlowState);
  FillStub(t.SetFlowChars);
  FillStub(t.QueryBuffers);
  FillStub(t.DiscardBuffers);
  FillStub(t.SetPortResources);
  return t;
}

void (*PortDriverSlot(int slot))() {
  void (*p)() = nullptr;
  if (slot < 0 || slot >= kPortDriverSlots) return p;
  // Copying by offset relies on the table being 29 pointers with no padding, which the header's
  // static_assert checks.
  std::memcpy(&p, reinterpret_cast<const char*>(&PortDriver) + slot * sizeof(p), sizeof(p));
  return p;
}

void ClosePortsAtExit() {
  dos::ExitProc = saved_exit_proc;
  for (int slot = 1; slot <= kOpenPortSlots; ++slot) {
    ComPort& port = OpenPorts[slot];
    if (port != nullptr && port->CloseProc != nullptr) {
      // The close frees the slot; a close that did not is not asked again.
      ComPort p = port;
      p->CloseProc(p);
      port = nullptr;
    }
  }
}

void InitialisePortTable() {
  PortDriver = StubPortDriver();
  PortSendRun = nullptr;
  for (ComPort& p : OpenPorts) p = nullptr;
  PortStatus = 0;
  saved_exit_proc = dos::ExitProc;
  dos::ExitProc = ClosePortsAtExit;
}

void* PortGetMem(std::size_t bytes) {
  // With 100 bytes in use and a ceiling of 150, a request for 50 passes and one for 51 yields nil.
  if (heap_limit >= 0 && heap_in_use + static_cast<std::int64_t>(bytes) > heap_limit)
    return nullptr;
  void* block = ::operator new(bytes, std::nothrow);
  if (block != nullptr) heap_in_use += static_cast<std::int64_t>(bytes);
  return block;
}

void PortFreeMem(void* block, std::size_t bytes) {
  if (block == nullptr) return;
  ::operator delete(block);
  heap_in_use -= static_cast<std::int64_t>(bytes);
}

void SetPortHeapLimit(std::int64_t bytes) {
  // The limit counts from the present use: with 200 bytes out, an argument of 50 puts the ceiling
  // at 250, and freeing a block makes its bytes available again.
  heap_limit = bytes < 0 ? -1 : heap_in_use + bytes;
}
std::int64_t PortHeapInUse() {
  return heap_in_use;
}

}  // namespace torvex
