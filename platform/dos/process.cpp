// SPDX-License-Identifier: MIT
#include "platform/dos/process.h"

#include <exception>
#include <new>
#include <string_view>

namespace torvex::dos {

ExitProcedure ExitProc = nullptr;
std::uint16_t ExitCode = 0;
bool ErrorAddrSet = false;
ErrorLocation ErrorAddr;

namespace {
bool in_chain = false;
bool running = false;  // inside RunProgram's body, where an end can be asked for

std::uint32_t Fnv1a(std::string_view s, std::uint32_t h = 2166136261u) {
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}
}  // namespace

ErrorLocation LocationOf(const SourceLocation& where) {
  // Only the file's base name counts, so the pair does not depend on the build directory.
  std::string_view file = where.file_name();
  if (auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  std::uint32_t h = Fnv1a(file);
  ErrorLocation loc;
  loc.segment = static_cast<std::uint16_t>(h >> 16 ^ (h & 0xFFFF));
  loc.offset = static_cast<std::uint16_t>(where.line());
  return loc;
}

void Halt(std::uint16_t code) {
  ExitCode = code;
  ErrorAddrSet = false;
  throw ProgramEnd{};
}

void RunError(std::uint8_t code, SourceLocation where) {
  ExitCode = code;
  ErrorAddrSet = true;
  ErrorAddr = LocationOf(where);
  throw ProgramEnd{};
}

namespace {
// Faults of our own code that would stop a DOS program become its run-time errors.
void EndWithFault(std::uint8_t code) {
  ExitCode = code;
  ErrorAddrSet = true;
  ErrorAddr = LocationOf(SourceLocation::current());
}

template <typename F>
void Guarded(F&& f) {
  try {
    f();
  } catch (const ProgramEnd&) {
  } catch (const std::bad_alloc&) {
    EndWithFault(203);
  } catch (...) {
    EndWithFault(255);
  }
}
}  // namespace

int RunProgram(void (*body)()) {
  Guarded([&] {
    running = true;
    body();
    Halt(ExitCode);
  });
  running = false;
  in_chain = true;
  while (ExitProc != nullptr) {
    ExitProcedure p = ExitProc;
    ExitProc = nullptr;
    Guarded(p);
  }
  in_chain = false;
  return ExitCode & 0xFF;
}

bool InExitChain() {
  return in_chain;
}

bool ProgramRunning() {
  return running;
}

void ResetRuntime() {
  ExitProc = nullptr;
  ExitCode = 0;
  ErrorAddrSet = false;
  ErrorAddr = {};
  in_chain = false;
}

}  // namespace torvex::dos
