// SPDX-License-Identifier: MIT
// The driver for ports a resident FOSSIL driver serves: every operation is one or two INT 14h
// calls with the port's number in DX, through one call block of registers. The door keeps no
// rings of its own here; the FOSSIL buffers, and its status bytes are mirrored in the record.
#pragma once

#include <cstdint>

#include "kit/comm/port_table.h"
#include "platform/pc/registers.h"

namespace torvex {

// The call block every FOSSIL call of the door fills and reads back (tests look at the last one).
extern pc::Registers FossilCallBlock;

// Fills slots 0..9 and 11..28; slot 10 (KickTransmitter) is left as it was.
void InstallFossilDriver();
// Module start-up: installs the driver.
void InitialiseFossilDriver();

// The driver's operations, also reachable through PortDriver.
void FossilOpenConfigured(ComPort& port, std::uint8_t number, std::int32_t speed,
                          std::uint8_t parity, std::uint8_t data_bits, std::uint8_t stop_bits,
                          std::uint16_t in_size, std::uint16_t out_size, std::uint16_t options);
void FossilOpenKeepLine(ComPort& port, std::uint8_t number, std::uint16_t in_size,
                        std::uint16_t out_size);
void FossilClosePort(ComPort& port);
void FossilSetLineParams(ComPort port, std::int32_t speed, std::uint8_t parity,
                         std::uint8_t data_bits, std::uint8_t stop_bits);
void FossilGetLineParams(ComPort port, std::int32_t& speed, std::uint8_t& parity,
                         std::uint8_t& data_bits, std::uint8_t& stop_bits, bool from_hardware);
void FossilSetModemLines(ComPort port, bool dtr, bool rts);
void FossilGetModemLines(ComPort port, bool& dtr, bool& rts);
void FossilReceiveByte(ComPort port, std::uint8_t& byte);
void FossilPeekByte(ComPort port, std::uint8_t& byte, std::uint16_t position);
void FossilSendByte(ComPort port, std::uint8_t byte);
bool FossilByteWaiting(ComPort port);
bool FossilSendRoom(ComPort port);
void FossilSendBreakSignal(ComPort port);
void FossilEnablePortInterrupts(ComPort port, bool install_vector);
void FossilDisablePortInterrupts(ComPort port, bool restore_vector);
void FossilSaveHardwareState(ComPort port, UartState& state);
void FossilRestoreHardwareState(ComPort port, const UartState& state);
std::uint8_t FossilReadLineStatus(ComPort port);
std::uint8_t FossilReadModemStatus(ComPort port);
void FossilSetHardwareFlow(ComPort port, bool enable, std::uint16_t stop_level,
                           std::uint16_t resume_level, std::uint16_t options);
std::uint8_t FossilHardwareFlowState(ComPort port);
void FossilSetSoftwareFlow(ComPort port, bool enable, std::uint16_t stop_level,
                           std::uint16_t resume_level, std::uint16_t options);
std::uint8_t FossilSoftwareFlowState(ComPort port);
void FossilSetFlowChars(ComPort port, std::uint8_t xon, std::uint8_t xoff, bool resume);
void FossilQueryBuffers(ComPort port, std::uint16_t& in_free, std::uint16_t& out_free,
                        std::uint16_t& in_used, std::uint16_t& out_used);
void FossilDiscardBuffers(ComPort port, bool receive, bool send);
void FossilSetPortResources(std::uint8_t number, std::uint16_t base, std::uint8_t irq,
                            std::uint8_t vector);

}  // namespace torvex
