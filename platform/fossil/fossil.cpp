// SPDX-License-Identifier: MIT
#include "platform/fossil/fossil.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "platform/bios/keyboard.h"
#include "platform/pc/cpu.h"
#include "platform/pc/host_services.h"
#include "platform/pc/machine.h"
#include "platform/pc/registers.h"

namespace torvex::fossil {

namespace {

constexpr std::uint8_t kXon = 0x11;
constexpr std::uint8_t kXoff = 0x13;
// One BIOS tick: how often a wait looks again at least, whatever the loop wakes for.
constexpr std::int64_t kTickNs = 54925439;
// The most a pump moves between a port's buffers and its line in one go.
constexpr std::size_t kChunk = 1024;

constexpr std::array<std::uint32_t, 8> kSpeeds = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};

class Ring {
 public:
  void Resize(std::size_t size) {
    data_.assign(size, 0);
    head_ = count_ = 0;
  }
  std::size_t size() const { return data_.size(); }
  std::size_t count() const { return count_; }
  std::size_t free() const { return data_.size() - count_; }
  bool Push(std::uint8_t b) {
    if (count_ == data_.size()) return false;
    data_[(head_ + count_) % data_.size()] = b;
    ++count_;
    return true;
  }
  std::uint8_t Front() const { return data_[head_]; }
  std::uint8_t Pop() {
    std::uint8_t b = data_[head_];
    head_ = (head_ + 1) % data_.size();
    --count_;
    return b;
  }
  // The oldest bytes that lie in one piece.
  std::span<const std::uint8_t> Readable() const {
    return {data_.data() + head_, std::min(count_, data_.size() - head_)};
  }
  void Drop(std::size_t n) {
    head_ = (head_ + n) % data_.size();
    count_ -= n;
  }
  void Clear() { head_ = count_ = 0; }

