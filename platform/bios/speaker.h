// SPDX-License-Identifier: MIT
// The PC speaker. A tone sequence never holds up the program: the host turns it into the
// terminal's bell (or nothing, without a terminal).
#pragma once

#include <functional>
#include <initializer_list>
#include <span>
#include <vector>

namespace torvex::bios {

struct Tone {
  int hz;
  int ms;
  bool operator==(const Tone&) const = default;
};

// Plays a sequence of tones ending in silence.
void PlayTones(std::initializer_list<Tone> tones);
void PlayTones(std::span<const Tone> tones);
// The video BIOS's beep (BEL written through the BIOS).
void Beep();

// Where the sound goes; the door frame puts the host terminal's bell here.
void SetBellSink(std::function<void()> sink);
// How many tone sequences were played, and the last one (tests).
int BellCount();
const std::vector<Tone>& LastTones();

}  // namespace torvex::bios
