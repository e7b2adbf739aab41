// SPDX-License-Identifier: MIT
// What the long switches tell the door about a BBS other than PC-Express and its caller:
// --drop=PATH, --charset=utf-8|cp437, --no-telnet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/session/drop_info.h"

namespace torvex {

// The caller's character set: the door and its files speak CP437; a modern terminal UTF-8.
enum class Charset : std::uint8_t { kCp437, kUtf8 };
// "utf-8", "utf8", "cp437" and "ibm437" in any case; nothing for another name.
std::optional<Charset> CharsetNamed(std::string_view name);

struct CallerOptions {
  // The drop file named by --drop=PATH; empty: the native file of the node in HomeDir.
  std::string drop_path;
  // --charset; nothing: the drop file's format or the probe decides.
  std::optional<Charset> charset;
  // A socket handed over in a DOOR32.SYS carries telnet unless --no-telnet says the BBS strips it.
  bool telnet = true;
  // Why the native drop and configuration files gave a local session, for one line on standard
  // error; empty when they were read.
  std::string local_reason;
  // The named drop file's text and kind, read once when a format first asks.
  bool drop_read = false;
  std::string drop_text;
  DropKind drop_kind = DropKind::kUnknown;
  // -N was given: it wins over the node a drop file names.
  bool node_given = false;
};

extern CallerOptions Options;
void ResetCallerOptions();

// Reads one argument that begins with "--"; false when it is a long switch this kit knows but
// its value is wrong (the argument is then a command-line error). Unknown long switches are
// accepted and ignored, as unknown letters are.
bool ReadLongSwitch(std::string_view arg);

}  // namespace torvex
