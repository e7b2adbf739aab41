// SPDX-License-Identifier: MIT
// The PC the kit runs on: the CPU's interrupt flag and vectors, the port bus, the 8259 pair as
// the BIOS left it, and a UART per COM port wired to its IRQ. A COM port is on the bus only
// while a host line is attached to it: a port whose line could not be opened reads as empty
// bus (0xFF), so the driver finds no UART there.
//
// Each COM port starts where platform/datasheet/com_ports.h puts it, which is also where the
// kit's UART driver looks for it by default.
// Ports sharing an IRQ drive it wired-OR; a UART whose OUT2 is off does not drive it at all.
//
// A line provider lets the lines come in lazily: the first time a program touches the address
// range of a port that has no line, the machine asks the provider for one, so a port the door
// never uses never opens a host device.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/datasheet/com_ports.h"
#include "platform/pc/pic.h"
#include "platform/pc/uart.h"
#include "platform/wire/serial_line.h"

namespace torvex::pc {

using datasheet::ComResources;
using datasheet::kComPortCount;
using datasheet::kDefaultComResources;

class Machine : private RequestSource {
 public:
  Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Power on: CPU flag on with empty vectors, the bus with the PICs only, the PICs as the BIOS
  // leaves them, every UART a 16550A at its default resources with no line. Also clears the
  // CPU and the bus, so it is what tests call between cases.
  void Reset();

  // Settled: the request lines of the UARTs as they are now.
  DualPic& pic() {
    pic_.Settle();
    return pic_;
  }
  // port 0..7 (COM1..COM8).
  Uart& uart(int port) { return *ports_[port].uart; }
  const ComResources& resources(int port) const { return ports_[port].resources; }

  // The chip in the socket of a port (default 16550A). Resets that UART.
  void SetUartVariant(int port, UartVariant variant);
  // Moves a port to another address and IRQ (as jumpers on a card would). False when the
  // range is taken by another device; the port then stays where it was.
  bool SetComResources(int port, std::uint16_t base, std::uint8_t irq);

  // Wires a host line to a port; nullptr takes the UART off the bus. The UART starts as the BBS
  // left it: divisor for the line's speed, 8 data bits, no parity, 1 stop bit, DTR and RTS up,
  // interrupts disabled, FIFO off. False for a bad port number or an address conflict.
  bool AttachLine(int port, wire::SerialLine* line);
  wire::SerialLine* line(int port) const { return ports_[port].line; }
  bool present(int port) const { return ports_[port].line != nullptr; }

  // Where a port's line comes from: asked once per port, at the first read or write of the
  // port's address range while it has no line (an AttachLine before that settles the port too).
  // The access then reaches the UART, or reads as empty bus when the provider gave nullptr or
  // the line could not be attached. nullptr removes the provider; Reset() forgets it.
  using LineProvider = std::function<wire::SerialLine*(int port)>;
  void SetLineProvider(LineProvider provider);

  // Hands the port's line to a device that drives it itself in place of the UART (the FOSSIL
  // services): the line attached now, or else the provider's, asked once as the UART's first
  // access would ask. A line has one owner, so the port's UART is off the bus from then on.
  // Later calls return the same line; nullptr when the port has none. AttachLine gives the port
  // back to the UART (or, with nullptr, to no one).
  wire::SerialLine* TakeLine(int port);
  // The line TakeLine handed out, or nullptr.
  wire::SerialLine* taken_line(int port) const { return ports_[port].taken; }

  // After a child program had the machine to itself: each present UART loses what its line
  // held back while its receive interrupt was off (Uart::LoseUnheardInput).
  void LoseUnheardInput();

  // One step of the machine: each present UART samples its pins and moves bytes between its
  // line and its registers (raising its IRQ), then pending interrupts are dispatched. True when
  // anything moved or ran, so the event loop should look again before sleeping.
  bool Pump();
  // Whether another Pump() now would move anything: a UART with bytes to move, or interrupts
  // still pending after the last dispatch's limit.
  bool MoreToMove();

 private:
  // Stands on an unasked port's address range until the first access.
  class Probe : public IoDevice {
   public:
    Probe(Machine& machine, int port) : machine_(machine), port_(port) {}
    std::uint8_t Read(std::uint16_t offset) override;
    void Write(std::uint16_t offset, std::uint8_t value) override;

   private:
    Machine& machine_;
    int port_;
  };
  struct Port {
    Machine* machine = nullptr;
    int index = 0;
    std::unique_ptr<Uart> uart;
    std::unique_ptr<Probe> probe;
    ComResources resources;
    wire::SerialLine* line = nullptr;
    wire::SerialLine* taken = nullptr;  // handed to another device by TakeLine
    bool asked = false;                 // the provider was asked, or a line was attached directly
  };
  // A UART's request output changed: noted here, resolved onto the IRQ line when the PIC is
  // next looked at (SettleRequests, from the UART's level now and whether it rose meanwhile),
  // so that the several changes per byte a driver's register accesses make cost one call per
  // look. An IRQ two lines share is updated at each change, since the wired-OR of their edges
  // cannot be told afterwards.
  static void OnRequest(void* port, bool level);
  void SettleRequests() override;
  void UpdateIrq(int irq);
  // After a line is attached or detached or a port moves to another IRQ.
  void RebuildIrqPorts();
  void MapProbe(int port);
  // The first touch of an unasked port: true when a line is attached now.
  bool AskProvider(int port);

  DualPic pic_;
  std::array<Port, kComPortCount> ports_;
  unsigned requesting_ = 0;   // bit per port whose UART drives its request output
  unsigned changed_ = 0;      // bit per port whose output changed since the last settle
  unsigned shared_irqs_ = 0;  // bit per IRQ that more than one attached port drives
  // Per IRQ, a bit per port with a line attached that is wired to it: a request's change is
  // then one mask test, not a walk over the ports.
  std::array<unsigned, 16> irq_ports_{};
  LineProvider provider_;
};

// The machine every part of the process shares.
Machine& TheMachine();
// TheMachine().Reset().
void ResetMachine();

// A device's turn in a pass of the event loop: step (true when it moved anything) until a round
// changes nothing, for a bounded number of rounds; a transmitter refilled by its interrupt then
// sends on in the same pass. A change is noted for the waiter (a byte a handler put in a ring
// must be seen at once); a device still busy after the last round keeps the next pass awake.
// more, when given, says cheaply whether another round would do anything.
void StepUntilSettled(bool (*step)(), bool (*more)() = nullptr);
// StepUntilSettled with the machine's Pump.
void PumpForPass();
// Runs PumpForPass() before every pass of the event loop that may sleep. Returns the hook id.
int InstallMachinePump();

}  // namespace torvex::pc
