// SPDX-License-Identifier: MIT
#include "kit/exec/environment.h"

#include <optional>

#include "platform/dos/exec.h"

namespace torvex {
namespace {

// Keeps a private table of environment strings, copied from the process's own environment on the
// first SetEnvVar, and counts its size against an optional limit. GetEnvVar reads the process
// environment until that table exists and only the table afterwards. BuildChildEnvironment turns
// the table into a block for a child, or says that the child inherits. The containers own the real
// memory; ExecHeapTake and ExecHeapGive only count, so a string must be released with the size it
// was charged.
constexpr std::size_t kTableEntryBytes = 4;  // a far pointer

std::int64_t heap_limit = -1;
std::int64_t heap_in_use = 0;

// An entry whose allocation failed holds no string.
struct EnvCopyTable {
  bool present = false;
  std::vector<std::optional<std::string>> entries;
};
EnvCopyTable env_copy;

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::size_t StringBytes(const std::string& s) {
  return s.size() + 1;
}

bool NameMatches(const std::string& entry, std::string_view name) {
  // Requiring "=" right after the name stops PATH from matching "PATHEXT=...", and the size test
  // keeps that index inside the entry.
  if (entry.size() <= name.size() || entry[name.size()] != '=') return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (Upper(entry[i]) != Upper(name[i])) return false;
  return true;
}

std::optional<std::string> StoredString(std::string_view s) {
  std::string copy(s);
  if (!ExecHeapTake(StringBytes(copy))) return std::nullopt;
  return copy;
}

void MakeCopy() {
  std::vector<std::string> strings = dos::EnvironmentStrings();
  // The slots are charged before any string. Failure here leaves present false, so the next
  // SetEnvVar tries the copy again.
  if (!ExecHeapTake(strings.size() * kTableEntryBytes)) return;
  env_copy.present = true;
  env_copy.entries.clear();
  for (const std::string& s : strings) env_copy.entries.push_back(StoredString(s));
}

std::string LookUpOwnEnvironment(std::string_view name, bool upper) {
  std::string key;
  for (char c : name) key += upper ? Upper(c) : c;
  key += '=';
  for (const std::string& s : dos::EnvironmentStrings())
    if (s.compare(0, key.size(), key) == 0) return s.substr(key.size());
  return {};
}

}  // namespace

std::string GetEnvVar(std::string_view name) {
  if (env_copy.present) {
    for (const auto& e : env_copy.entries)
      if (e && NameMatches(*e, name)) return e->substr(name.size() + 1);
    return {};
  }
  // Host names are case-sensitive: the name as written first.
  std::string exact = LookUpOwnEnvironment(name, false);
  // A variable set to nothing looks the same as an unset one here, so the capitals are tried for
  // it too.
  if (!exact.empty()) return exact;
  return LookUpOwnEnvironment(name, true);
}

void SetEnvVar(std::string_view assignment) {
  if (!env_copy.present) MakeCopy();
  if (!env_copy.present) return;
  std::size_t eq = assignment.find('=');
  if (eq == std::string_view::npos) return;
  std::string stored(assignment);
  for (std::size_t i = 0; i <= eq; ++i) stored[i] = Upper(stored[i]);
  std::string_view name = std::string_view(stored).substr(0, eq);
  for (auto& e : env_copy.entries) {
    if (e && NameMatches(*e, name)) {
      // The old string is released first so that its bytes can pay for the new one. If they do not
      // suffice, the slot stays but no longer matches any name.
      ExecHeapGive(StringBytes(*e));
      e = StoredString(stored);
      return;
    }
  }
  // The table grows by one: the larger one is allocated before the old one is released.
  std::size_t old_table = env_copy.entries.size() * kTableEntryBytes;
  // With 10 slots, 44 bytes must fit while the old 40 are still charged, though the net growth is
  // 4.
  if (!ExecHeapTake(old_table + kTableEntryBytes)) return;
  ExecHeapGive(old_table);
  env_copy.entries.push_back(StoredString(stored));
}

bool EnvCopyPresent() {
  return env_copy.present;
}

ChildEnvironment BuildChildEnvironment(std::vector<std::string>& block) {
  block.clear();
  if (!env_copy.present) return ChildEnvironment::kInherit;
  std::size_t bytes = 1;  // the closing zero
  for (const auto& e : env_copy.entries)
    if (e && !e->empty()) bytes += StringBytes(*e);
  // Only the closing zero was counted, so there is nothing to pass on.
  if (bytes == 1) return ChildEnvironment::kInherit;
  if (!ExecHeapTake(bytes)) return ChildEnvironment::kNoMemory;
  // The host copies the block into the child as it starts, so it only has to fit.
  ExecHeapGive(bytes);
  for (const auto& e : env_copy.entries)
    if (e && !e->empty()) block.push_back(*e);
  return ChildEnvironment::kBuilt;
}

void SetExecHeapLimit(std::int64_t limit) {
  // Stored as a ceiling on the total: with 100 bytes in use, a limit of 50 gives 150.
  heap_limit = limit < 0 ? -1 : heap_in_use + limit;
}

std::int64_t ExecHeapInUse() {
  return heap_in_use;
}

bool ExecHeapTake(std::size_t bytes) {
  auto n = static_cast<std::int64_t>(bytes);
  if (heap_limit >= 0 && heap_in_use + n > heap_limit) return false;
  heap_in_use += n;
  return true;
}

void ExecHeapGive(std::size_t bytes) {
  heap_in_use -= static_cast<std::int64_t>(bytes);
}

void ResetEnvironmentCopy() {
  env_copy = EnvCopyTable{};
  heap_in_use = 0;
  heap_limit = -1;
}

}  // namespace torvex
