// SPDX-License-Identifier: MIT
// Arbitrary caller bytes through the telnet framing. Checks that the result never depends on
// how the bytes were split into reads, that replies are whole negotiation commands, that the
// data never grows beyond the input, and that framed output decodes back to itself.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/host/telnet.h"

using torvex::host::TelnetFraming;
namespace telnet = torvex::host::telnet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* raw, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the chunk sizes of the split run.
  std::uint8_t split_seed = raw[0];
  std::span<const std::uint8_t> in(raw + 1, size - 1);

  TelnetFraming whole;
  std::vector<std::uint8_t> offer, data_whole, replies_whole;
  whole.Start(offer);
  whole.Decode(in, data_whole, replies_whole);

  TelnetFraming split;
  std::vector<std::uint8_t> data_split, replies_split;
  offer.clear();
  split.Start(offer);
  std::size_t pos = 0, step = 0;
  while (pos < in.size()) {
    std::size_t n = 1 + ((split_seed >> (step++ % 8)) & 7);
    n = std::min(n, in.size() - pos);
    split.Decode(in.subspan(pos, n), data_split, replies_split);
    pos += n;
  }
  if (data_whole != data_split || replies_whole != replies_split) std::abort();
  if (data_whole.size() > in.size()) std::abort();

  // Replies are IAC, a verb, an option; at most one per negotiation command received.
  if (replies_whole.size() % 3 != 0) std::abort();
  for (std::size_t i = 0; i < replies_whole.size(); i += 3) {
    std::uint8_t verb = replies_whole[i + 1];
    if (replies_whole[i] != telnet::kIac || verb < telnet::kWill) std::abort();
  }
  if (replies_whole.size() / 3 > in.size() / 3) std::abort();

  // What the door sends arrives as it was sent.
  std::vector<std::uint8_t> wire, back, replies;
  TelnetFraming::Encode(in, wire);
  TelnetFraming receiver;
  receiver.Decode(wire, back, replies);
  std::vector<std::uint8_t> expected;
  bool after_cr = false;
  for (std::uint8_t b : in) {  // CR NUL is the one sequence framing folds
    if (!(after_cr && b == 0)) expected.push_back(b);
    after_cr = b == '\r';
  }
  if (back != expected || !replies.empty()) std::abort();
  return 0;
}
