// SPDX-License-Identifier: MIT
#include "platform/bios/speaker.h"

namespace torvex::bios {

namespace {
// Sound is recorded and announced: PlayTones counts the sequence, copies it, then calls the sink,
// which gets no arguments and finds the tones in LastTones().
std::function<void()> sink;
int bells = 0;
std::vector<Tone> last;
}  // namespace

void PlayTones(std::initializer_list<Tone> tones) {
  PlayTones(std::span<const Tone>(tones.begin(), tones.size()));
}

void PlayTones(std::span<const Tone> tones) {
  // An empty sequence leaves the count and last tones alone.
  if (tones.empty()) return;
  ++bells;
  last.assign(tones.begin(), tones.end());
  if (sink) sink();
}

void Beep() {
  PlayTones({{800, 250}});
}

void SetBellSink(std::function<void()> s) {
  sink = std::move(s);
}
int BellCount() {
  return bells;
}
const std::vector<Tone>& LastTones() {
  return last;
}

}  // namespace torvex::bios
