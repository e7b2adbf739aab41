// SPDX-License-Identifier: MIT
// The PC speaker. A tone sequence never holds up the program: the host turns it into the
// terminal's bell (or nothing, without a terminal).
#pragma once

#include <functional>
#include <initializer_list>

namespace torvex::bios {

struct Tone {
  int hz;
  int ms;
};

// Plays a sequence of tones ending in silence.
void PlayTones(std::initializer_list<Tone> tones);
// The video BIOS's beep (BEL written through the BIOS).
void Beep();

// Where the sound goes; the host terminal installs its bell here.
void SetBellSink(std::function<void()> sink);
// How many tone sequences were played (tests).
int BellCount();

}  // namespace torvex::bios
