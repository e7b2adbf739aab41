// SPDX-License-Identifier: MIT
// Arbitrary bytes from a viewer (or a node) through the attach messages: the reader cuts the
// same messages however the bytes are split, never holds more than one message's worth, and
// every message a decoder accepts encodes back to as many bytes, which decode and encode to
// themselves (flags read any non-zero byte as set and are written back as 1).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/attach_protocol.h"

namespace attach = torvex::host::attach;

namespace {

// The message as it came: length, type, body.
std::string Framed(const attach::Message& m) {
  std::string out(4, '\0');
  const auto n = static_cast<std::uint32_t>(m.body.size() + 1);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  out += static_cast<char>(m.type);
  return out + m.body;
}

// The message encoded again from what its decoder made of it; empty when it was refused.
std::string Reencoded(const attach::Message& m) {
  std::string again;
  switch (m.type) {
    case attach::Type::kHello:
      if (auto h = attach::DecodeHello(m.body)) again = attach::EncodeHello(*h);
      break;
    case attach::Type::kKey:
      if (auto k = attach::DecodeKey(m.body)) again = attach::EncodeKey(*k);
      break;
    case attach::Type::kWho:
      if (auto w = attach::DecodeWho(m.body)) again = attach::EncodeWho(*w);
      break;
    case attach::Type::kScreen: {
      torvex::wire::ScreenCells s;
      if (attach::DecodeScreen(m.body, s)) again = attach::EncodeScreen(s);
      break;
    }
    case attach::Type::kNotice:
      if (auto t = attach::DecodeNotice(m.body)) again = attach::EncodeNotice(*t);
      break;
    case attach::Type::kTypist:
      if (auto t = attach::DecodeTypist(m.body)) again = attach::EncodeTypist(*t);
      break;
    case attach::Type::kEnd:
      if (auto e = attach::DecodeEnd(m.body)) again = attach::EncodeEnd(*e);
      break;
    default:
      break;
  }
  return again;
}

void CheckRoundTrip(const attach::Message& m) {
  const std::string again = Reencoded(m);
  if (again.empty()) return;
  if (again.size() != Framed(m).size()) std::abort();
  attach::MessageReader r;
  r.Feed(again);
  auto back = r.Next();
  if (!back || Reencoded(*back) != again) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* raw, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t split_seed = raw[0];
  const std::string_view in(reinterpret_cast<const char*>(raw + 1), size - 1);

  attach::MessageReader whole;
  whole.Feed(in);
  std::vector<attach::Message> got_whole;
  while (auto m = whole.Next()) got_whole.push_back(*m);

  attach::MessageReader split;
  std::vector<attach::Message> got_split;
  std::size_t pos = 0, step = 0;
  while (pos < in.size()) {
    std::size_t n = std::min<std::size_t>(1 + ((split_seed >> (step++ % 8)) & 7), in.size() - pos);
    split.Feed(in.substr(pos, n));
    pos += n;
    while (auto m = split.Next()) got_split.push_back(*m);
    if (!split.Broken() && split.Held() > 4 + attach::kMaxMessage + 8) std::abort();
  }
  if (got_whole.size() != got_split.size() || whole.Broken() != split.Broken()) std::abort();
  for (std::size_t i = 0; i < got_whole.size(); ++i) {
    if (got_whole[i].type != got_split[i].type || got_whole[i].body != got_split[i].body)
      std::abort();
    CheckRoundTrip(got_whole[i]);
  }
  return 0;
}
