// SPDX-License-Identifier: MIT
// Opens one host line and echoes what the caller types in upper case, until the carrier goes.
// For trying a line setting by hand and for the end-to-end tests of the lines:
//   line_echo 'tcp-listen:127.0.0.1:0,telnet' [--quiet]
// Reports on standard error: "port N" once a tcp-listen line is bound, "caller" when the carrier
// comes, "rx XX XX ..." for every chunk of data received (after telnet framing; not with
// --quiet, which leaves the echo's path with no write of its own, for bench/echo.py), and
// "carrier lost" at the end. Exit code 0 after the carrier went, 2 if the line cannot be opened.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/host/event_loop.h"
#include "platform/host/lines.h"

using namespace torvex;

int main(int argc, char** argv) {
  const bool quiet = argc == 3 && std::string_view(argv[2]) == "--quiet";
  if (argc != 2 && !quiet) {
    std::fprintf(stderr, "usage: line_echo SETTING [--quiet]\n");
    return 2;
  }
  std::string error;
  auto line = host::OpenHostLine(argv[1], &error);
  if (!line) {
    std::fprintf(stderr, "line_echo: %s\n", error.c_str());
    return 2;
  }
  if (line->LocalPort() >= 0) std::fprintf(stderr, "port %d\n", line->LocalPort());
  if (!line->PeerDevice().empty()) std::fprintf(stderr, "device %s\n", line->PeerDevice().c_str());
  line->SetDtr(true);
  line->SetRts(true);
  if (!line->WaitForCaller()) {
    std::fprintf(stderr, "no caller\n");
    return 1;
  }
  std::fprintf(stderr, "caller\n");
  while (line->Connected() || line->RxAvailable() > 0) {
    std::uint8_t buf[256];
    // Take no more than can be echoed at once, so nothing is dropped.
    std::size_t n = line->Receive(std::span(buf, std::min(sizeof buf, line->TxRoom())));
    if (n > 0) {
      std::string hex = "rx";
      for (std::size_t i = 0; i < n; ++i) {
        char part[4];
        std::snprintf(part, sizeof part, " %02x", buf[i]);
        hex += part;
        buf[i] = static_cast<std::uint8_t>(std::toupper(buf[i]));
      }
      if (!quiet) std::fprintf(stderr, "%s\n", hex.c_str());
      line->Transmit(std::span(buf, n));
      continue;
    }
    host::Loop().RunOnce();
  }
  std::fprintf(stderr, "carrier lost\n");
  return 0;
}
