// SPDX-License-Identifier: MIT
#include "kit/comm/port_ops.h"

#include "platform/bios/ticks.h"
#include "platform/datasheet/uart_8250.h"
#include "platform/pc/cpu.h"

namespace torvex {

namespace {

// A timer in BIOS ticks that survives the midnight roll-over: at now == expire it has not yet
// expired.
struct TickTimer {
  // A later reading below this value means that the count has rolled over at midnight.
  std::int32_t start = 0;
  std::int32_t expire = 0;
};

TickTimer StartTickTimer(std::int32_t ticks) {
  constexpr std::int32_t kDay = static_cast<std::int32_t>(bios::kTicksPerDay);
  if (ticks > kDay) ticks = kDay;
  TickTimer t;
  t.start = static_cast<std::int32_t>(bios::TickCount());
  t.expire = t.start + ticks;
  return t;
}

// A timer of 8 ticks started 5 before midnight expires at the day's length plus 3. After the
// roll-over a count of 3 still waits, and 4 has expired.
bool Expired(const TickTimer& t) {
  auto now = static_cast<std::int32_t>(bios::TickCount());
  if (now > t.expire) return true;
  if (now < t.start) return now + static_cast<std::int32_t>(bios::kTicksPerDay) > t.expire;
  return false;
}

// Ticks until t expires, at least 1, so the loop sleeps up to that moment.
std::uint32_t TicksLeft(const TickTimer& t) {
  auto now = static_cast<std::int64_t>(bios::TickCount());
  if (now < t.start) now += bios::kTicksPerDay;
  // The extra 1 matches Expired, which needs the count to go past expire: a fresh 8-tick timer
  // gives 9.
  std::int64_t left = t.expire + 1 - now;
  return left < 1 ? 1u : static_cast<std::uint32_t>(left);
}

// One wait of the busy loops: one pass of the event loop, woken no later than the timer.
void IdleUntil(const TickTimer& t) {
  // The wake-up is set before the slice is given up, so the wait that follows is bounded by the
  // timer.
  bios::WakeAfterTicks(TicksLeft(t));
  bios::ReleaseTimeSlice();
}

// The reason goes into PortStatus, which WaitSendDrained examines after its loop. The timer is
// tested first, so a time-out wins when an abort is due as well.
bool TimedOut(ComPort port, const TickTimer& t) {
  if (Expired(t)) {
    PortStatus = port_status::kTimeLimit;
    return true;
  }
  if (port->AbortCheck != nullptr && port->AbortCheck()) {
    PortStatus = port_status::kAborted;
    return true;
  }
  return false;
}

}  // namespace

void WaitTicks(std::int32_t ticks) {
  if (ticks <= 0) return;
  TickTimer t = StartTickTimer(ticks);
  while (!Expired(t)) IdleUntil(t);
}

void WaitSendDrained(ComPort port, std::int32_t ticks) {
  PortStatus = 0;
  if (port == nullptr) return;
  TickTimer t = StartTickTimer(ticks);
  while (PortStatus == 0 && port->OutCount != 0 && !TimedOut(port, t)) IdleUntil(t);
  // The remainder strips a reported mark that is already there, so 2923 and 12923 both go out as
  // 12923.
  std::uint16_t condition = PortStatus % port_status::kReported;
  if (condition == port_status::kTimeLimit || condition == port_status::kAborted)
    PortDriver.ReportPortError(port, condition + port_status::kReported);
}

void DiscardInput(ComPort port) {
  PortDriver.DiscardBuffers(port, true, false);
}
void DiscardOutput(ComPort port) {
  PortDriver.DiscardBuffers(port, false, true);
}

void SetFlowThresholds(ComPort port, std::uint16_t stop_level, std::uint16_t resume_level,
                       std::uint16_t options) {
  PortDriver.SetHardwareFlow(port, true, stop_level, resume_level, options);
}

void SetDtr(ComPort port, bool on) {
  // The driver sets both lines in one call, so RTS is repeated from the record's ModemControl to
  // stay as it was. The port must not be nil.
  PortDriver.SetModemLines(port, on, (port->ModemControl & datasheet::uart8250::kMcrRts) != 0);
}

void SetRts(ComPort port, bool on) {
  PortDriver.SetModemLines(port, (port->ModemControl & datasheet::uart8250::kMcrDtr) != 0, on);
}

// The caller gets the value from before the mask: a keep_mask of 0xF0 clears the latched change
// bits from the record but still returns them.
std::uint8_t TakeModemStatus(ComPort port, std::uint8_t keep_mask) {
  std::uint8_t status;
  {
    pc::InterruptsOff cli;
    port->ModemStatus = PortDriver.ReadModemStatus(port);
    status = port->ModemStatus;
  }
  {
    pc::InterruptsOff cli;
    port->ModemStatus &= keep_mask;
  }
  return status;
}

bool CarrierPresent(ComPort port) {
  // Keeping all eight bits means that a carrier test does not use up latched changes another
  // caller may want.
  return (TakeModemStatus(port, 0xFF) & datasheet::uart8250::kMsrDcd) != 0;
}

bool TransmitterEmpty(ComPort port) {
  return (PortDriver.ReadLineStatus(port) & datasheet::uart8250::kLsrTemt) != 0;
}

void SetOptionBits(ComPort port, std::uint16_t bits) {
  PortStatus = 0;
  port->Options |= bits & ~port_options::kProtected;
}

void ClearOptionBits(ComPort port, std::uint16_t bits) {
  PortStatus = 0;
  // The protected bit is removed before the complement is taken, so it survives the AND: bits of
  // 0x1020 clear 0x0020 only.
  port->Options &= ~(bits & ~port_options::kProtected);
}

bool OptionBitsSet(ComPort port, std::uint16_t bits) {
  PortStatus = 0;
  // With several bits given, all must be set; an empty mask gives true.
  return (port->Options & bits) == bits;
}

}  // namespace torvex
