// SPDX-License-Identifier: MIT
// stdio: the door's standard input and output carry the caller.
#include <sys/stat.h>

#include "platform/host/lines/parts.h"
#include "platform/host/stderr_echo.h"

namespace torvex::host::lines {

std::unique_ptr<HostLine> OpenStdioLine(const LineKind& kind, std::string_view address, bool telnet,
                                        std::string* error) {
  (void)address;  // the whole setting is the prefix
  if (telnet && !(IsSocket(0) && IsSocket(1))) {
    if (error) *error = "stdio is not a socket: no telnet framing";
    return nullptr;
  }
  HandedFd in, out;
  if (!TakeOver(0, in, error) || !TakeOver(1, out, error)) {
    in.Restore();
    return nullptr;
  }
  // One terminal or socket for all three: what the door says on standard error is the
  // caller's to see, not the BBS's log.
  struct stat out_st {
  }, err_st{};
  if (fstat(1, &out_st) == 0 && fstat(2, &err_st) == 0 && out_st.st_dev == err_st.st_dev &&
      out_st.st_ino == err_st.st_ino)
    DropStandardErrorEcho();
  termios modes;
  if (tcgetattr(0, &modes) == 0) {
    in.modes = modes;
    MakeRaw(0, modes);
  }
  return MakeStreamLine(kind, in, out, telnet);
}

}  // namespace torvex::host::lines
