// SPDX-License-Identifier: MIT
#include "platform/pc/host_services.h"

#include <cstdio>
#include <cstdlib>

namespace torvex::pc {

namespace {

HostServices* connected = nullptr;

}  // namespace

HostServices& Host() {
  if (connected == nullptr) {
    // A machine without a clock or an event loop would wait for ever: say so and stop at once.
    std::fputs("torvex: the machine was used before a host was connected\n", stderr);
    std::abort();
  }
  return *connected;
}

void ConnectHost(HostServices* host) {
  connected = host;
}

}  // namespace torvex::pc
