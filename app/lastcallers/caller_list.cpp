// SPDX-License-Identifier: MIT
#include "app/lastcallers/caller_list.h"

#include <charconv>

#include "kit/session/data_file.h"

namespace torvex::lastcallers {
namespace {

// A line with n tabs gives n + 1 fields, so "a<TAB><TAB>b" gives "a", "" and "b", and an empty
// line gives one empty field. The views point into line's bytes and must not outlive them.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

CallEntry ParseEntry(std::string_view line) {
  std::vector<std::string_view> f = SplitFields(line);
  // Short lines gain empty fields and extra ones are dropped, so f[0] to f[4] exist.
  f.resize(5);
  CallEntry e;
  e.date = f[0];
  e.time = f[1];
  // Text that doesn't start with a number leaves node at 0; "12x" gives 12.
  std::from_chars(f[2].data(), f[2].data() + f[2].size(), e.node);
  e.name = f[3];
  e.location = f[4];
  return e;
}

void AppendField(std::string& out, std::string_view field) {
  // A tab left in the name would make ParseEntry read its tail as the location.
  for (char c : field) out.push_back(c == '\t' || c == '\r' || c == '\n' ? ' ' : c);
}

}  // namespace

CallList ParseList(std::string_view bytes) {
  if (std::size_t eof = bytes.find('\x1A'); eof != std::string_view::npos)
    bytes = bytes.substr(0, eof);
  CallList list;
  while (!bytes.empty() && list.size() < kListLength) {
    std::size_t end = bytes.find_first_of("\r\n");
    std::string_view line = bytes.substr(0, end);
    // CR LF leaves an empty piece between its two bytes; skipped here, it doesn't count towards
    // the ten.
    if (!line.empty()) list.push_back(ParseEntry(line));
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return list;
}

std::string FormatList(const CallList& list) {
  std::string out;
  for (const CallEntry& e : list) {
    AppendField(out, e.date);
    out += '\t';
    AppendField(out, e.time);
    out += '\t';
    out += std::to_string(e.node);
    out += '\t';
    AppendField(out, e.name);
    out += '\t';
    AppendField(out, e.location);
    out += "\r\n";
  }
  return out;
}

CallList PushCall(const CallList& old, const CallEntry& entry) {
  CallList list{entry};
  // entry already fills one place, so from a full list of ten the oldest drops off.
  for (std::size_t i = 0; i < old.size() && list.size() < kListLength; ++i) list.push_back(old[i]);
  return list;
}

ListStatus ReadList(const std::string& path, CallList& list, bool* opened) {
  std::string bytes;
  // On failure list keeps what it held.
  if (std::uint16_t st = ReadDataFile(path, bytes, opened)) return st;
  list = ParseList(bytes);
  return 0;
}

ListStatus AddCall(const std::string& path, const CallEntry& entry, CallList& list) {
  return UpdateDataFile(path, [&](std::string_view current) {
    // Built from the bytes read under the lock, not from what list held before.
    list = PushCall(ParseList(current), entry);
    return FormatList(list);
  });
}

}  // namespace torvex::lastcallers
