// SPDX-License-Identifier: MIT
// The serial subsystem's shared state: the status word every port operation sets, the open-port
// record, the table of 29 port operations that a driver fills in, and the table of open ports.
// Callers and the port-level operations never touch a device; only a driver does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pc/cpu.h"

namespace torvex {

// 0 success, else a condition code; 10000 and above were reported through ReportPortError.
extern std::uint16_t PortStatus;

namespace port_status {
constexpr std::uint16_t kOk = 0;
constexpr std::uint16_t kNoMemory = 8;
constexpr std::uint16_t kNoFreeSlot = 2900;
constexpr std::uint16_t kOverrun = 2901;
constexpr std::uint16_t kParity = 2902;
constexpr std::uint16_t kFraming = 2903;
constexpr std::uint16_t kBufferFull = 2921;
constexpr std::uint16_t kReceiveEmpty = 2922;
constexpr std::uint16_t kTimeLimit = 2923;
constexpr std::uint16_t kAborted = 2926;
constexpr std::uint16_t kNoFossil = 2950;
constexpr std::uint16_t kBadBufferSize = 8901;
constexpr std::uint16_t kFossilFlowOptions = 8904;
constexpr std::uint16_t kNoDriver = 8905;
constexpr std::uint16_t kNoUart = 8906;
constexpr std::uint16_t kReported = 10000;
constexpr std::uint16_t kBadFlowLevels = 18901;
constexpr std::uint16_t kInvalidArgument = 18904;
}  // namespace port_status

// PortOptions, the Options word of a port.
namespace port_options {
constexpr std::uint16_t kRestoreOnClose = 0x0010;  // ClosePort puts the saved UART state back
constexpr std::uint16_t kDropOnClose = 0x0020;     // ClosePort drops DTR and RTS
constexpr std::uint16_t kSlaveIrq = 0x1000;        // UART: the IRQ is on the second 8259
constexpr std::uint16_t kFossilWaitSend = 0x2000;  // FOSSIL: send with the waiting call
constexpr std::uint16_t kDefault = 0x0077;
constexpr std::uint16_t kFossilDefault = 0xA000;  // added for FOSSIL ports
constexpr std::uint16_t kProtected = 0x1000;      // SetOptionBits and ClearOptionBits leave it
}  // namespace port_options

// Hardware flow options of SetHardwareFlow and SetFlowThresholds.
namespace flow_options {
constexpr std::uint16_t kThrottleDtr = 0x01;
constexpr std::uint16_t kThrottleRts = 0x02;
constexpr std::uint16_t kHoldOnDsr = 0x04;
constexpr std::uint16_t kHoldOnCts = 0x08;
constexpr std::uint16_t kDtrActiveLow = 0x10;
constexpr std::uint16_t kRtsActiveLow = 0x20;
constexpr std::uint16_t kDsrActiveLow = 0x40;
constexpr std::uint16_t kCtsActiveLow = 0x80;
}  // namespace flow_options

// The kit's parity codes.
enum ParityCode : std::uint8_t {
  kParityNone = 0,
  kParityOdd,
  kParityEven,
  kParityMark,
  kParitySpace
};
// "None", "Odd", "Even", "Mark", "Space"; "" for a code outside the table.
const char* ParityName(std::uint8_t code);

// The UART registers and vector found at open (and kept around a child program).
struct UartState {
  std::uint8_t InterruptEnable = 0;
  std::uint8_t ModemControl = 0;
  std::uint8_t LineControl = 0;
  std::uint8_t DivisorLow = 0;
  std::uint8_t DivisorHigh = 0;
  std::uint8_t InterruptId = 0;  // saved only for a 16550A, for its FIFO state
  pc::InterruptHandler Vector = nullptr;
};

struct PortRecord;
// The open-port handle: nil when no port is open. The record belongs to the driver that made it.
using ComPort = PortRecord*;

using PortCloseProc = void (*)(ComPort& port);
using PortErrorHook = void (*)(void* data, std::uint16_t& code);
using PortAbortCheck = bool (*)();

// The hook a port starts with: it does nothing, so the status word is the only report.
void DefaultErrorHook(void* data, std::uint16_t& code);
// The abort check a port starts with: never aborts.
bool DefaultAbortCheck();

struct PortRecord {
  std::uint16_t BaseAddress = 0;
  std::uint16_t Options = 0;
  std::uint16_t InSize = 0;
  std::uint16_t InCount = 0;
  std::uint16_t OutSize = 0;
  std::uint16_t OutCount = 0;
  std::uint16_t OverflowCount = 0;
  std::uint16_t SwStopLevel = 0;
  std::uint16_t SwResumeLevel = 0;
  std::uint16_t HwStopLevel = 0;
  std::uint16_t HwResumeLevel = 0;
  std::int32_t Baud = 0;
  std::uint8_t* InBuffer = nullptr;
  std::uint8_t* InWrite = nullptr;
  std::uint8_t* InRead = nullptr;
  std::uint8_t* InEnd = nullptr;
  std::uint8_t* OutBuffer = nullptr;
  std::uint8_t* OutWrite = nullptr;
  std::uint8_t* OutRead = nullptr;
  std::uint8_t* OutEnd = nullptr;
  std::uint8_t PortIndex = 0;
  std::uint8_t VectorNumber = 0;
  std::uint8_t IrqNumber = 0;
  std::uint8_t TableSlot = 0;
  std::uint8_t IsrSlot = 0;
  std::uint8_t ModemStatus = 0;   // 8250 MSR layout: 4 CTS, 5 DSR, 6 RI, 7 DCD; 0, 1, 3 latched
  std::uint8_t ModemControl = 0;  // 0 DTR, 1 RTS, 3 OUT2
  std::uint8_t LineStatus = 0;    // 8250 LSR layout, accumulated since last cleared
  std::uint8_t LineControl = 0;
  std::uint8_t SwFlow = 0;
  bool XoffReceived = false;
  bool XoffSent = false;
  std::uint8_t XonChar = 17;
  std::uint8_t XoffChar = 19;
  bool TransmitterIdle = true;
  bool BufferedOutput = false;
  bool TxInterruptOn = false;
  bool PeekableInput = false;
  bool SkipIerToggle = false;
  // Bytes one transmit interrupt hands the chip. This system's own choice, apart from the one
  // byte per interrupt of the classic driver: on a 16550A whose FIFO is on (found on at the
  // open, or switched on by the driver since), THRE means the whole 16-byte transmit FIFO is
  // empty, so each interrupt refills it, as the chip is meant to be used: 16. The 8250B, the
  // 16450, the 16550 (whose FIFO fails) and a 16550A with its FIFO off keep one byte per
  // interrupt. The bytes, their order, the CTS/DSR check (made before each refill) and the
  // drain at the close are the same either way.
  std::uint8_t TxBurst = 1;
  bool Has16550AFifo = false;
  std::uint8_t Parity = kParityNone;
  std::uint8_t DataBits = 8;
  std::uint8_t StopBits = 1;
  std::uint8_t TxBlocked = 0;  // 0 sending allowed, 1 held by the modem lines
  std::uint8_t TxFlowMask = 0;
  std::uint8_t TxFlowLevels = 0;
  std::uint8_t RxFlowMask = 0;
  std::uint8_t RxFlowLevels = 0;
  bool RxBlocked = false;
  PortCloseProc CloseProc = nullptr;
  PortErrorHook ErrorHook = DefaultErrorHook;
  void* ErrorHookData = nullptr;
  PortAbortCheck AbortCheck = DefaultAbortCheck;
  UartState SavedState;
};

// The 29 port operations, in their slot order. A driver fills them; before any driver every
// slot but ReportPortError leaves 8905.
struct PortDriverTable {
  /* 0 */ void (*OpenConfigured)(ComPort& port, std::uint8_t number, std::int32_t speed,
                                 std::uint8_t parity, std::uint8_t data_bits,
                                 std::uint8_t stop_bits, std::uint16_t in_size,
                                 std::uint16_t out_size, std::uint16_t options);
  /* 1 */ void (*OpenKeepLine)(ComPort& port, std::uint8_t number, std::uint16_t in_size,
                               std::uint16_t out_size);
  /* 2 */ void (*ClosePort)(ComPort& port);
  /* 3 */ void (*SetLineParams)(ComPort port, std::int32_t speed, std::uint8_t parity,
                                std::uint8_t data_bits, std::uint8_t stop_bits);
  /* 4 */ void (*GetLineParams)(ComPort port, std::int32_t& speed, std::uint8_t& parity,
                                std::uint8_t& data_bits, std::uint8_t& stop_bits,
                                bool from_hardware);
  /* 5 */ void (*SetModemLines)(ComPort port, bool dtr, bool rts);
  /* 6 */ void (*GetModemLines)(ComPort port, bool& dtr, bool& rts);
  /* 7 */ void (*ReceiveByte)(ComPort port, std::uint8_t& byte);
  /* 8 */ void (*PeekByte)(ComPort port, std::uint8_t& byte, std::uint16_t position);
  /* 9 */ void (*SendByte)(ComPort port, std::uint8_t byte);
  /* 10 */ void (*KickTransmitter)(ComPort port);
  /* 11 */ bool (*ByteWaiting)(ComPort port);
  /* 12 */ bool (*SendRoom)(ComPort port);
  /* 13 */ void (*SendBreakSignal)(ComPort port);
  /* 14 */ void (*EnablePortInterrupts)(ComPort port, bool install_vector);
  /* 15 */ void (*DisablePortInterrupts)(ComPort port, bool restore_vector);
  /* 16 */ void (*SaveHardwareState)(ComPort port, UartState& state);
  /* 17 */ void (*RestoreHardwareState)(ComPort port, const UartState& state);
  /* 18 */ void (*ReportPortError)(ComPort port, std::uint16_t code);
  /* 19 */ std::uint8_t (*ReadLineStatus)(ComPort port);
  /* 20 */ std::uint8_t (*ReadModemStatus)(ComPort port);
  /* 21 */ void (*SetHardwareFlow)(ComPort port, bool enable, std::uint16_t stop_level,
                                   std::uint16_t resume_level, std::uint16_t options);
  /* 22 */ std::uint8_t (*HardwareFlowState)(ComPort port);
  /* 23 */ void (*SetSoftwareFlow)(ComPort port, bool enable, std::uint16_t stop_level,
                                   std::uint16_t resume_level, std::uint16_t options);
  /* 24 */ std::uint8_t (*SoftwareFlowState)(ComPort port);
  /* 25 */ void (*SetFlowChars)(ComPort port, std::uint8_t xon, std::uint8_t xoff, bool resume);
  /* 26 */ void (*QueryBuffers)(ComPort port, std::uint16_t& in_free, std::uint16_t& out_free,
                                std::uint16_t& in_used, std::uint16_t& out_used);
  /* 27 */ void (*DiscardBuffers)(ComPort port, bool receive, bool send);
  /* 28 */ void (*SetPortResources)(std::uint8_t number, std::uint16_t base, std::uint8_t irq,
                                    std::uint8_t vector);
};

constexpr int kPortDriverSlots = 29;
static_assert(sizeof(PortDriverTable) == kPortDriverSlots * sizeof(void (*)()));

extern PortDriverTable PortDriver;

// Beside the table (whose slots stay as they are): puts as many of n bytes as the send buffer
// has room for into it in one go, in order, and starts the transmitter once; returns how many,
// at least one (a byte with no room is lost with the buffer-full error, as SendByte loses it).
// Null for a driver without one: callers then send a byte at a time.
using PortSendRunProc = std::size_t (*)(ComPort port, const std::uint8_t* bytes, std::size_t n);
extern PortSendRunProc PortSendRun;

// The slot's procedure as an untyped pointer, by slot number (tests of the slot order).
void (*PortDriverSlot(int slot))();

// The table as it is before any driver: every slot but ReportPortError leaves 8905.
PortDriverTable StubPortDriver();

// Every driver's slot 18: PortStatus := code, then the port's hook unless it is the default.
void ReportPortError(ComPort port, std::uint16_t code);

// Slots 1..36; [0] is unused. UART ports take slots 1..8, FOSSIL ports 9..36.
constexpr int kOpenPortSlots = 36;
extern ComPort OpenPorts[kOpenPortSlots + 1];

// Module start-up of the port table: the stubs, an empty OpenPorts, and the end-of-program
// close chained into the exit sequence.
void InitialisePortTable();
// The end-of-program procedure: closes every port still open, so that no interrupt stays hooked.
void ClosePortsAtExit();

// Port records and rings come from a checked heap: a request that cannot be met yields nil.
void* PortGetMem(std::size_t bytes);
void PortFreeMem(void* block, std::size_t bytes);
// Tests: limit what PortGetMem may still hand out (-1: no limit).
void SetPortHeapLimit(std::int64_t bytes);
std::int64_t PortHeapInUse();

}  // namespace torvex
