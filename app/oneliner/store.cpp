// SPDX-License-Identifier: MIT
#include "app/oneliner/store.h"

#include "kit/session/data_file.h"

namespace torvex::oneliner {

OnelinerLines ParseStore(std::string_view bytes) {
  OnelinerLines lines;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < kLineCount && pos < bytes.size(); ++i) {
    std::size_t end = pos;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n' && bytes[end] != 0x1A)
      ++end;
    // The text up to a Ctrl-Z or the end of the bytes still counts as a line, so it is stored
    // before the loop stops.
    lines[i] = bytes.substr(pos, end - pos);
    if (end >= bytes.size() || bytes[end] == 0x1A) break;
    pos = end + 1;
    // CR LF is one line end: in "a\r\nb" the CR is at 1, so pos goes from 2 to 3. Otherwise the LF
    // would add an empty line.
    if (bytes[end] == '\r' && pos < bytes.size() && bytes[pos] == '\n') ++pos;
  }
  return lines;
}

// Text goes out unescaped, so ParseStore returns the same lines only if none holds CR, LF or
// Ctrl-Z.
std::string FormatStore(const OnelinerLines& lines) {
  std::string out;
  for (const auto& line : lines) {
    out.append(line.view());
    out.append("\r\n");
  }
  return out;
}

OnelinerLines PushLine(const OnelinerLines& old, std::string_view new_line) {
  OnelinerLines lines;
  for (std::size_t i = 1; i < kLineCount; ++i) lines[i - 1] = old[i];
  lines[kLineCount - 1] = new_line;
  return lines;
}

StoreStatus ReadStore(const std::string& path, OnelinerLines& lines, bool* opened) {
  std::string bytes;
  // On failure lines keeps what the caller had in it.
  if (std::uint16_t st = ReadDataFile(path, bytes, opened)) return static_cast<StoreStatus>(st);
  lines = ParseStore(bytes);
  return 0;
}

StoreStatus ReplaceStore(const std::string& path, const OnelinerLines& lines, bool* created) {
  return static_cast<StoreStatus>(ReplaceDataFile(path, FormatStore(lines), created));
}

StoreStatus AddToStore(const std::string& path, std::string_view new_line, OnelinerLines& lines) {
  return static_cast<StoreStatus>(UpdateDataFile(path, [&](std::string_view current) {
    // Set inside the callback, so lines and the bytes handed back for writing come from the same
    // push.
    lines = PushLine(ParseStore(current), new_line);
    return FormatStore(lines);
  }));
}

}  // namespace torvex::oneliner
