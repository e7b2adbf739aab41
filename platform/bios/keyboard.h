// SPDX-License-Identifier: MIT
// The BIOS keyboard buffer as the BIOS keeps it: 16 word slots at 0040:001E..003D with head and
// tail offsets at 0040:001A and 0040:001C. A full buffer (tail one slot behind head) takes no
// more keys, so it holds 15 keystrokes, as on the PC. Keystrokes are scan code << 8 | ASCII.
#pragma once

#include <array>
#include <cstdint>

#include "platform/datasheet/scan_codes.h"
#include "platform/wire/keystrokes.h"

namespace torvex::bios {

constexpr std::uint16_t kKbdBufferStart = 0x1E;
constexpr std::uint16_t kKbdBufferEnd = 0x3E;

// Shift bits of the keyboard flags at 0040:0017.
namespace shift = datasheet::keyboard::shift;

struct KeyboardData {
  std::uint16_t head = kKbdBufferStart;  // 0040:001A
  std::uint16_t tail = kKbdBufferStart;  // 0040:001C
  std::array<std::uint16_t, 16> slots{};
  std::uint8_t flags = 0;  // 0040:0017
};

KeyboardData& Keyboard();

// What the keyboard interrupt does with a keystroke: false when the buffer is full.
bool StoreKeystroke(std::uint16_t keystroke);
// INT 16h AH=01h: is a keystroke waiting (it stays in the buffer)?
bool KeystrokeAvailable();
// INT 16h AH=00h: takes the next keystroke; 0 when none is waiting (the BIOS would wait).
std::uint16_t ReadKeystroke();
std::uint8_t ShiftFlags();
void SetShiftFlags(std::uint8_t flags);

// The buffer and flags above as the host terminal's decoded keys reach them.
wire::KeystrokeSink& KeyboardSink();

// The keyboard's own type-ahead, which the host hands into the buffer a key at a time: a purge
// of the keyboard drops it along with the buffer. The frame sets what drops it (none: nothing).
void SetTypeAheadDiscard(void (*discard)());
// Empties the buffer and what the keyboard still holds.
void DiscardTypeAhead();

// Empties the buffer and the flags (tests).
void ResetKeyboard();

}  // namespace torvex::bios
