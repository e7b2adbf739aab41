// SPDX-License-Identifier: MIT
#include "kit/session/text_drop_format.h"

#include "kit/session/caller_options.h"
#include "kit/session/command_line.h"
#include "kit/session/door32_sys.h"
#include "kit/session/session.h"
#include "platform/dos/crt.h"
#include "platform/dos/datetime.h"
#include "platform/dos/files.h"
#include "platform/dos/names.h"
#include "platform/dos/process.h"
#include "platform/dos/program_args.h"
#include "platform/dos/whole_file.h"

namespace torvex {
namespace {

// The port a socket or serial handle of a DOOR32.SYS is wired to.
constexpr std::uint8_t kHandlePort = 1;

std::string HandlePortVariable() {
  return "TORVEX_COM" + std::to_string(kHandlePort);
}

// A serial handle of a DOS-era BBS is a COM port number; any other handle is a descriptor the
// BBS keeps open in the door.
bool HandleIsComNumber(const DropInfo& d) {
  return d.line == DropInfo::Line::kSerial && *d.handle >= 1 && *d.handle <= 8 &&
         !(*d.handle >= 3 && dos::HandleIsOpen(*d.handle));
}

// Mystic on Unix writes handle 1, ENiGMA -1 (it hands over no socket): the caller is the door's
// standard input and output.
bool HandleIsStdio(int h) {
  return h == 0 || h == 1 || h == -1;
}

// The host line of a DOOR32.SYS handle, unless the sysop set the port's line himself.
void WireHandle(const DropInfo& d) {
  const std::string name = HandlePortVariable();
  if (!dos::GetEnv(name).empty()) return;
  const int h = *d.handle;
  const bool stdio = HandleIsStdio(h);
  std::string line = stdio ? "stdio" : "fd:" + std::to_string(h);
  const bool socket =
      stdio ? dos::HandleIsSocket(0) && dos::HandleIsSocket(1) : dos::HandleIsSocket(h);
  // Telnet is spoken on sockets only; a pipe or pty from the BBS carries the bytes as they are.
  if (d.line == DropInfo::Line::kSocket && Options.telnet && socket) line += ",telnet";
  dos::SetEnv(name, line);
}

// The named file's text, read from found (its name as the host has it).
std::string ReadOrExit(const std::string& path, const std::string& found) {
  std::string text, reason;
  if (!dos::ReadWholeFile(found, text, reason)) DropFileUnreadableExit(path, reason);
  return text;
}

}  // namespace

void DropFileUnreadableExit(std::string_view path, std::string_view reason) {
  // The door's standard output: the local screen, and standard error for the BBS's log.
  dos::WriteStandardOutput("\r\nTORVeX: cannot use the drop file " + std::string(path) + ": " +
                           std::string(reason) + "\r\n");
  dos::Halt(kDropFileUnreadable);
}

DropKind NamedDropKind() {
  if (!Options.drop_read) {
    const std::string found = dos::FindNameCase(Options.drop_path);
    Options.drop_text = ReadOrExit(Options.drop_path, found);
    Options.drop_read = true;
    Options.drop_kind = DropKindOf(found, Options.drop_text);
    if (Options.drop_kind == DropKind::kUnknown)
      DropFileUnreadableExit(Options.drop_path,
                             "not a DOOR32.SYS, DOOR.SYS, DORINFO<n>.DEF or PCEDOOR file");
  }
  return Options.drop_kind;
}

const std::string& NamedDropText() {
  NamedDropKind();
  return Options.drop_text;
}

void ApplyDropInfo(const DropInfo& d) {
  DropFileRecord& r = Session.Caller();
  r.SetUserName(d.user_name);
  if (d.location) r.SetLocation(*d.location);
  if (d.phone) r.SetPhoneNumber(*d.phone);
  if (d.security) r.SetSecurityLevel(*d.security);
  if (d.calls) r.SetCallCount(*d.calls);
  if (d.uploads) r.SetUploadCount(*d.uploads);
  if (d.downloads) r.SetDownloadCount(*d.downloads);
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
      if (HandleIsComNumber(d)) {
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

bool DropFileHandsOverStdio() {
  std::string path;
  for (int i = 1; i <= dos::ParamCount(); ++i) {
    const std::string arg = dos::ParamStr(i);
    if (arg.starts_with("--drop=")) path = arg.substr(7);
    // -L keeps the session local: the terminal is the sysop's.
    if (arg.size() >= 2 && (arg[0] == '-' || arg[0] == '/') && (arg[1] == 'L' || arg[1] == 'l'))
      return false;
  }
  if (path.empty()) path = HomeDirFromEnvironment() + "DOOR32.SYS";
  if (!dos::GetEnv(HandlePortVariable()).empty()) return false;
  // Read without a word: a file that cannot be used is reported by the start-up proper.
  const std::string found = dos::FindNameCase(path);
  std::string text, reason;
  if (!dos::ReadWholeFile(found, text, reason)) return false;
  if (DropKindOf(found, text) != DropKind::kDoor32Sys) return false;
  const DropParse parse = ParseDoor32Sys(text);
  if (!parse.info || !parse.info->handle) return false;
  return !HandleIsComNumber(*parse.info) && HandleIsStdio(*parse.info->handle);
}

std::string TextDropFormat::Path() const {
  if (!Options.drop_path.empty()) return Options.drop_path;
  return Session.HomeDir + NameInHome();
}

bool TextDropFormat::Present() const {
  if (!Options.drop_path.empty()) return NamedDropKind() == kind_;
  return dos::FileExists(dos::FindNameCase(Path()));
}

void TextDropFormat::Load() const {
  const std::string path = Path();
  const std::string found = dos::FindNameCase(path);
  const std::string text = Options.drop_path.empty() ? ReadOrExit(path, found) : NamedDropText();
  DropParse parse = read_(text);
  if (!parse.info) DropFileUnreadableExit(path, std::string(Name()) + " " + parse.error);
  Complete(*parse.info, found);
  ApplyDropInfo(*parse.info);
}

// These BBSes write no configuration file: the drop file alone says who calls and on what line.
bool TextDropFormat::AllowsRemote() const {
  return Session.DropFileLoaded;
}

}  // namespace torvex
