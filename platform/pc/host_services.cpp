// SPDX-License-Identifier: MIT
#include "platform/pc/host_services.h"

#include <cstdio>
#include <cstdlib>

namespace torvex::pc {

constinit HostServices* connected_host = nullptr;

void NoHostConnected() {
  // A machine without a clock or an event loop would wait for ever: say so and stop at once.
  std::fputs("torvex: the machine was used before a host was connected\n", stderr);
  std::abort();
}

void ConnectHost(HostServices* host) {
  connected_host = host;
}

}  // namespace torvex::pc
