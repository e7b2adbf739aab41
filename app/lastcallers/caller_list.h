// SPDX-License-Identifier: MIT
// The list of the door's last callers: a DOS text file of at most 10 lines (CR LF), the newest
// first, one caller a line as "date<TAB>time<TAB>node<TAB>name<TAB>location". It is one of the
// kit's shared data files (kit/session/data_file.h): every node of the BBS adds its caller under
// an exclusive lock and replaces the file whole, so nodes adding at the same moment all keep
// their callers and a crash never leaves the file torn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torvex::lastcallers {

constexpr std::size_t kListLength = 10;

struct CallEntry {
  std::string date;  // "2026-12-22"
  std::string time;  // "10:20"
  int node = 0;
  std::string name;
  std::string location;

  bool operator==(const CallEntry&) const = default;
};

using CallList = std::vector<CallEntry>;

// The entries of a file's bytes, newest first, at most 10. A line with fewer fields leaves the
// rest empty; empty lines are skipped; CR LF, LF or CR end a line and Ctrl-Z ends the file.
CallList ParseList(std::string_view bytes);
// The bytes of a file: each entry a line ended by CR LF. Tabs and line ends inside a field
// become blanks, so a field never breaks the line apart.
std::string FormatList(const CallList& list);
// entry, then the first 9 entries of old.
CallList PushCall(const CallList& old, const CallEntry& entry);

// 0 or the DOS/run-time code of the failure, as the kit's data files give it.
using ListStatus = std::uint16_t;

// Reads the list. 2 when the file does not exist; opened tells whether it could be opened at
// all (a file that opens and then fails to read must be reported, never replaced).
ListStatus ReadList(const std::string& path, CallList& list, bool* opened = nullptr);
// Takes the file under an exclusive lock (created when missing), reads it afresh, puts entry in
// front and replaces it. list receives what was written.
ListStatus AddCall(const std::string& path, const CallEntry& entry, CallList& list);

}  // namespace torvex::lastcallers
