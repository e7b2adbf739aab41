// SPDX-License-Identifier: MIT
#include "platform/pc/machine.h"

#include <bit>

#include "platform/pc/cpu.h"
#include "platform/pc/host_services.h"
#include "platform/pc/io_bus.h"

namespace torvex::pc {

Machine::Machine() {
  for (int i = 0; i < kComPortCount; ++i) {
    ports_[i].machine = this;
    ports_[i].index = i;
    ports_[i].uart = std::make_unique<Uart>();
    ports_[i].uart->SetRequestListener(&Machine::OnRequest, &ports_[i]);
    ports_[i].probe = std::make_unique<Probe>(*this, i);
  }
  Reset();
}

void Machine::Reset() {
  ResetCpu();
  ResetIoBus();
  pic_.BiosInitialize();
  pic_.MapOn(Bus());
  pic_.SetRequestSource(this);
  ConnectInterruptController(&pic_);
  provider_ = nullptr;
  irq_ports_.fill(0);  // before the lines go: a request dropping now must not reach the PIC
  shared_irqs_ = 0;
  // Every UART's hook armed again, each told of its next change one at a time.
  for (Port& p : ports_) {
    p.uart->TakeRequestRise();
    p.uart->SetRequestReporting(false);
  }
  changed_ = 0;
  for (int i = 0; i < kComPortCount; ++i) {
    Port& p = ports_[i];
    p.line = nullptr;
    p.taken = nullptr;
    p.asked = false;
    p.resources = kDefaultComResources[i];
    p.uart->AttachLine(nullptr);
    p.uart->SetVariant(UartVariant::k16550A);
  }
}

void Machine::OnRequest(void* port, bool level) {
  Port& p = *static_cast<Port*>(port);
  Machine& m = *p.machine;
  const unsigned bit = 1u << p.index;
  if (m.shared_irqs_ & (1u << p.resources.irq)) {  // told of every change (RebuildIrqPorts)
    if (level)
      m.requesting_ |= bit;
    else
      m.requesting_ &= ~bit;
    p.uart->TakeRequestRise();
    m.UpdateIrq(p.resources.irq);
    return;
  }
  m.changed_ |= bit;  // told of the first change since the last settle only
  m.pic_.MarkStale();
}

void Machine::SettleRequests() {
  const unsigned changed = changed_;
  changed_ = 0;
  for (unsigned left = changed; left != 0; left &= left - 1) {
    const int i = std::countr_zero(left);
    const unsigned bit = 1u << i;
    Uart& uart = *ports_[i].uart;
    uart.FlushDeferred();
    const bool rose = uart.TakeRequestRise();
    if (uart.RequestOutput())
      requesting_ |= bit;
    else
      requesting_ &= ~bit;
    const int irq = ports_[i].resources.irq;
    if ((irq_ports_[irq] & bit) == 0) continue;  // not wired to its IRQ: drives nothing
    // The line's changes since the last look, in effect: a rise among them is an edge the PIC
    // latches (low then high), then the level the line has now.
    if (rose) {
      pic_.SetIrq(irq, false);
      pic_.SetIrq(irq, true);
    }
    pic_.SetIrq(irq, (requesting_ & bit) != 0);
  }
}

void Machine::UpdateIrq(int irq) {
  pic_.Settle();
  pic_.SetIrq(irq, (requesting_ & irq_ports_[irq]) != 0);
}

void Machine::RebuildIrqPorts() {
  pic_.Settle();  // the changes so far under the wiring they happened in
  irq_ports_.fill(0);
  for (const Port& p : ports_)
    if (p.line) irq_ports_[p.resources.irq] |= 1u << p.index;
  shared_irqs_ = 0;
  for (int irq = 0; irq < 16; ++irq)
    if (std::popcount(irq_ports_[irq]) > 1) shared_irqs_ |= 1u << irq;
  for (Port& p : ports_) {
    p.uart->TakeRequestRise();
    p.uart->SetRequestReporting((shared_irqs_ & (1u << p.resources.irq)) != 0);
  }
}

void Machine::LoseUnheardInput() {
  for (Port& p : ports_)
    if (p.line) p.uart->LoseUnheardInput();
}

void Machine::SetUartVariant(int port, UartVariant variant) {
  ports_[port].uart->SetVariant(variant);
}

bool Machine::SetComResources(int port, std::uint16_t base, std::uint8_t irq) {
  if (port < 0 || port >= kComPortCount || irq > 15) return false;
  Port& p = ports_[port];
  ComResources old = p.resources;
  if (p.line) {
    Bus().Unmap(p.uart.get());
    if (!Bus().Map(base, datasheet::uart8250::kRegisterCount, p.uart.get())) {
      Bus().Map(old.base, datasheet::uart8250::kRegisterCount, p.uart.get());
      return false;
    }
  }
  p.resources = {base, irq};
  RebuildIrqPorts();
  if (!p.line) MapProbe(port);
  UpdateIrq(old.irq);
  UpdateIrq(irq);
  return true;
}

bool Machine::AttachLine(int port, wire::SerialLine* line) {
  if (port < 0 || port >= kComPortCount) return false;
  Port& p = ports_[port];
  Uart& uart = *p.uart;
  p.asked = true;
  p.taken = nullptr;
  Bus().Unmap(p.probe.get());
  if (p.line) Bus().Unmap(&uart);
  p.line = nullptr;
  RebuildIrqPorts();
  uart.AttachLine(nullptr);
  uart.MasterReset();
  UpdateIrq(p.resources.irq);
  if (!line) return true;
  if (!Bus().Map(p.resources.base, datasheet::uart8250::kRegisterCount, &uart)) return false;

  using namespace datasheet::uart8250;
  std::uint32_t speed = line->Speed();
  std::uint32_t divisor = speed ? kDivisorClock / speed : 1;
  if (divisor == 0) divisor = 1;  // faster than the chip's clock allows
  if (divisor > 0xFFFF) divisor = 0xFFFF;
  uart.Write(kLcr, kLcrDlab);
  uart.Write(kDll, static_cast<std::uint8_t>(divisor));
  uart.Write(kDlm, static_cast<std::uint8_t>(divisor >> 8));
  uart.Write(kLcr, kLcr8Bits);  // 8N1
  uart.Write(kMcr, kMcrDtr | kMcrRts);
  p.line = line;
  RebuildIrqPorts();
  uart.AttachLine(line);
  UpdateIrq(p.resources.irq);
  return true;
}

void Machine::SetLineProvider(LineProvider provider) {
  provider_ = std::move(provider);
  for (int i = 0; i < kComPortCount; ++i) MapProbe(i);
}

void Machine::MapProbe(int port) {
  Port& p = ports_[port];
  Bus().Unmap(p.probe.get());
  // Another device on the range keeps it; the port then stays off the bus.
  if (provider_ && !p.asked && !p.line)
    Bus().Map(p.resources.base, datasheet::uart8250::kRegisterCount, p.probe.get());
}

bool Machine::AskProvider(int port) {
  Port& p = ports_[port];
  Bus().Unmap(p.probe.get());
  if (p.asked || !provider_) return p.line != nullptr;
  p.asked = true;
  wire::SerialLine* line = provider_(port);
  return line != nullptr && AttachLine(port, line);
}

wire::SerialLine* Machine::TakeLine(int port) {
  if (port < 0 || port >= kComPortCount) return nullptr;
  Port& p = ports_[port];
  if (p.taken) return p.taken;
  wire::SerialLine* line = p.line;
  if (line) {
    AttachLine(port, nullptr);
  } else if (!p.asked && provider_) {
    p.asked = true;
    Bus().Unmap(p.probe.get());
    line = provider_(port);
  }
  p.asked = true;
  Bus().Unmap(p.probe.get());
  p.taken = line;
  return line;
}

std::uint8_t Machine::Probe::Read(std::uint16_t offset) {
  if (!machine_.AskProvider(port_)) return 0xFF;
  return machine_.uart(port_).Read(offset);
}

void Machine::Probe::Write(std::uint16_t offset, std::uint8_t value) {
  if (machine_.AskProvider(port_)) machine_.uart(port_).Write(offset, value);
}

bool Machine::Pump() {
  bool changed = false;
  for (Port& p : ports_)
    if (p.line) changed |= p.uart->Pump();
  // As at an sti: once a look found INTR low, nothing is asked of the 8259s until a change
  // may have raised it (two pumps a pass would otherwise look twice at nothing).
  if (cpu_state.intr_may_be_up) changed |= DispatchPendingInterrupts() > 0;
  return changed;
}

bool Machine::MoreToMove() {
  if (cpu_state.intr_may_be_up) return true;
  for (Port& p : ports_)
    if (p.line && p.uart->MoreToMove()) return true;
  return false;
}

Machine& TheMachine() {
  static Machine machine;
  return machine;
}

void ResetMachine() {
  TheMachine().Reset();
}

void StepUntilSettled(bool (*step)(), bool (*more)()) {
  // A round moves at most a FIFO's worth each way, so a pass moves up to 1 KiB a UART; the rest
  // in the passes that follow at once.
  constexpr int kRounds = 64;
  if (!step()) return;
  Host().NoteChange();
  for (int round = 1; round < kRounds; ++round)
    if ((more != nullptr && !more()) || !step()) return;
  Host().WakeBy(0);
}

void PumpForPass() {
  StepUntilSettled([] { return TheMachine().Pump(); }, [] { return TheMachine().MoreToMove(); });
}

int InstallMachinePump() {
  return Host().AddBeforeSleep(PumpForPass);
}

}  // namespace torvex::pc
