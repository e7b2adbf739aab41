// SPDX-License-Identifier: MIT
#include "platform/host/cp437.h"

namespace torvex::host {

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  // Unsigned, so bytes from 0x80 up don't become negative indexes.
  for (unsigned char b : bytes) AppendUtf8(out, kCp437Glyphs[b]);
  return out;
}

std::string Cp437StreamToUtf8(std::string_view bytes, std::string_view controls) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char c : bytes) {
    // Empty controls match nothing, so even ESC and LF become glyphs.
    if (controls.find(c) != std::string_view::npos)
      out.push_back(c);
    else
      AppendUtf8(out, kCp437Glyphs[static_cast<unsigned char>(c)]);
  }
  return out;
}

std::string Cp437ToPlainText(std::string_view bytes) {
  std::string kept;
  kept.reserve(bytes.size());
  // Dropped before converting: neither is in the controls passed below, so both would come out as
  // glyphs. "a\r\n" leaves "a\n".
  for (char c : bytes)
    if (c != '\r' && c != '\a') kept.push_back(c);
  return Cp437StreamToUtf8(kept, "\t\n");
}

}  // namespace torvex::host
