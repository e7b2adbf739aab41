// SPDX-License-Identifier: MIT
// tty:PATH and /dev/...: a serial device, whose DCD is the carrier and whose DTR hangs up.
#include <sys/ioctl.h>

#include "platform/datasheet/uart_8250.h"
#include "platform/host/lines/parts.h"

namespace torvex::host::lines {

namespace {

struct SpeedEntry {
  speed_t code;
  std::uint32_t bps;
};
constexpr SpeedEntry kSpeeds[] = {
    {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
    {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
    {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
    {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
};

std::uint32_t SpeedToBps(speed_t code) {
  for (const auto& e : kSpeeds)
    if (e.code == code) return e.bps;
  return 115200;
}

speed_t BpsToSpeed(std::uint32_t bps) {
  const SpeedEntry* best = &kSpeeds[0];
  for (const auto& e : kSpeeds)
    if (e.bps <= bps) best = &e;
  return best->code;
}

// A serial device (opened by path) or a tty the BBS handed over. Without modem wires (a pty's
// slave, say) it behaves like the other open lines: carrier while open, DTR falling closes it.
class TtyLine : public HostLine {
 public:
  TtyLine(const LineKind& kind, HandedFd fd, termios modes) : HostLine(kind), fd_(fd) {
    fd_.modes = modes;
    MakeRaw(fd_.fd, modes);
    int bits;
    modem_wires_ = ioctl(fd_.fd, TIOCMGET, &bits) == 0;
    Attach(fd_.fd, fd_.fd, false);
    SetConnected(true);
  }
  ~TtyLine() override { Shutdown(false); }

  std::uint32_t Speed() override {
    termios t;
    if (fd_.fd < 0 || tcgetattr(fd_.fd, &t) != 0) return 115200;
    return SpeedToBps(cfgetospeed(&t));
  }

  void SetFormat(std::uint32_t speed, std::uint8_t line_control) override {
    termios t;
    if (closed_ || tcgetattr(fd_.fd, &t) != 0) return;
    if (speed > 0) {
      cfsetospeed(&t, BpsToSpeed(speed));
      cfsetispeed(&t, BpsToSpeed(speed));
    }
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag =
        (t.c_cflag & ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR)) | kSizes[line_control & datasheet::uart8250::kLcrWordLength];
    if (line_control & datasheet::uart8250::kLcrStop) t.c_cflag |= CSTOPB;
    if (line_control & datasheet::uart8250::kLcrParityEnable) {
      t.c_cflag |= PARENB;
      if (!(line_control & datasheet::uart8250::kLcrEvenParity)) t.c_cflag |= PARODD;
      if (line_control & datasheet::uart8250::kLcrStickParity) t.c_cflag |= CMSPAR;
    }
    tcsetattr(fd_.fd, TCSANOW, &t);
  }

  void SetBreak(bool on) override {
    if (!closed_ && modem_wires_) ioctl(fd_.fd, on ? TIOCSBRK : TIOCCBRK);
  }

 protected:
  wire::ModemInputs ModemLines() override {
    int bits = 0;
    if (fd_.fd < 0 || ioctl(fd_.fd, TIOCMGET, &bits) != 0) return {};
    return {.cts = (bits & TIOCM_CTS) != 0,
            .dsr = (bits & TIOCM_DSR) != 0,
            .dcd = (bits & TIOCM_CAR) != 0,
            .ri = (bits & TIOCM_RNG) != 0};
  }

  void Release(bool hang_up) override {
    (void)hang_up;
    // The modes as found, except that our close never drops DTR.
    fd_.modes->c_cflag &= ~HUPCL;
    fd_.Restore();
    fd_.Close();
  }

 private:
  HandedFd fd_;
};

}  // namespace

std::unique_ptr<HostLine> MakeTtyLine(const LineKind& kind, HandedFd fd, termios modes) {
  return std::make_unique<TtyLine>(kind, fd, modes);
}

std::unique_ptr<HostLine> OpenTtyLine(const LineKind& kind, std::string_view address, bool telnet,
                                      std::string* error) {
  (void)telnet;  // not a socket: the parser has refused telnet framing already
  const std::string path(address);
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = Errno(path);
    return nullptr;
  }
  termios modes;
  if (tcgetattr(fd, &modes) != 0) {
    if (error) *error = Errno(path);
    close(fd);
    return nullptr;
  }
  HandedFd handed;
  TakeOver(fd, handed, error);
  handed.owned = true;
  return MakeTtyLine(kind, handed, modes);
}

}  // namespace torvex::host::lines
