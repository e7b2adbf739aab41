// SPDX-License-Identifier: MIT
// The two ends of the output pipeline, replaceable so that tests can watch what the sysop's
// screen and the caller's port receive. By default they are the local screen writer and the
// session's port.
#pragma once

#include <cstdint>
#include <string_view>

namespace torvex {

struct OutputEnds {
  void (*local_write)(std::string_view text);
  bool (*port_open)();
  bool (*carrier_present)();
  bool (*send_room)();
  void (*send_byte)(std::uint8_t byte);
};

extern OutputEnds OutputHooks;

// The ends of a real run.
OutputEnds DefaultOutputEnds();

}  // namespace torvex
