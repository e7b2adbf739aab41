// SPDX-License-Identifier: MIT
// A BBS's drop-file format: one object that knows where its files are for the node, how they
// load into the session record, whether they let the session run for a remote caller, and what
// goes back to the BBS at the end. Adding a format: see kit/session/README.md.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace torvex {

class DropFileFormat {
 public:
  virtual ~DropFileFormat() = default;
  virtual std::string_view Name() const = 0;
  // The format's file is there for Session's node in HomeDir.
  virtual bool Present() const = 0;
  // Reads what there is into Session (the caller's record, the switches it implies,
  // DropFileLoaded, ConfigLoaded). A file that cannot be read leaves its part at its defaults;
  // no result, no message.
  virtual void Load() const = 0;
  // What was loaded lets the session run for a remote caller; otherwise it runs local.
  virtual bool AllowsRemote() const = 0;
  // At the end, writes back what its BBS reads from the session, every file even after one
  // failed. 0, or the run-time code of the first write that failed. A format may write nothing.
  virtual std::uint16_t WriteBack() const = 0;
  // Whether the format's BBS says its callers' terminals speak UTF-8 (true) or CP437 (false);
  // nothing: the caller's terminal is asked at connect.
  virtual std::optional<bool> CallerUtf8() const { return std::nullopt; }
};

// The formats in the order start-up looks for their files (drop_formats.cpp).
std::span<const DropFileFormat* const> DropFileFormats();

// Loads the first format whose file is there into Session and notes it in Session.Format; with
// none there, the native format (which then finds nothing to load).
void LoadSessionFiles();

// The native format: PCEDOOR.DA<node> and EXPRESS.CF<node> (native_format.cpp).
const DropFileFormat& NativeDropFormat();
// The text drop files of other BBSes (text_drop_format.h): DOOR32.SYS (door32_format.cpp),
// DOOR.SYS (door_sys_format.cpp), DORINFO<n>.DEF (dorinfo_format.cpp).
const DropFileFormat& Door32DropFormat();
const DropFileFormat& DoorSysDropFormat();
const DropFileFormat& DorinfoDropFormat();

}  // namespace torvex
