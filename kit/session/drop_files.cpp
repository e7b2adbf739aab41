// SPDX-License-Identifier: MIT
#include "kit/session/drop_files.h"

#include "kit/session/caller_options.h"
#include "kit/session/session.h"
#include "kit/session/shared_files.h"
#include "platform/dos/datetime.h"
#include "platform/dos/files.h"
#include "platform/dos/names.h"
#include "platform/dos/whole_file.h"

namespace torvex {
namespace {

std::string NodePath(const char* stem) {
  return Session.HomeDir + stem + std::to_string(Session.FileNode);
}

// Reads the first record whole into image, leaving image untouched unless it all came.
template <std::size_t N>
bool LoadRecord(const std::string& dos_path, RecordImage<N>& image) {
  // A BBS on Linux may write the names in lower case: they are found as DOS finds them.
  std::string path = dos::FindNameCase(dos_path);
  // Why the session runs locally, for the BBS's log; only the first reason is kept.
  auto local_because = [&](const std::string& why) {
    if (Options.local_reason.empty()) Options.local_reason = dos_path + " " + why;
    return false;
  };
  // The whole path is looked up: HomeDir alone may take 79 characters on a host, and a cut name
  // would make the BBS's files seem missing, or name another directory's.
  if (!dos::FileExists(path)) return local_because("is missing");
  RecordFile f;
  f.Assign(path);
  if (!OpenWithRetries(f, N, true, false))
    return local_because("cannot be opened: " + dos::OpenFailureReason(path));
  RecordImage<N> read;
  std::uint16_t err = f.Read(read.bytes());
  f.Close();
  if (err != 0) return local_because("is shorter than its " + std::to_string(N) + "-byte record");
  image = read;
  return true;
}

}  // namespace

std::string DropFilePath() {
  return NodePath(kDropFileStem);
}
std::string ConfigFilePath() {
  return NodePath(kConfigFileStem);
}

void LoadDropFile() {
  if (!LoadRecord(DropFilePath(), Session.Caller())) return;
  TakeDropRecord();
}

void TakeDropRecord() {
  const DropFileRecord& d = Session.Caller();
  Session.AnsiColour = d.AnsiFlag();
  Session.LocalMode = d.LocalLogin();
  Session.TimeLimit = d.TimeLeft();
  Session.TimeCheck = true;
  dos::DosTime now = dos::GetTime();
  Session.SessionStart = {now.hour, now.minute, now.second, now.hundredths};
  Session.DropFileLoaded = true;
}

void LoadConfigFile() {
  if (!LoadRecord(ConfigFilePath(), Session.BbsConfig)) return;
  Session.ConfigLoaded = true;
}

bool WriteBackRecord(const std::string& path, std::span<const std::uint8_t> record,
                     std::uint16_t& error) {
  error = 0;
  RecordFile f;
  f.Assign(dos::FindNameCase(path));
  if (!OpenWithRetries(f, record.size(), false, false)) return false;
  // The whole record in one go, then to the disk, so the BBS never finds half of it.
  error = f.Write(record);
  if (error == 0) error = f.Flush();
  std::uint16_t close_error = f.Close();
  if (error == 0) error = close_error;
  return true;
}

}  // namespace torvex
