// SPDX-License-Identifier: MIT
// The session's port: choosing the driver from the drop file, opening and configuring the
// caller's port at start-up, and giving it back at exit without a hang-up.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/comm/modem.h"
#include "kit/comm/port_table.h"

namespace torvex {

// The session's open port (nil in a local session), whether the UART driver serves it, and
// its modem record.
extern ComPort SessionComPort;
extern bool SessionUartInUse;
extern ModemRecord* SessionModem;
// The ring sizes the session asks for (a FOSSIL port ignores them).
extern std::uint16_t SessionInBufferSize;
extern std::uint16_t SessionOutBufferSize;

// How a failed start-up open ends the door: the fatal start-up report (message and code on the
// local screen), then the end with that exit code. The kit's exit handler module puts its
// report here; the default only ends the program.
using PortFatalReportProc = void (*)(std::uint8_t code, std::string_view message);
extern PortFatalReportProc PortFatalReport;
void DefaultPortFatalReport(std::uint8_t code, std::string_view message);

// Told when the BBS configuration moves the session's UART port (index 0..7) to another base
// address and IRQ (0: the IRQ stays), before the driver first touches the port. On a PC the
// sysop jumpers the card to match what the BBS is told; the frame moves the machine's UART so.
// Nothing by default.
using PortResourcesProc = void (*)(std::uint8_t index, std::uint16_t base, std::uint8_t irq);
extern PortResourcesProc PortResourcesConfigured;

// Start-up of a remote session: installs the driver the drop file names, opens its port and
// checks the carrier ("Failed to open port..." with PortStatus AND 255, or "No carrier..." with
// 99), raises DTR and RTS, switches on RTS/CTS flow control, creates the modem record and
// keeps DTR up at the door's exit.
void OpenSessionPort();
// Exit: lets queued output drain for at most 10 ticks while the carrier is there, discards
// waiting input, closes the port (DTR stays up) and releases the modem record.
void CloseSessionPort();

// Module start-up of the port interface (and the tests' reset): no session port.
void InitialisePortInterface();
// The serial modules in their start-up order: port table, FOSSIL driver, UART driver, port
// interface.
void InitialiseCommModules();

}  // namespace torvex
