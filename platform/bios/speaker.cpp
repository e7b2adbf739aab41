// SPDX-License-Identifier: MIT
#include "platform/bios/speaker.h"

namespace torvex::bios {

namespace {
std::function<void()> sink;
int bells = 0;
}  // namespace

void PlayTones(std::initializer_list<Tone> tones) {
  if (tones.size() == 0) return;
  ++bells;
  if (sink) sink();
}

void Beep() { PlayTones({{800, 250}}); }

void SetBellSink(std::function<void()> s) { sink = std::move(s); }
int BellCount() { return bells; }

}  // namespace torvex::bios
