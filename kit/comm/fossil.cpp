// SPDX-License-Identifier: MIT
#include "kit/comm/fossil.h"

#include <array>
#include <new>

#include "kit/comm/port_ops.h"
#include "platform/fossil/fossil.h"

namespace torvex {

// Serves serial ports through a FOSSIL's INT 14h services. InstallFossilDriver points the
// PortDriver table at these functions; opening then builds a PortRecord and enters it in
// OpenPorts, and closing undoes both. Each service call shares the one FossilCallBlock: Call
// resets it and sets AH, AL and DX, the caller adds further registers, Run raises the interrupt,
// and the answer is read from the same block. An answer must therefore be picked up before the
// next Call. Outcomes are left in PortStatus, while the record mirrors what the driver last told
// or was last asked.
pc::Registers FossilCallBlock;

namespace {

// Opening searches from here up to kOpenPortSlots, so a FOSSIL port never takes slots 1 to 8.
constexpr int kFirstFossilSlot = 9;
// Recorded as both buffer sizes, since the queues belong to the driver and the record has none of
// its own.
constexpr std::uint16_t kNoBuffer = 65535;
// Both the length of the answer arrays and the count passed in CX; the two must agree, or the
// driver could write past the array.
constexpr std::uint16_t kInfoRequest = 21;
constexpr std::size_t kInfoSpeedByte = 18;
// AH after a receive whose three low bits are all set: the driver's wait gave up.
constexpr std::uint8_t kReceiveFailed = 0x07;
constexpr std::uint8_t kSwObeyPeer = 0x02;      // SwFlow bit 1
constexpr std::uint8_t kSwThrottlePeer = 0x01;  // SwFlow bit 0

// One INT 14h call for the port: AH the service, AL its byte, DX the port's FOSSIL number.
pc::Registers& Call(std::uint8_t service, std::uint8_t al, std::uint16_t dx) {
  pc::Registers& r = FossilCallBlock;
  // Drops the last call's registers, its answer included, so nothing stale reaches a service that
  // reads more than AX and DX.
  r = pc::Registers{};
  r.set_ax(service, al);
  r.dx = dx;
  return r;
}
pc::Registers& Call(ComPort port, std::uint8_t service, std::uint8_t al = 0) {
  return Call(service, al, port->PortIndex);
}
void Run(pc::Registers& r) {
  pc::Intr(fossil::kFossilVector, r);
}

// The record was built by placement new in PortGetMem's memory, so it is destroyed by hand and
// given back with the same size, never with delete.
void ReleaseRecord(PortRecord* rec) {
  rec->~PortRecord();
  PortFreeMem(rec, sizeof(PortRecord));
}

// Service 03h, with both status bytes mirrored in the record.
void ReadStatus(ComPort port) {
  pc::Registers& r = Call(port, fossil::service::kStatus);
  Run(r);
  port->ModemStatus = r.al();
  port->LineStatus = r.ah();
}

// The XON/XOFF bits of service 0Fh that SwFlow asks for (none in this system).
std::uint8_t SoftwareFlowBits(ComPort port) {
  std::uint8_t bits = 0;
  if ((port->SwFlow & kSwObeyPeer) != 0) bits |= fossil::flow::kObeyXonXoff;
  if ((port->SwFlow & kSwThrottlePeer) != 0) bits |= fossil::flow::kSendXonXoff;
  return bits;
}

// One service call carries software and hardware flow together, so the byte is rebuilt from the
// whole record; sending only the changed half would switch the other off. RxFlowMask alone is
// tested because FossilSetHardwareFlow sets and clears both masks together.
void SetFlowControl(ComPort port) {
  std::uint8_t bits = SoftwareFlowBits(port);
  if (port->RxFlowMask != 0) bits |= fossil::flow::kCtsRts;
  pc::Registers& r = Call(port, fossil::service::kFlowControl, bits);
  Run(r);
}

// The speed code of service 00h for a speed the FOSSIL knows; -1 for any other.
int SpeedCode(std::int32_t speed) {
  for (std::uint8_t code = 0; code < 8; ++code)
    if (static_cast<std::int32_t>(fossil::SpeedOfCode(code)) == speed) return code;
  return -1;
}

}  // namespace

// Opens the port without changing its line settings. The two buffer sizes are ignored. On every
// failure port stays null and PortStatus holds the reason.
void FossilOpenKeepLine(ComPort& port, std::uint8_t number, std::uint16_t, std::uint16_t) {
  PortStatus = 0;
  port = nullptr;
  pc::Registers& r = Call(fossil::service::kInitialise, 0, number);
  // A BX of 4F50h would offer the driver a Ctrl-C flag address in ES:CX; zero offers none.
  r.bx = 0;
  Run(r);
  // Checked before memory or a slot is taken, so there is nothing to undo here.
  if (r.ax != fossil::kSignature) {
    PortStatus = port_status::kNoFossil;
    return;
  }
  void* mem = PortGetMem(sizeof(PortRecord));
  if (mem == nullptr) {
    PortStatus = port_status::kNoMemory;
    return;
  }
  auto* rec = new (mem) PortRecord();
  // Slots count from 1, which leaves 0 free to mean that none was found.
  int slot = 0;
  for (int j = kFirstFossilSlot; j <= kOpenPortSlots; ++j) {
    if (OpenPorts[j] == nullptr) {
      slot = j;
      break;
    }
  }
  if (slot == 0) {
    ReleaseRecord(rec);
    PortStatus = port_status::kNoFreeSlot;
    return;
  }
  OpenPorts[slot] = rec;
  // Lets FossilClosePort find the record's table entry without a search.
  rec->TableSlot = static_cast<std::uint8_t>(slot);
  rec->PortIndex = number;
  rec->Options = port_options::kDefault | port_options::kFossilDefault;
  rec->InSize = kNoBuffer;
  rec->OutSize = kNoBuffer;
  rec->InCount = 0;
  rec->OutCount = 0;
  rec->BufferedOutput = false;
  rec->PeekableInput = false;
  rec->TransmitterIdle = true;
  rec->ModemControl = 0;
  rec->LineStatus = 0;
  rec->SwFlow = 0;
  rec->TxFlowMask = rec->TxFlowLevels = rec->RxFlowMask = rec->RxFlowLevels = 0;
  rec->XonChar = 17;
  rec->XoffChar = 19;
  rec->CloseProc = FossilClosePort;
  // The record's own fields are passed as the outputs: the call fills them from the driver, then
  // copies them onto themselves.
  FossilGetLineParams(rec, rec->Baud, rec->Parity, rec->DataBits, rec->StopBits, true);
  PortStatus = 0;
  // Set last, so the caller sees a non-null port only once the record is complete.
  port = rec;
}

void FossilOpenConfigured(ComPort& port, std::uint8_t number, std::int32_t speed,
                          std::uint8_t parity, std::uint8_t data_bits, std::uint8_t stop_bits,
                          std::uint16_t in_size, std::uint16_t out_size, std::uint16_t options) {
  FossilOpenKeepLine(port, number, in_size, out_size);
  // PortStatus still holds the reason the opening failed.
  if (port == nullptr) return;
  // Refused settings do not close the port: it comes back open at the driver's speed with
  // kInvalidArgument in PortStatus, so a caller has to look at both.
  FossilSetLineParams(port, speed, parity, data_bits, stop_bits);
  const std::uint16_t status = PortStatus;
  // Replaces the default options set on opening; kProtected is never taken over from the caller.
  port->Options = static_cast<std::uint16_t>(options & ~port_options::kProtected);
  PortStatus = status;
}

void FossilClosePort(ComPort& port) {
  if (port == nullptr) return;
  PortStatus = 0;
  // The copy is needed because port may be a reference to the OpenPorts entry itself, as when a
  // caller closes OpenPorts[slot]; clearing the entry below would then null port before the record
  // is released.
  ComPort p = port;
  // The FOSSIL keeps the port, its settings, DTR and its data: nothing is called.
  if (p->TableSlot >= 1 && p->TableSlot <= kOpenPortSlots && OpenPorts[p->TableSlot] == p)
    OpenPorts[p->TableSlot] = nullptr;
  ReleaseRecord(p);
  port = nullptr;
}

void FossilSetLineParams(ComPort port, std::int32_t speed, std::uint8_t parity,
                         std::uint8_t data_bits, std::uint8_t stop_bits) {
  PortStatus = 0;
  // A speed of 0 keeps the recorded one.
  const std::int32_t new_speed = speed == 0 ? port->Baud : speed;
  const int code = SpeedCode(new_speed);
  // Service 00h has no mark or space parity and only its eight speeds.
  if (code < 0 || (parity != kParityNone && parity != kParityOdd && parity != kParityEven) ||
      data_bits < 5 || data_bits > 8 || (stop_bits != 1 && stop_bits != 2)) {
    PortStatus = port_status::kInvalidArgument;
    return;
  }
  const std::uint8_t parity_bits = parity == kParityOdd ? 0x08 : parity == kParityEven ? 0x18 : 0;
  // Speed code in bits 5 to 7, parity in 3 and 4, stop bits in 2, data bits less five in 0 and 1.
  // Code 7 with no parity, 8 data bits and 1 stop bit gives 0xE0 | 0x03 = 0xE3; code 5 with even
  // parity, 7 data bits and 2 stop bits gives 0xA0 | 0x18 | 0x04 | 0x02 = 0xBE.
  const auto al = static_cast<std::uint8_t>((code << 5) | parity_bits |
                                            (stop_bits == 2 ? 0x04 : 0) | (data_bits - 5));
  pc::Registers& r = Call(fossil::service::kSetLine, al, port->PortIndex & 7);
  Run(r);
  // The record changes only after the checks, so a refused call leaves the earlier settings in
  // place.
  port->Baud = new_speed;
  port->Parity = parity;
  port->DataBits = data_bits;
  port->StopBits = stop_bits;
}

// With from_hardware the speed is read from the driver and the format is taken as 8 data bits, no
// parity, 1 stop bit; without it the record is returned as it stands.
void FossilGetLineParams(ComPort port, std::int32_t& speed, std::uint8_t& parity,
                         std::uint8_t& data_bits, std::uint8_t& stop_bits, bool from_hardware) {
  PortStatus = 0;
  if (from_hardware) {
    std::array<std::uint8_t, kInfoRequest> info;
    // If the driver leaves the speed byte unwritten it stays 255, and 255 >> 5 gives speed code 7.
    info.fill(255);
    pc::Registers& r = Call(port, fossil::service::kDriverInfo);
    r.cx = kInfoRequest;
    r.es_di = info.data();
    Run(r);
    // Whatever the line really runs, the driver's speed code is what the door goes by.
    port->Baud = static_cast<std::int32_t>(fossil::SpeedOfCode(info[kInfoSpeedByte] >> 5));
    port->Parity = kParityNone;
    port->DataBits = 8;
    port->StopBits = 1;
  }
  speed = port->Baud;
  parity = port->Parity;
  data_bits = port->DataBits;
  stop_bits = port->StopBits;
}

void FossilSetModemLines(ComPort port, bool dtr, bool rts) {
  PortStatus = 0;
  pc::Registers& r = Call(port, fossil::service::kDtr, dtr ? 1 : 0);
  Run(r);
  // The FOSSIL has no RTS call: RTS is only recorded.
  port->ModemControl =
      static_cast<std::uint8_t>((port->ModemControl & ~0x03) | (dtr ? 0x01 : 0) | (rts ? 0x02 : 0));
}

// Answers from the record, not the line: after opening both read false until FossilSetModemLines
// has run.
void FossilGetModemLines(ComPort port, bool& dtr, bool& rts) {
  PortStatus = 0;
  dtr = (port->ModemControl & 0x01) != 0;
  rts = (port->ModemControl & 0x02) != 0;
}

void FossilReceiveByte(ComPort port, std::uint8_t& byte) {
  PortStatus = 0;
  // The receive service waits for a byte, so an empty queue is caught first; byte is then left
  // untouched.
  if (!FossilByteWaiting(port)) {
    ReportPortError(port, port_status::kReported + port_status::kReceiveEmpty);
    return;
  }
  pc::Registers& r = Call(port, fossil::service::kReceiveWait);
  Run(r);
  // All three low bits must be set: AH 0x87 masks to 0x07 and counts as a time-out, while 0x03
  // does not and the byte is taken.
  if ((r.ah() & kReceiveFailed) == kReceiveFailed) {
    byte = 255;
    ReportPortError(port, port_status::kReported + port_status::kTimeLimit);
    return;
  }
  byte = r.al();
  port->LineStatus = r.ah();
}

void FossilPeekByte(ComPort port, std::uint8_t& byte, std::uint16_t position) {
  PortStatus = 0;
  // The FOSSIL shows only the next byte.
  if (position != 1) {
    PortStatus = port_status::kReceiveEmpty;
    return;
  }
  pc::Registers& r = Call(port, fossil::service::kPeek);
  Run(r);
  // The whole of AX is compared, because 255 in AL alone can be a real character. An empty queue
  // is only noted in PortStatus and does not go through ReportPortError.
  if (r.ax == 0xFFFF) {
    PortStatus = port_status::kReceiveEmpty;
    return;
  }
  byte = r.al();
}

void FossilSendByte(ComPort port, std::uint8_t byte) {
  PortStatus = 0;
  // With this option the driver waits for room; without it a full buffer refuses the byte, which
  // is reported and not tried again here.
  if ((port->Options & port_options::kFossilWaitSend) != 0) {
    pc::Registers& r = Call(port, fossil::service::kSendWait, byte);
    Run(r);
    port->ModemStatus = r.al();
    port->LineStatus = r.ah();
    return;
  }
  pc::Registers& r = Call(port, fossil::service::kSendNoWait, byte);
  Run(r);
  // 0Bh answers taken (1) or not (0), not the status bytes, so the record keeps its mirror.
  if (r.ax == 0) ReportPortError(port, port_status::kReported + port_status::kBufferFull);
}

bool FossilByteWaiting(ComPort port) {
  PortStatus = 0;
  ReadStatus(port);
  return (port->LineStatus & fossil::status::kInputAvailable) != 0;
}

// Asks the driver afresh each time, which also renews both status bytes in the record.
bool FossilSendRoom(ComPort port) {
  PortStatus = 0;
  ReadStatus(port);
  return (port->LineStatus & fossil::status::kOutputRoom) != 0;
}

void FossilSendBreakSignal(ComPort port) {
  PortStatus = 0;
  pc::Registers& start = Call(port, fossil::service::kBreak, 1);
  Run(start);
  // The break lasts as long as this wait, between the call that starts it and the one that ends
  // it.
  WaitTicks(5);
  pc::Registers& end = Call(port, fossil::service::kBreak, 0);
  Run(end);
  // Cleared again so that nothing set during the wait passes for this call's outcome.
  PortStatus = 0;
}

// The FOSSIL owns the hardware: the door has no interrupts or registers of its own to keep.
void FossilEnablePortInterrupts(ComPort, bool) {
  PortStatus = 0;
}
void FossilDisablePortInterrupts(ComPort, bool) {
  PortStatus = 0;
}
// The state is left unwritten, and the matching restore does not read it.
void FossilSaveHardwareState(ComPort, UartState&) {
  PortStatus = 0;
}
void FossilRestoreHardwareState(ComPort, const UartState&) {
  PortStatus = 0;
}

std::uint8_t FossilReadLineStatus(ComPort port) {
  PortStatus = 0;
  ReadStatus(port);
  return port->LineStatus;
}

std::uint8_t FossilReadModemStatus(ComPort port) {
  PortStatus = 0;
  ReadStatus(port);
  return port->ModemStatus;
}

void FossilSetHardwareFlow(ComPort port, bool enable, std::uint16_t, std::uint16_t,
                           std::uint16_t options) {
  using namespace flow_options;
  PortStatus = 0;
  if (enable) {
    // The FOSSIL knows only CTS/RTS both ways.
    if ((options & kThrottleRts) == 0 || (options & kHoldOnCts) == 0) {
      // Refused before the masks are touched, so the flow control in force stays as it was.
      ReportPortError(port, port_status::kFossilFlowOptions);
      return;
    }
    port->RxFlowMask = port->RxFlowLevels = 0x02;  // RTS throttles the peer
    port->TxFlowMask = port->TxFlowLevels = 0x10;  // CTS holds sending
  } else {
    port->RxFlowMask = port->RxFlowLevels = 0;
    port->TxFlowMask = port->TxFlowLevels = 0;
  }
  SetFlowControl(port);
}

// The holds live inside the FOSSIL, which does not tell them.
std::uint8_t FossilHardwareFlowState(ComPort) {
  PortStatus = 0;
  return 0;
}

void FossilSetSoftwareFlow(ComPort port, bool enable, std::uint16_t, std::uint16_t,
                           std::uint16_t options) {
  PortStatus = 0;
  // Bit 1 obeys the peer's XON/XOFF and bit 0 sends them to it, so options of 0x03 ask for both.
  // Enabling with neither bit set amounts to switching off.
  port->SwFlow = enable ? static_cast<std::uint8_t>(options & 0x03) : 0;
  SetFlowControl(port);
}

std::uint8_t FossilSoftwareFlowState(ComPort) {
  PortStatus = 0;
  return 0;
}

// The FOSSIL's XON and XOFF are 17 and 19; the record notes what was asked.
void FossilSetFlowChars(ComPort port, std::uint8_t xon, std::uint8_t xoff, bool) {
  PortStatus = 0;
  port->XonChar = xon;
  port->XoffChar = xoff;
}

void FossilQueryBuffers(ComPort port, std::uint16_t& in_free, std::uint16_t& out_free,
                        std::uint16_t& in_used, std::uint16_t& out_used) {
  PortStatus = 0;
  std::array<std::uint8_t, kInfoRequest> info;
  // Bytes the driver does not fill count as zero in the sums below.
  info.fill(0);
  pc::Registers& r = Call(port, fossil::service::kDriverInfo);
  r.cx = kInfoRequest;
  r.es_di = info.data();
  Run(r);
  // Words come low byte first: 0x00 then 0x10 reads as 0x1000, or 4096.
  auto word = [&](std::size_t at) {
    return static_cast<std::uint16_t>(info[at] | (info[at + 1] << 8));
  };
  in_free = word(10);
  out_free = word(14);
  // The driver tells size and free space, so the used part is the difference: a size of 4096 with
  // 4000 free means 96 bytes waiting.
  in_used = static_cast<std::uint16_t>(word(8) - in_free);
  out_used = static_cast<std::uint16_t>(word(12) - out_free);
}

void FossilDiscardBuffers(ComPort port, bool receive, bool send) {
  PortStatus = 0;
  if (receive) {
    pc::Registers& r = Call(port, fossil::service::kPurgeInput);
    Run(r);
  }
  if (send) {
    pc::Registers& r = Call(port, fossil::service::kPurgeOutput);
    Run(r);
  }
}

// Where a FOSSIL port lives is the FOSSIL's business.
void FossilSetPortResources(std::uint8_t, std::uint16_t, std::uint8_t, std::uint8_t) {
  PortStatus = 0;
}

void InstallFossilDriver() {
  // Cleared so that a run routine installed earlier cannot stay in use beside this table.
  PortSendRun = nullptr;  // INT 14h takes a byte at a time
  PortDriver.OpenConfigured = FossilOpenConfigured;
  PortDriver.OpenKeepLine = FossilOpenKeepLine;
  PortDriver.ClosePort = FossilClosePort;
  PortDriver.SetLineParams = FossilSetLineParams;
  PortDriver.GetLineParams = FossilGetLineParams;
  PortDriver.SetModemLines = FossilSetModemLines;
  PortDriver.GetModemLines = FossilGetModemLines;
  PortDriver.ReceiveByte = FossilReceiveByte;
  PortDriver.PeekByte = FossilPeekByte;
  PortDriver.SendByte = FossilSendByte;
  // Slot 10, KickTransmitter, stays as it was: a FOSSIL sends by itself.
  PortDriver.ByteWaiting = FossilByteWaiting;
  PortDriver.SendRoom = FossilSendRoom;
  PortDriver.SendBreakSignal = FossilSendBreakSignal;
  PortDriver.EnablePortInterrupts = FossilEnablePortInterrupts;
  PortDriver.DisablePortInterrupts = FossilDisablePortInterrupts;
  PortDriver.SaveHardwareState = FossilSaveHardwareState;
  PortDriver.RestoreHardwareState = FossilRestoreHardwareState;
  PortDriver.ReportPortError = ReportPortError;
  PortDriver.ReadLineStatus = FossilReadLineStatus;
  PortDriver.ReadModemStatus = FossilReadModemStatus;
  PortDriver.SetHardwareFlow = FossilSetHardwareFlow;
  PortDriver.HardwareFlowState = FossilHardwareFlowState;
  PortDriver.SetSoftwareFlow = FossilSetSoftwareFlow;
  PortDriver.SoftwareFlowState = FossilSoftwareFlowState;
  PortDriver.SetFlowChars = FossilSetFlowChars;
  PortDriver.QueryBuffers = FossilQueryBuffers;
  PortDriver.DiscardBuffers = FossilDiscardBuffers;
  PortDriver.SetPortResources = FossilSetPortResources;
}

// Only fills the table; the FOSSIL itself is first called when a port is opened.
void InitialiseFossilDriver() {
  InstallFossilDriver();
}

}  // namespace torvex
