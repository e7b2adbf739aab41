// SPDX-License-Identifier: MIT
#include "kit/comm/port_interface.h"

#include "kit/comm/fossil.h"
#include "kit/comm/port_ops.h"
#include "kit/comm/session_port.h"
#include "kit/comm/uart.h"
#include "kit/session/session.h"
#include "platform/dos/process.h"

namespace torvex {

ComPort SessionComPort = nullptr;
bool SessionUartInUse = false;
ModemRecord* SessionModem = nullptr;
std::uint16_t SessionInBufferSize = 5000;
std::uint16_t SessionOutBufferSize = 5000;
PortFatalReportProc PortFatalReport = DefaultPortFatalReport;
PortResourcesProc PortResourcesConfigured = nullptr;

namespace {

constexpr std::uint8_t kFossilDriverType = 3;
constexpr std::uint8_t kNoCarrierExitCode = 99;

// The vector of the 8259 input a BBS names: IRQ 2..7 on the first, 8..15 on the second.
std::uint8_t StandardVector(std::uint8_t irq) {
  return static_cast<std::uint8_t>(irq < 8 ? 0x08 + irq : 0x68 + irq);
}

}  // namespace

void DefaultPortFatalReport(std::uint8_t code, std::string_view) {
  dos::Halt(code);
}

void OpenSessionPort() {
  SessionComPort = nullptr;
  const std::uint8_t driver_type = Session.Caller().PortDriverType();
  if (driver_type == kFossilDriverType) {
    InstallFossilDriver();
    SessionUartInUse = false;
  } else {
    InstallUartDriver();
    SessionUartInUse = true;
  }
  Session.CarrierCheck = true;

  const std::uint8_t port_number = Session.Caller().PortNumber();
  // A port number outside COM1..COM8 names no port: refused as a port nothing answers on.
  if (port_number < 1 || port_number > 8) {
    PortStatus = SessionUartInUse ? port_status::kNoUart : port_status::kNoFossil;
    PortFatalReport(static_cast<std::uint8_t>(PortStatus & 0xFF), "Failed to open port...");
    return;
  }
  const auto index = static_cast<std::uint8_t>(port_number - 1);

  if (SessionUartInUse) {
    const std::uint8_t irq = Session.BbsConfig.PortIrq();
    const std::uint16_t base = Session.BbsConfig.PortBase();
    if (irq != 0 && base != 0) {
      // An IRQ that no 8259 input serves has no vector: only the address is taken then.
      const bool served = irq >= 2 && irq <= 15;
      if (served)
        PortDriver.SetPortResources(index, base, irq, StandardVector(irq));
      else
        PortDriver.SetPortResources(index, base, 0, 0);
      if (PortResourcesConfigured) PortResourcesConfigured(index, base, served ? irq : 0);
    }
    const std::uint16_t table_base = UartBase[index];
    if (DetectUartType(table_base, true) != UartType::kNone && !FifoOn(table_base))
      SetFifo(table_base, true, 8);
  }

  PortDriver.OpenKeepLine(SessionComPort, index, SessionInBufferSize, SessionOutBufferSize);
  if (PortStatus != 0) {
    PortFatalReport(static_cast<std::uint8_t>(PortStatus & 0xFF), "Failed to open port...");
    return;
  }
  ComPort port = SessionComPort;
  if (Session.CarrierCheck && !CarrierPresent(port)) {
    PortFatalReport(kNoCarrierExitCode, "No carrier...");
    return;
  }
  if (!SessionUartInUse) SetOptionBits(port, port_options::kFossilDefault);
  SetDtr(port, true);
  SetRts(port, true);
  SetFlowThresholds(port, 4000, 500, flow_options::kThrottleRts | flow_options::kHoldOnCts);
  CreateModem(SessionModem, port);
  // The caller stays connected to the BBS after the door.
  if (OptionBitsSet(port, port_options::kDropOnClose))
    ClearOptionBits(port, port_options::kDropOnClose);
}

void CloseSessionPort() {
  ComPort port = SessionComPort;
  if (port != nullptr) {
    // Bytes still in the send ring are queued output too, even at a moment when the chip
    // itself has just gone empty.
    if (CarrierPresent(port) && (!TransmitterEmpty(port) || port->OutCount != 0))
      WaitSendDrained(port, 10);
    DiscardInput(port);
    PortDriver.ClosePort(SessionComPort);
  }
  SessionComPort = nullptr;
  Session.CarrierCheck = false;
  ReleaseModem(SessionModem);
  SessionModem = nullptr;
}

void InitialisePortInterface() {
  SessionComPort = nullptr;
  SessionUartInUse = false;
  SessionModem = nullptr;
  SessionInBufferSize = 5000;
  SessionOutBufferSize = 5000;
}

void InitialiseCommModules() {
  InitialisePortTable();
  InitialiseFossilDriver();
  InitialiseUartDriver();
  InitialisePortInterface();
  ResetSessionPortCarrier();
}

}  // namespace torvex