 private:
  std::vector<std::uint8_t> data_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

struct Port {
  bool taken = false;        // its line was asked for: the port is this driver's
  bool initialised = false;  // between service 04h and 05h
  Ring in;
  Ring out;
  std::uint8_t line_setting = 0;
  std::uint8_t flow = 0;
  bool dtr = false;
  bool rts = false;
  bool xoff_received = false;
  bool xoff_sent = false;
  int pending_control = -1;  // an XON or XOFF for the peer that the line had no room for yet
};

struct Driver {
  bool resident = false;
  FossilConfig config;
  std::array<Port, kPortCount> ports;
  pc::InterruptHandler previous = nullptr;
  int hook = -1;
};

Driver driver;

wire::SerialLine* DefaultLineSource(int port) {
  return pc::TheMachine().TakeLine(port);
}

wire::SerialLine* LineOf(int index) {
  Port& p = driver.ports[index];
  if (!p.taken || !driver.config.line_source) return nullptr;
  return driver.config.line_source(index);
}

// The receive buffer's marks for throttling the peer: stop at three quarters, go on at a quarter.
bool AboveStopMark(const Port& p) {
  return p.in.count() >= p.in.size() - p.in.size() / 4;
}
bool BelowResumeMark(const Port& p) {
  return p.in.count() <= p.in.size() / 4;
}

void SetRts(Port& p, wire::SerialLine* line, bool on) {
  if (p.rts == on) return;
  p.rts = on;
  if (line) line->SetRts(on);
}

// The peer's throttle follows the receive buffer: RTS with CTS/RTS flow, XOFF/XON with
// send-XON/XOFF flow.
void UpdateReceiveFlow(Port& p, wire::SerialLine* line) {
  if ((p.flow & flow::kCtsRts) != 0) {
    if (p.rts && AboveStopMark(p)) SetRts(p, line, false);
    if (!p.rts && BelowResumeMark(p)) SetRts(p, line, true);
  }
  if ((p.flow & flow::kSendXonXoff) != 0) {
    if (!p.xoff_sent && AboveStopMark(p)) {
      p.xoff_sent = true;
      p.pending_control = kXoff;
    } else if (p.xoff_sent && BelowResumeMark(p)) {
      p.xoff_sent = false;
      p.pending_control = kXon;
    }
  }
}

bool PumpPort(int index) {
  Port& p = driver.ports[index];
  wire::SerialLine* line = LineOf(index);
  if (!line) return false;
  bool moved = false;

  // Receive: only what the buffer has room for; the rest waits in the line and the host.
  if (p.initialised) {
    std::array<std::uint8_t, kChunk> chunk;
    std::size_t want = std::min(p.in.free(), chunk.size());
    std::size_t got = want > 0 && line->RxAvailable() > 0
                          ? line->Receive(std::span<std::uint8_t>(chunk.data(), want))
                          : 0;
    for (std::size_t i = 0; i < got; ++i) {
      std::uint8_t b = chunk[i];
      if ((p.flow & flow::kObeyXonXoff) != 0 && (b == kXon || b == kXoff)) {
        p.xoff_received = b == kXoff;
        continue;
      }
      p.in.Push(b);
    }
    moved |= got > 0;
    UpdateReceiveFlow(p, line);
  }

  // Send: a flow-control byte for the peer goes first, then the buffer while nothing holds it.
  if (p.pending_control >= 0 && line->TxRoom() > 0) {
    const auto b = static_cast<std::uint8_t>(p.pending_control);
    if (line->Transmit(std::span<const std::uint8_t>(&b, 1)) == 1) {
      p.pending_control = -1;
      moved = true;
    }
  }
  const bool cts_holds = (p.flow & flow::kCtsRts) != 0 && !line->Inputs().cts;
  const bool xoff_holds = (p.flow & flow::kObeyXonXoff) != 0 && p.xoff_received;
  while (p.out.count() > 0 && !cts_holds && !xoff_holds) {
    std::size_t room = line->TxRoom();
    if (room == 0) break;
    std::span<const std::uint8_t> piece = p.out.Readable();
    std::size_t n = line->Transmit(piece.first(std::min(piece.size(), room)));
    if (n == 0) break;
    p.out.Drop(n);
    moved = true;
  }
  return moved;
}

std::uint16_t StatusWord(int index) {
  Port& p = driver.ports[index];
  std::uint8_t ah = 0;
  if (p.in.count() > 0) ah |= status::kInputAvailable;
  if (p.out.free() > 0) ah |= status::kOutputRoom;
  if (p.out.count() == 0) ah |= status::kOutputEmpty;
  std::uint8_t al = status::kAlwaysSet;
  if (wire::SerialLine* line = LineOf(index)) {
    wire::ModemInputs in = line->Inputs();
    if (in.cts) al |= status::kCts;
    if (in.dsr) al |= status::kDsr;
    if (in.ri) al |= status::kRi;
    if (in.dcd) al |= status::kDcd;
  }
  return static_cast<std::uint16_t>((ah << 8) | al);
}

bool CarrierGone(int index) {
  wire::SerialLine* line = LineOf(index);
  return line == nullptr || !line->Inputs().dcd;
}

// One pass of the event loop, woken no later than a tick from now.
void IdleOnce() {
  pc::Host().WakeBy(pc::Host().Clock().MonotonicNs() + kTickNs);
  pc::Host().RunOnce(true);
}

// Waits until done() holds, or until the carrier is gone and nothing can change any more; a DOS
// FOSSIL would wait for ever there, which would hang the door on a dead line.
template <typename Done>
bool WaitFor(int index, Done done) {
  for (;;) {
    PumpPort(index);
    if (done()) return true;
    if (CarrierGone(index)) return false;
    IdleOnce();
  }
}

void SetLine(int index, std::uint8_t setting) {
  Port& p = driver.ports[index];
  p.line_setting = setting;
  std::uint8_t lcr = setting & 0x07;  // data bits (1..0) and stop bits (2) as the 8250 has them
  switch ((setting >> 3) & 3) {
    case 1:
      lcr |= 0x08;  // odd
      break;
    case 3:
      lcr |= 0x18;  // even
      break;
    default:
      break;  // 00 and 10 are both no parity
  }
  if (wire::SerialLine* line = LineOf(index)) line->SetFormat(SpeedOfCode(setting >> 5), lcr);
}

void SetFlow(int index, std::uint8_t bits, wire::SerialLine* line) {
  Port& p = driver.ports[index];
  p.flow = bits & flow::kMask;
  if ((p.flow & flow::kObeyXonXoff) == 0) p.xoff_received = false;
  if ((p.flow & flow::kCtsRts) == 0) SetRts(p, line, true);
  if ((p.flow & flow::kSendXonXoff) == 0 && p.xoff_sent) {
    p.xoff_sent = false;
    p.pending_control = kXon;
  }
  UpdateReceiveFlow(p, line);
}

void PurgeInput(int index) {
  Port& p = driver.ports[index];
  p.in.Clear();
  // What the buffer's flow control held back in the line is the caller's earlier input too
  // (typed while a shell ran, say): released now it would arrive after the purge.
  wire::SerialLine* line = LineOf(index);
  if (line) line->DiscardReceived();
  UpdateReceiveFlow(p, line);
}

void Initialise(int index, pc::Registers& r) {
  Port& p = driver.ports[index];
  wire::SerialLine* line = driver.config.line_source ? driver.config.line_source(index) : nullptr;
  if (!line) {
    // Not a port this driver serves: what is behind it answers, if anything.
    if (driver.previous) driver.previous();
    return;
  }
  if (!p.taken) {
    p.taken = true;
    p.in.Resize(driver.config.in_size);
    p.out.Resize(driver.config.out_size);
    p.line_setting = static_cast<std::uint8_t>((CodeOfSpeed(line->Speed()) << 5) | 0x03);
    p.rts = true;
  }
  // A new initialise finds the port as the last program left it, data included.
  p.initialised = true;
  p.dtr = true;
  line->SetDtr(true);
  line->SetRts(p.rts);
  r.ax = kSignature;
  r.bx = static_cast<std::uint16_t>((kRevision << 8) | service::kLast);
}

void WriteWord(std::uint8_t* at, std::uint16_t w) {
  at[0] = static_cast<std::uint8_t>(w & 0xFF);
  at[1] = static_cast<std::uint8_t>(w >> 8);
}

void DriverInfo(int index, pc::Registers& r) {
  Port& p = driver.ports[index];
  std::array<std::uint8_t, kInfoSize> info{};
  WriteWord(&info[0], kInfoSize);
  info[2] = kRevision;
  info[3] = kDriverVersion;
  // 4..7: the far pointer to the name; the machine has no memory to point into, so it is 0:0.
  WriteWord(&info[8], static_cast<std::uint16_t>(p.in.size()));
  WriteWord(&info[10], static_cast<std::uint16_t>(p.in.free()));
  WriteWord(&info[12], static_cast<std::uint16_t>(p.out.size()));
  WriteWord(&info[14], static_cast<std::uint16_t>(p.out.free()));
  info[16] = 80;
  info[17] = 25;
  info[18] = p.line_setting;
  std::size_t n = r.es_di == nullptr ? 0 : std::min<std::size_t>(r.cx, info.size());
  if (n > 0) std::memcpy(r.es_di, info.data(), n);
  r.ax = static_cast<std::uint16_t>(n);
}

// The services that need no port.
bool ServeWithoutPort(pc::Registers& r) {
  switch (r.ah()) {
    case service::kTimerInfo:
      r.set_ax(18, 0x1C);  // the user tick vector, about 18 ticks a second
      r.dx = 55;
      return true;
    case service::kKeyboardPeek: {
      const bios::KeyboardData& k = bios::Keyboard();
      r.ax = bios::KeystrokeAvailable() ? k.slots[(k.head - bios::kKbdBufferStart) / 2] : 0xFFFF;
      return true;
    }
    case service::kKeyboardRead:
      while (!bios::KeystrokeAvailable()) IdleOnce();
      r.ax = bios::ReadKeystroke();
      return true;
    default:
      return false;
  }
}

void FossilInterrupt() {
  pc::Registers& r = pc::CurrentRegisters();
  if (ServeWithoutPort(r)) return;
  const std::uint8_t ah = r.ah();
  if (ah == service::kInitialise && r.dx == kNoPort) {
    r.ax = kSignature;
    r.bx = static_cast<std::uint16_t>((kRevision << 8) | service::kLast);
    return;
  }
  if (r.dx < kPortCount && ah == service::kInitialise) {
    Initialise(r.dx, r);
    return;
  }
  // Until it is initialised a port is left to whatever served it before.
  if (r.dx >= kPortCount || !driver.ports[r.dx].initialised) {
    if (driver.previous) driver.previous();
    return;
  }
  const int index = r.dx;
  Port& p = driver.ports[index];
  wire::SerialLine* line = LineOf(index);
  PumpPort(index);
  switch (ah) {
    case service::kSetLine:
      SetLine(index, r.al());
      r.ax = StatusWord(index);
      break;
    case service::kSendWait: {
      const std::uint8_t b = r.al();
      if (WaitFor(index, [&] { return p.out.free() > 0; })) p.out.Push(b);
      PumpPort(index);
      r.ax = StatusWord(index);
      break;
    }
    case service::kReceiveWait:
      if (WaitFor(index, [&] { return p.in.count() > 0; })) {
        r.set_ax(0, p.in.Pop());
        UpdateReceiveFlow(p, line);
      } else {
        r.ax = 0xFFFF;  // nothing came and nothing can: as the peek reports an empty buffer
      }
      break;
    case service::kStatus:
      r.ax = StatusWord(index);
      break;
    case service::kDeinitialise:
      p.initialised = false;
      break;
    case service::kDtr:
      p.dtr = (r.al() & 1) != 0;
      if (line) line->SetDtr(p.dtr);
      break;
    case service::kFlushOutput:
      WaitFor(index, [&] { return p.out.count() == 0 && p.pending_control < 0; });
      break;
    case service::kPurgeOutput:
      p.out.Clear();
      break;
    case service::kPurgeInput:
      PurgeInput(index);
      break;
    case service::kSendNoWait:
      r.ax = p.out.Push(r.al()) ? 1 : 0;
      PumpPort(index);
      break;
    case service::kPeek:
      r.ax = p.in.count() > 0 ? p.in.Front() : 0xFFFF;
      break;
    case service::kFlowControl:
      SetFlow(index, r.al(), line);
      PumpPort(index);
      break;
    case service::kReadBlock: {
      std::size_t n = r.es_di == nullptr ? 0 : std::min<std::size_t>(r.cx, p.in.count());
      for (std::size_t i = 0; i < n; ++i) r.es_di[i] = p.in.Pop();
      UpdateReceiveFlow(p, line);
      r.ax = static_cast<std::uint16_t>(n);
      break;
    }
    case service::kWriteBlock: {
      std::size_t n = r.es_di == nullptr ? 0 : std::min<std::size_t>(r.cx, p.out.free());
      for (std::size_t i = 0; i < n; ++i) p.out.Push(r.es_di[i]);
      PumpPort(index);
      r.ax = static_cast<std::uint16_t>(n);
      break;
    }
    case service::kBreak:
      if (line) line->SetBreak((r.al() & 1) != 0);
      break;
    case service::kDriverInfo:
      DriverInfo(index, r);
      break;
    default:
      break;  // a service this driver does not have leaves the registers alone
  }
}

void Unload() {
  if (driver.resident) {
    // What the send buffers hold still goes out, as far as the lines take it now.
    for (int pass = 0; pass < 64 && PumpFossil(); ++pass) {
    }
    pc::SetVector(kFossilVector, driver.previous);
    pc::Host().RemoveBeforeSleep(driver.hook);
  }
  driver = Driver{};
}

}  // namespace

std::uint32_t SpeedOfCode(std::uint8_t code) {
  return kSpeeds[code & 7];
}

std::uint8_t CodeOfSpeed(std::uint32_t bps) {
  std::uint8_t best = 2;  // 300
  for (std::uint8_t code = 0; code < kSpeeds.size(); ++code)
    if (kSpeeds[code] <= bps && kSpeeds[code] > kSpeeds[best]) best = code;
  return best;
}

void InstallFossil(FossilConfig config) {
  Unload();
  // The machine's power-on clears the vector table; it must not come after the driver loads.
  pc::TheMachine();
  if (!config.line_source) config.line_source = DefaultLineSource;
  if (config.in_size == 0) config.in_size = 1;
  if (config.out_size == 0) config.out_size = 1;
  driver.config = std::move(config);
  driver.resident = true;
  driver.previous = pc::GetVector(kFossilVector);
  pc::SetVector(kFossilVector, FossilInterrupt);
  driver.hook = pc::Host().AddBeforeSleep([] { pc::StepUntilSettled(PumpFossil); });
}

void RemoveFossil() {
  Unload();
}

bool FossilResident() {
  return driver.resident;
}

bool LoadFossilFromEnvironment() {
  const char* value = std::getenv("TORVEX_FOSSIL");
  if (value != nullptr && *value != '\0' && std::string_view(value) != "0") InstallFossil();
  return FossilResident();
}

bool PumpFossil() {
  bool moved = false;
  for (int i = 0; i < kPortCount; ++i) moved |= PumpPort(i);
  return moved;
}

PortView ViewPort(int port) {
  PortView v;
  if (port < 0 || port >= kPortCount) return v;
  const Port& p = driver.ports[port];
  v.initialised = p.initialised;
  v.in_count = static_cast<std::uint16_t>(p.in.count());
  v.out_count = static_cast<std::uint16_t>(p.out.count());
  v.line_setting = p.line_setting;
  v.flow = p.flow;
  v.dtr = p.dtr;
  v.rts = p.rts;
  v.xoff_received = p.xoff_received;
  v.xoff_sent = p.xoff_sent;
  return v;
}

}  // namespace torvex::fossil
