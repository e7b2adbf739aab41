// SPDX-License-Identifier: MIT
// Where decoded keystrokes go: the keyboard buffer and its shift flags as the host's key decoder
// sees them, without knowing whose buffer it is.
#pragma once

#include <cstdint>

namespace torvex::wire {

class KeystrokeSink {
 public:
  virtual ~KeystrokeSink() = default;
  // The keyboard flags (scan_codes.h's shift bits and whatever else the owner keeps there).
  virtual std::uint8_t ShiftFlags() const = 0;
  virtual void SetShiftFlags(std::uint8_t flags) = 0;
  // Is a stored keystroke still unread?
  virtual bool KeystrokeAvailable() const = 0;
  // Stores scan code << 8 | ASCII; false when the buffer is full.
  virtual bool StoreKeystroke(std::uint16_t keystroke) = 0;
};

}  // namespace torvex::wire
