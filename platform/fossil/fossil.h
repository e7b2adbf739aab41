// SPDX-License-Identifier: MIT
// A resident FOSSIL driver (revision 5) for COM1..COM8: the INT 14h services a DOS FOSSIL offers,
// each port over the host line the machine holds for it, with the driver's own receive and send
// buffers. It sits on vector 14h like the real thing and takes its arguments and results in the
// CPU's registers (platform/pc/registers.h); a call for a port it does not serve goes on to the
// vector it replaced, which with nothing behind it leaves the registers as they were, so an
// initialise call there gets no 1954h signature, as when no FOSSIL is loaded.
//
// Bytes move between the buffers and the lines at every service call and in every pass of the
// event loop, as a driver's interrupt handler would move them in the background. A wait (send
// with wait into a full buffer, receive with wait on an empty one, flushing) waits in the event
// loop, and ends when the carrier is gone, since no byte can come or leave then.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/wire/serial_line.h"

namespace torvex::fossil {

constexpr std::uint8_t kFossilVector = 0x14;
constexpr std::uint16_t kSignature = 0x1954;
constexpr std::uint8_t kRevision = 5;
constexpr std::uint8_t kDriverVersion = 1;
constexpr int kPortCount = 8;
// DX for an initialise that only asks whether a driver is there.
constexpr std::uint16_t kNoPort = 0x00FF;
// Written in the information block's first word, and what it copies at most.
constexpr std::uint16_t kInfoSize = 19;
constexpr const char* kIdent = "TORVeX FOSSIL over host lines";

// The services, by AH.
namespace service {
constexpr std::uint8_t kSetLine = 0x00;       // AL: speed, parity, stop and data bits
constexpr std::uint8_t kSendWait = 0x01;      // AL byte -> AX status
constexpr std::uint8_t kReceiveWait = 0x02;   // -> AL byte, AH 0
constexpr std::uint8_t kStatus = 0x03;        // -> AX status
constexpr std::uint8_t kInitialise = 0x04;    // -> AX 1954h, BH revision, BL last service
constexpr std::uint8_t kDeinitialise = 0x05;  // DTR stays as it is
constexpr std::uint8_t kDtr = 0x06;           // AL 1 raise, 0 lower
constexpr std::uint8_t kTimerInfo = 0x07;     // -> AL tick vector, AH ticks a second, DX ms
constexpr std::uint8_t kFlushOutput = 0x08;   // waits until the send buffer has left
constexpr std::uint8_t kPurgeOutput = 0x09;
constexpr std::uint8_t kPurgeInput = 0x0A;
constexpr std::uint8_t kSendNoWait = 0x0B;    // AL byte -> AX 1 taken, 0 buffer full
constexpr std::uint8_t kPeek = 0x0C;          // -> AL next byte (AH 0), or AX FFFFh
constexpr std::uint8_t kKeyboardPeek = 0x0D;  // -> AX keystroke left waiting, or FFFFh
constexpr std::uint8_t kKeyboardRead = 0x0E;  // -> AX keystroke, waiting for one
constexpr std::uint8_t kFlowControl = 0x0F;   // AL flow bits
constexpr std::uint8_t kReadBlock = 0x18;     // CX max, ES:DI buffer -> AX bytes read
constexpr std::uint8_t kWriteBlock = 0x19;    // CX count, ES:DI bytes -> AX bytes taken
constexpr std::uint8_t kBreak = 0x1A;         // AL 1 start, 0 end
constexpr std::uint8_t kDriverInfo = 0x1B;    // CX size, ES:DI buffer -> AX bytes written
constexpr std::uint8_t kLast = kDriverInfo;
}  // namespace service

// The status word of services 00h, 01h and 03h.
namespace status {
constexpr std::uint8_t kInputAvailable = 0x01;  // AH: the receive buffer holds a byte
constexpr std::uint8_t kOutputRoom = 0x20;      // AH: the send buffer has room
constexpr std::uint8_t kOutputEmpty = 0x40;     // AH: the send buffer is empty
constexpr std::uint8_t kAlwaysSet = 0x08;       // AL: set in every status
constexpr std::uint8_t kCts = 0x10;             // AL: the modem inputs, 8250 layout
constexpr std::uint8_t kDsr = 0x20;
constexpr std::uint8_t kRi = 0x40;
constexpr std::uint8_t kDcd = 0x80;
}  // namespace status

// AL of service 0Fh.
namespace flow {
constexpr std::uint8_t kObeyXonXoff = 0x01;  // the peer's XOFF holds sending until its XON
constexpr std::uint8_t kCtsRts = 0x02;       // CTS low holds sending; RTS throttles the peer
constexpr std::uint8_t kSendXonXoff = 0x08;  // XOFF to the peer while the receive buffer fills
constexpr std::uint8_t kMask = 0x0B;
}  // namespace flow

// Speed codes of AL bits 7..5 (service 00h and the information block's byte 18).
std::uint32_t SpeedOfCode(std::uint8_t code);
// The code of the fastest listed speed not above bps (38400 for faster lines, 300 for slower).
std::uint8_t CodeOfSpeed(std::uint32_t bps);

struct FossilConfig {
  std::uint16_t in_size = 4096;
  std::uint16_t out_size = 4096;
  // Where the line of port 0..7 comes from; asked at every initialise and whenever a served
  // port is used, so a line that went away is seen as gone. nullptr: the port is not served.
  // Default: the machine's line for the port (pc::Machine::TakeLine), so the FOSSIL and the
  // UART open a port's host line the same way.
  std::function<wire::SerialLine*(int port)> line_source;
};

// Loads the driver: vector 14h (the old one kept for calls it passes on) and a pump step in
// the event loop. Loading again reloads with the new configuration.
void InstallFossil(FossilConfig config = {});
// Unloads it: what the send buffers hold goes to the lines, the old vector 14h comes back.
void RemoveFossil();
bool FossilResident();
// A FOSSIL is resident when TORVEX_FOSSIL is set, non-empty and not "0"; loads it then.
// Returns FossilResident().
bool LoadFossilFromEnvironment();

// Moves bytes between the buffers of every initialised port and its line. True when anything
// moved.
bool PumpFossil();

// What the driver holds for a port (tests).
struct PortView {
  bool initialised = false;
  std::uint16_t in_count = 0;
  std::uint16_t out_count = 0;
  std::uint8_t line_setting = 0;  // AL of the last service 00h
  std::uint8_t flow = 0;          // AL of the last service 0Fh, flow bits only
  bool dtr = false;
  bool rts = false;
  bool xoff_received = false;  // sending held by the peer's XOFF
  bool xoff_sent = false;      // the peer was sent XOFF
};
PortView ViewPort(int port);

}  // namespace torvex::fossil
