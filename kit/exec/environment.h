// SPDX-License-Identifier: MIT
// The door's private copy of the environment: what child programs receive once the door has
// changed it (the shell's PROMPT), and the kit's environment reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torvex {

// The value of the variable, empty when it is not set. With the copy made, the copy answers
// (names match without regard to case); before, the door's own environment does, an exact name
// first and then the name in capitals. Values are not cut: PATH is often longer than 255.
std::string GetEnvVar(std::string_view name);
// NAME=value with a non-empty value: the name in capitals replaces a variable of that name in
// the copy or is added to it; the copy is made first when there is none. Out of memory changes
// nothing (or leaves the replaced entry empty).
void SetEnvVar(std::string_view assignment);
bool EnvCopyPresent();

enum class ChildEnvironment {
  kInherit,   // no copy, or nothing in it: the child gets the door's own environment
  kBuilt,     // block holds every non-empty entry in table order
  kNoMemory,  // the block could not be allocated
};
ChildEnvironment BuildChildEnvironment(std::vector<std::string>& block);

// The heap the copy lives on: at most limit bytes more (-1: no limit), as the door's small heap
// would allow; in use counts the table (4 bytes an entry) and each string with its length byte.
void SetExecHeapLimit(std::int64_t limit);
std::int64_t ExecHeapInUse();
// Charges and releases bytes of that heap; false when the request cannot be met.
bool ExecHeapTake(std::size_t bytes);
void ExecHeapGive(std::size_t bytes);

// No copy, an empty heap without a limit (module start-up, tests).
void ResetEnvironmentCopy();

}  // namespace torvex
