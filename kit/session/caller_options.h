// SPDX-License-Identifier: MIT
// What the long switches tell the door about a BBS other than PC-Express and its caller:
// --drop=PATH, --charset=utf-8|cp437, --no-telnet.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kit/output/caller_charset.h"
#include "kit/session/drop_info.h"

namespace torvex {

struct CallerOptions {
  // The drop file named by --drop=PATH; empty: the native file of the node in HomeDir.
  std::string drop_path;
  // --charset; nothing: the drop file's format or the probe decides.
  std::optional<Charset> charset;
  // A socket handed over in a DOOR32.SYS carries telnet unless --no-telnet says the BBS strips it.
  bool telnet = true;
  // The kind of the named drop file once it is read.
  std::optional<DropKind> drop_kind;
  // Why the native drop and configuration files gave a local session, for one line on standard
  // error; empty when they were read.
  std::string local_reason;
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
