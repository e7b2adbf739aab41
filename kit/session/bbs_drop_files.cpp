// SPDX-License-Identifier: MIT
#include "kit/session/bbs_drop_files.h"

#include <algorithm>

#include "kit/session/caller_options.h"
#include "kit/session/door32_sys.h"
#include "kit/session/door_sys.h"
#include "kit/session/drop_files.h"
#include "kit/session/dorinfo_def.h"
#include "kit/session/exit_handler.h"
#include "kit/session/session.h"
#include "platform/dos/datetime.h"
#include "platform/dos/names.h"
#include "platform/dos/program_args.h"
#include "platform/dos/whole_file.h"

namespace torvex {
namespace {

// The port a socket or serial handle of a DOOR32.SYS is wired to.
constexpr std::uint8_t kHandlePort = 1;

// The host line of a DOOR32.SYS handle, unless the sysop set the port's line himself.
void WireHandle(const DropInfo& d) {
  const std::string name = "TORVEX_COM" + std::to_string(kHandlePort);
  if (!dos::GetEnv(name).empty()) return;
  const int h = *d.handle;
  // Mystic on Unix writes handle 1: the caller is the door's standard input and output.
  const bool stdio = h == 0 || h == 1;
  std::string line = stdio ? "stdio" : "fd:" + std::to_string(h);
  const bool socket = stdio ? dos::HandleIsSocket(0) && dos::HandleIsSocket(1) : dos::HandleIsSocket(h);
  // Telnet is spoken on sockets only; a pipe or pty from the BBS carries the bytes as they are.
  if (d.line == DropInfo::Line::kSocket && Options.telnet && socket) line += ",telnet";
  dos::SetEnv(name, line);
}

}  // namespace

void DropFileUnreadableExit(std::string_view path, std::string_view reason) {
  FatalError(kDropFileUnreadable,
             "TORVeX: cannot use the drop file " + std::string(path) + ": " + std::string(reason));
}

void ApplyDropInfo(const DropInfo& d) {
  DropFileRecord& r = Session.DropRecord;
  r.SetUserName(d.user_name);
  if (d.location) r.SetLocation(*d.location);
  if (d.phone) r.SetPhoneNumber(*d.phone);
  if (d.security) r.SetSecurityLevel(*d.security);
  if (d.calls) r.SetCallCount(*d.calls);
  if (d.screen_lines) r.SetScreenLines(*d.screen_lines);
  if (d.last_call_date) r.SetLastCallDate(*d.last_call_date);
  if (d.last_call_time) r.SetLastCallTime(*d.last_call_time);
  if (d.birth_date) r.SetBirthDate(*d.birth_date);
  if (d.baud) {
    r.SetBaudRate(*d.baud);
    r.SetLockedRate(*d.baud);
  }
  if (d.minutes_left) r.SetTimeLeft(*d.minutes_left);
  r.SetAnsiFlag(d.ansi.value_or(false));
  const bool local = d.line == DropInfo::Line::kLocal;
  r.SetLocalLogin(local);
  if (!local) {
    if (d.handle) {
      // A serial handle of a DOS-era BBS is a COM port number; any other handle is a descriptor
      // the BBS keeps open in the door.
      bool com_number = d.line == DropInfo::Line::kSerial && *d.handle >= 1 && *d.handle <= 8 &&
                        !(*d.handle >= 3 && dos::HandleIsOpen(*d.handle));
      if (com_number) {
        r.SetPortNumber(static_cast<std::uint8_t>(*d.handle));
      } else {
        r.SetPortNumber(kHandlePort);
        WireHandle(d);
      }
    } else if (d.com_port) {
      r.SetPortNumber(static_cast<std::uint8_t>(*d.com_port));
    }
  }
  if (d.node && !Options.node_given) Session.FileNode = static_cast<std::uint8_t>(*d.node);
  r.SetNodeNumber(Session.FileNode);
  if (d.bbs_name) Session.BbsConfig.SetBbsName(*d.bbs_name);
  if (d.sysop_name) Session.BbsConfig.SetSysopName(*d.sysop_name);

  Session.AnsiColour = r.AnsiFlag();
  Session.LocalMode = local;
  Session.TimeLimit = d.minutes_left.value_or(0);
  Session.TimeCheck = d.minutes_left.has_value();
  dos::DosTime now = dos::GetTime();
  Session.SessionStart = {now.hour, now.minute, now.second, now.hundredths};
  Session.DropFileLoaded = true;
}

bool DropWriteBackPath(std::string& path) {
  if (Options.drop_path.empty()) {
    path = DropFilePath();
    return true;
  }
  path = Options.drop_path;
  return Options.drop_kind == DropKind::kNative;
}

DropKind LoadNamedDropFile() {
  const std::string& path = Options.drop_path;
  std::string found = dos::FindNameCase(path);
  std::string text, reason;
  if (!dos::ReadWholeFile(found, text, reason)) DropFileUnreadableExit(path, reason);
  DropKind kind = DropKindOf(found, text);
  DropParse parse;
  switch (kind) {
    case DropKind::kNative:
      if (text.size() < DropFileRecord::kSize)
        DropFileUnreadableExit(path, "shorter than a PCEDOOR record (" + std::to_string(text.size()) +
                                         " of " + std::to_string(DropFileRecord::kSize) + " bytes)");
      std::copy_n(text.begin(), DropFileRecord::kSize, Session.DropRecord.bytes().begin());
      TakeDropRecord();
      return kind;
    case DropKind::kDoor32Sys:
      parse = ParseDoor32Sys(text);
      break;
    case DropKind::kDoorSys:
      parse = ParseDoorSys(text);
      break;
    case DropKind::kDorinfoDef:
      parse = ParseDorinfoDef(text);
      if (parse.info && !parse.info->node) parse.info->node = DorinfoNode(found);
      break;
    case DropKind::kUnknown:
      DropFileUnreadableExit(path, "not a DOOR32.SYS, DOOR.SYS, DORINFO<n>.DEF or PCEDOOR file");
  }
  if (!parse.info) DropFileUnreadableExit(path, std::string(DropKindName(kind)) + " " + parse.error);
  ApplyDropInfo(*parse.info);
  return kind;
}

}  // namespace torvex
