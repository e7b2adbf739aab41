// SPDX-License-Identifier: MIT
#include "platform/bios/keyboard.h"

namespace torvex::bios {

namespace {
// One ring of words behind every call here: StoreKeystroke writes at tail, ReadKeystroke takes at
// head, and equal offsets mean empty. KeyboardSink lets the host's decoded keys into the same
// ring.
KeyboardData data;
void (*type_ahead_discard)() = nullptr;

std::uint16_t Next(std::uint16_t offset) {
  // A slot is two bytes, so 0x3C steps to 0x3E, which is the end and wraps to 0x1E.
  offset = static_cast<std::uint16_t>(offset + 2);
  return offset >= kKbdBufferEnd ? kKbdBufferStart : offset;
}
std::uint16_t& Slot(std::uint16_t offset) { return data.slots[(offset - kKbdBufferStart) / 2]; }
}  // namespace

KeyboardData& Keyboard() { return data; }

bool StoreKeystroke(std::uint16_t keystroke) {
  std::uint16_t next = Next(data.tail);
  // One slot stays free: filling it would make tail equal head, and a full ring would read as
  // empty.
  if (next == data.head) return false;
  Slot(data.tail) = keystroke;
  data.tail = next;
  return true;
}

bool KeystrokeAvailable() { return data.head != data.tail; }

std::uint16_t ReadKeystroke() {
  if (data.head == data.tail) return 0;
  std::uint16_t k = Slot(data.head);
  data.head = Next(data.head);
  return k;
}

std::uint8_t ShiftFlags() { return data.flags; }
void SetShiftFlags(std::uint8_t flags) { data.flags = flags; }

void SetTypeAheadDiscard(void (*discard)()) {
  type_ahead_discard = discard;
}

void DiscardTypeAhead() {
  data.head = data.tail;
  if (type_ahead_discard) type_ahead_discard();
}

// The discard callback is kept; SetTypeAheadDiscard alone changes it.
void ResetKeyboard() { data = KeyboardData{}; }

wire::KeystrokeSink& KeyboardSink() {
  struct Sink final : wire::KeystrokeSink {
    std::uint8_t ShiftFlags() const override { return bios::ShiftFlags(); }
    void SetShiftFlags(std::uint8_t flags) override { bios::SetShiftFlags(flags); }
    bool KeystrokeAvailable() const override { return bios::KeystrokeAvailable(); }
    bool StoreKeystroke(std::uint16_t keystroke) override {
      return bios::StoreKeystroke(keystroke);
    }
  };
  static Sink sink;
  return sink;
}

}  // namespace torvex::bios
