// SPDX-License-Identifier: MIT
// The two ends of the output pipeline, replaceable so that tests can watch what the sysop's
// screen and the caller's port receive. By default they are the local screen writer and the
// session's port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace torvex {

struct OutputEnds {
  void (*local_write)(std::string_view text);
  bool (*port_open)();
  bool (*carrier_present)();
  bool (*send_room)();
  void (*send_byte)(std::uint8_t byte);
  // Takes as many of the bytes as there is room for (at least one, once send_room said so) and
  // returns how many.
  std::size_t (*send_run)(std::string_view bytes);
};

extern OutputEnds OutputHooks;

// The ends of a real run.
OutputEnds DefaultOutputEnds();

}  // namespace torvex
