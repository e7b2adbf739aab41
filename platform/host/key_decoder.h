// SPDX-License-Identifier: MIT
// Turns the bytes a terminal sends for its keys into the keystrokes a PC keyboard gives: the
// ASCII code and scan code the BIOS puts in its buffer, and the Shift, Ctrl and Alt bits of the
// keyboard flags while that key is handled. A pure function of the bytes fed to it, so the
// host terminal only has to read stdin and wait out the escape delay.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wire/keystrokes.h"

namespace torvex::host {

enum class KeyName : std::uint8_t {
  kUp,
  kDown,
  kRight,
  kLeft,
  kHome,
  kEnd,
  kPgUp,
  kPgDn,
  kIns,
  kDel,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kBackTab,
  kEnter,
  kBackspace,
  kTab,
  kEsc,
};

// Modifier bits as xterm numbers them (its parameter minus one).
namespace mods {
constexpr std::uint8_t kShift = 1;
constexpr std::uint8_t kAlt = 2;
constexpr std::uint8_t kCtrl = 4;
constexpr std::uint8_t kMeta = 8;  // taken as Alt
}  // namespace mods

struct Keystroke {
  std::uint16_t code = 0;  // scan code << 8 | ASCII
  std::uint8_t flags = 0;  // keyboard::shift bits held for this key (scan_codes.h)
  bool operator==(const Keystroke&) const = default;
};

// The PC's keystroke for a named key with modifiers; code 0 when a PC keyboard has none.
Keystroke PcKeystroke(KeyName key, std::uint8_t modifiers);
// The keystroke for a typed CP437 character, optionally with Alt (an Alt form has ASCII 0 and
// the scan code of the key); code 0 when the PC gives nothing.
Keystroke CharKeystroke(std::uint8_t ch, bool alt);

struct KeySequence {
  std::string bytes;
  KeyName key;
  std::uint8_t modifiers;
};

// The escape sequences the terminal description names for its keys, the extended names
// (kUP5, kRIT3, ...) included. lookup returns a capability's string, or null when the
// description lacks it.
std::vector<KeySequence> TerminfoKeySequences(
    const std::function<const char*(const char* capname)>& lookup);

class KeyDecoder {
 public:
  // The terminal's own sequences come first; xterm, VT220, rxvt and Linux console forms are
  // understood without them.
  explicit KeyDecoder(std::vector<KeySequence> terminal = {});

  // Takes bytes from the terminal; the keys they complete are appended to out.
  void Feed(std::string_view bytes, std::vector<Keystroke>& out);
  // True while the start of a sequence is held; after the escape delay call Flush.
  bool Pending() const { return !held_.empty(); }
  // Takes what is held as typed: a lone ESC is the Esc key, ESC and a character an Alt key,
  // an unfinished sequence is dropped.
  void Flush(std::vector<Keystroke>& out);

 private:
  // Decodes the front of held_: how many bytes it took, 0 when it needs more.
  std::size_t DecodeOne(bool final, std::vector<Keystroke>& out);
  // A sequence starting with ESC, one family at a time:
  std::size_t DecodeEscape(bool final, std::vector<Keystroke>& out);
  // the terminal's own key sequences (nullopt when none matches),
  std::optional<std::size_t> DecodeTerminalSequence(bool final, std::vector<Keystroke>& out) const;
  // ESC [ (CSI) and ESC O (SS3),
  static std::size_t DecodeControlSequence(std::string_view s, bool final,
                                           std::vector<Keystroke>& out);
  // ESC and a character: Alt with that key.
  static std::size_t DecodeAltKey(std::string_view s, bool final, std::vector<Keystroke>& out);

  std::vector<KeySequence> terminal_;
  std::string held_;
};

// Decoded keys on their way into the keyboard buffer behind a sink, one at a time, each with
// the Shift, Ctrl and Alt bits it was typed with.
class KeystrokeQueue {
 public:
  // Enough for a pasted screenful.
  static constexpr std::size_t kCapacity = 4096;

  // Until a sink is connected, keys wait in the queue.
  explicit KeystrokeQueue(wire::KeystrokeSink* sink = nullptr) : sink_(sink) {}
  void Connect(wire::KeystrokeSink* sink) { sink_ = sink; }

  // A key beyond the capacity is lost, as a full PC keyboard buffer loses it.
  void Push(Keystroke k);
  // Moves the next key into the sink's buffer once it has been empty since an earlier
  // event-loop pass; true when it stored one. With nothing waiting anywhere, the flags fall back
  // to no key held.
  bool Deliver(std::uint64_t pass);
  // A key waits for a pass that finds the buffer empty: the loop should not sleep before it.
  bool WantsAnotherPass() const;
  bool Empty() const { return keys_.empty(); }
  void Clear() { keys_.clear(); }

 private:
  static constexpr std::uint64_t kNotEmpty = ~std::uint64_t{0};
  wire::KeystrokeSink* sink_;
  std::deque<Keystroke> keys_;
  std::uint64_t empty_since_ = 0;
};

}  // namespace torvex::host
