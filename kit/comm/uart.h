// SPDX-License-Identifier: MIT
// The interrupt-driven driver for 8250-family UARTs (8250, 16450, 16550, 16550A). It reaches the
// chip only through port I/O and the 8259s, keeps a receive and a send ring per port, moves
// bytes between rings and chip in its own interrupt handler, and does hardware flow control.
#pragma once

#include <array>
#include <cstdint>

#include "kit/comm/port_table.h"

namespace torvex {

// What the type detection finds.
enum class UartType : std::uint8_t {
  kNone = 0,
  k8250B = 1,
  k16450 = 2,   // 8250A or 16450: scratch register, no FIFO
  k16550 = 3,   // FIFO that does not work
  k16550A = 4,  // working FIFO
};
// "No UART", "8250B", "8250A/16450", "16550", "16550A".
const char* UartTypeName(UartType type);

// Where each port number 0..7 (COM1..COM8) lives; changeable at run time.
extern std::array<std::uint16_t, 8> UartBase;
extern std::array<std::uint8_t, 8> UartIrq;
extern std::array<std::uint8_t, 8> UartVector;

// How COM3 and COM4 are placed at every open: 0 PS/2 addresses, 1 standard ones, 2 PS/2 ones on
// a PS/2-class machine, 3 leave the table alone.
extern std::uint8_t AddressMode;

// What the BIOS says about the machine: the model byte at F000:FFFE and the reply of the
// system-configuration service (INT 15h AH=C0h). The default is a PC/AT without that service.
struct BiosMachineInfo {
  std::uint8_t model_byte = 0xFC;
  bool config_service_ok = false;  // carry clear and a table pointer other than 0:0
  std::uint8_t table_byte2 = 0;    // the configuration table's byte at offset 2 (model)
  std::uint8_t table_byte3 = 0;    // and at offset 3 (submodel)
};
using BiosMachineProbe = BiosMachineInfo (*)();
// Tests and the machine set how the BIOS is asked; nullptr puts the default back.
void SetBiosMachineProbe(BiosMachineProbe probe);
bool IsPs2Class(const BiosMachineInfo& info);

// The chip-level helpers, each taking the base address.
bool UartPresent(std::uint16_t base);
bool UartAnswers(std::uint16_t base);
// With fifo_on, also tells whether a FIFO was found switched on (and so left on).
UartType DetectUartType(std::uint16_t base, bool check_presence, bool* fifo_on = nullptr);
void SetFifo(std::uint16_t base, bool enable, std::uint8_t trigger_level);
bool FifoOn(std::uint16_t base);
void SaveUart(std::uint16_t base, UartState& state);
void RestoreUart(std::uint16_t base, const UartState& state);

// Fills all 29 slots of PortDriver with this driver.
void InstallUartDriver();
// Module start-up: installs the driver and frees the 8 interrupt entries.
void InitialiseUartDriver();
// Tests: the port tables, AddressMode and the machine probe as at load time, entries free.
void ResetUartDriver();

// The driver's operations, also reachable through PortDriver.
void UartOpenConfigured(ComPort& port, std::uint8_t number, std::int32_t speed, std::uint8_t parity,
                        std::uint8_t data_bits, std::uint8_t stop_bits, std::uint16_t in_size,
                        std::uint16_t out_size, std::uint16_t options);
void UartOpenKeepLine(ComPort& port, std::uint8_t number, std::uint16_t in_size,
                      std::uint16_t out_size);
void UartClosePort(ComPort& port);
void UartSetLineParams(ComPort port, std::int32_t speed, std::uint8_t parity,
                       std::uint8_t data_bits, std::uint8_t stop_bits);
void UartGetLineParams(ComPort port, std::int32_t& speed, std::uint8_t& parity,
                       std::uint8_t& data_bits, std::uint8_t& stop_bits, bool from_hardware);
void UartSetModemLines(ComPort port, bool dtr, bool rts);
void UartGetModemLines(ComPort port, bool& dtr, bool& rts);
void UartReceiveByte(ComPort port, std::uint8_t& byte);
void UartPeekByte(ComPort port, std::uint8_t& byte, std::uint16_t position);
void UartSendByte(ComPort port, std::uint8_t byte);
std::size_t UartSendRun(ComPort port, const std::uint8_t* bytes, std::size_t n);
void UartKickTransmitter(ComPort port);
bool UartByteWaiting(ComPort port);
bool UartSendRoom(ComPort port);
void UartSendBreakSignal(ComPort port);
void UartEnablePortInterrupts(ComPort port, bool install_vector);
void UartDisablePortInterrupts(ComPort port, bool restore_vector);
void UartSaveHardwareState(ComPort port, UartState& state);
void UartRestoreHardwareState(ComPort port, const UartState& state);
std::uint8_t UartReadLineStatus(ComPort port);
std::uint8_t UartReadModemStatus(ComPort port);
void UartSetHardwareFlow(ComPort port, bool enable, std::uint16_t stop_level,
                         std::uint16_t resume_level, std::uint16_t options);
std::uint8_t UartHardwareFlowState(ComPort port);
void UartSetSoftwareFlow(ComPort port, bool enable, std::uint16_t stop_level,
                         std::uint16_t resume_level, std::uint16_t options);
std::uint8_t UartSoftwareFlowState(ComPort port);
void UartSetFlowChars(ComPort port, std::uint8_t xon, std::uint8_t xoff, bool resume);
void UartQueryBuffers(ComPort port, std::uint16_t& in_free, std::uint16_t& out_free,
                      std::uint16_t& in_used, std::uint16_t& out_used);
void UartDiscardBuffers(ComPort port, bool receive, bool send);
void UartSetPortResources(std::uint8_t number, std::uint16_t base, std::uint8_t irq,
                          std::uint8_t vector);

// Sends the next queued byte, or holds sending when the modem lines say so. Runs with
// interrupts disabled (from the main flow) or from the interrupt handler.
void TransmitNext(ComPort port);

// The interrupt entry j (1..8) that serves OpenPorts slot j.
pc::InterruptHandler UartInterruptEntry(int j);
bool UartEntryInUse(int j);

}  // namespace torvex
