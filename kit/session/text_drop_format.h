// SPDX-License-Identifier: MIT
// The text drop files of other BBSes behind the drop-file seam: DOOR32.SYS, DOOR.SYS and
// DORINFO<n>.DEF. Each is found as the file --drop=PATH names (its kind told by name, else by
// content) or, without --drop, by its name in HomeDir (in any case); it is read by the pure
// reader of its format and mapped onto the session record. Its BBS keeps its own record, so
// nothing is written back. A drop file that was named or found and cannot be used ends the door
// with a message and exit code 97; it is never taken for a local session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/session/drop_format.h"
#include "kit/session/drop_info.h"

namespace torvex {

// The exit code of a drop file that cannot be used (missing, unreadable, of no known format).
constexpr std::uint8_t kDropFileUnreadable = 97;

// The message, on the local screen and standard error, and the end with kDropFileUnreadable.
[[noreturn]] void DropFileUnreadableExit(std::string_view path, std::string_view reason);

// The kind of the file --drop names, reading it on the first call; ends the door when it cannot
// be read or is of no known kind. Only with Options.drop_path set.
DropKind NamedDropKind();
const std::string& NamedDropText();

// The DOOR32.SYS the door is about to read (the one --drop names, else the one in the BBS home)
// puts the caller on the door's standard input and output, and neither -L nor the sysop's own
// line for the port says otherwise. Known from the command line and the file alone, before
// start-up, so that the sysop's terminal is never started on the caller's line.
bool DropFileHandsOverStdio();

// The fields of a text drop file onto Session: the caller, the time, the line. What the format
// lacks keeps the record's default; the session is remote unless the file says local.
void ApplyDropInfo(const DropInfo& info);

class TextDropFormat : public DropFileFormat {
 public:
  using Reader = DropParse (*)(std::string_view text);
  TextDropFormat(DropKind kind, Reader read) : kind_(kind), read_(read) {}

  std::string_view Name() const override { return DropKindName(kind_); }
  bool Present() const override;
  void Load() const override;
  bool AllowsRemote() const override;
  std::uint16_t WriteBack() const override { return 0; }

 protected:
  // The file's name in HomeDir for Session's node: by default the format's own name, which is
  // the same for every node.
  virtual std::string NameInHome() const { return std::string(Name()); }
  // What the reader cannot know from the text alone (DORINFO's node is in its name).
  virtual void Complete(DropInfo&, std::string_view /*path*/) const {}

 private:
  // The file this format reads: the named one, or the one found in HomeDir.
  std::string Path() const;

  DropKind kind_;
  Reader read_;
};

}  // namespace torvex
