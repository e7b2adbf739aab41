// SPDX-License-Identifier: MIT
// The native format: the drop file PCEDOOR.DA<node> (the caller's record image, 1704 bytes) and
// the node configuration EXPRESS.CF<node>, both read at start and written back whole at the end.
#include <algorithm>

#include "kit/session/caller_options.h"
#include "kit/session/drop_files.h"
#include "kit/session/drop_format.h"
#include "kit/session/session.h"
#include "kit/session/text_drop_format.h"
#include "platform/dos/files.h"
#include "platform/dos/names.h"

namespace torvex {
namespace {

// A native drop file named by --drop: read whole, or the door ends saying why.
void LoadNamedDropFile() {
  const std::string& text = NamedDropText();
  if (text.size() < DropFileRecord::kSize)
    DropFileUnreadableExit(Options.drop_path,
                           "shorter than a PCEDOOR record (" + std::to_string(text.size()) +
                               " of " + std::to_string(DropFileRecord::kSize) + " bytes)");
  std::copy_n(text.begin(), DropFileRecord::kSize, Session.Caller().bytes().begin());
  TakeDropRecord();
}

// The drop file: the one --drop names, else the node's in HomeDir.
std::string DropPath() {
  return Options.drop_path.empty() ? DropFilePath() : Options.drop_path;
}

class NativeFormat : public DropFileFormat {
 public:
  std::string_view Name() const override { return "PCEDOOR"; }
  bool Present() const override {
    if (!Options.drop_path.empty()) return NamedDropKind() == DropKind::kNative;
    return dos::FileExists(dos::FindNameCase(DropFilePath())) ||
           dos::FileExists(dos::FindNameCase(ConfigFilePath()));
  }
  void Load() const override {
    if (Options.drop_path.empty())
      LoadDropFile();
    else
      LoadNamedDropFile();
    LoadConfigFile();
  }
  // PC-Express is a DOS board: its callers' terminals speak CP437.
  std::optional<bool> CallerUtf8() const override { return false; }
  // Without both files the session has no port to talk to the caller through.
  bool AllowsRemote() const override { return Session.DropFileLoaded && Session.ConfigLoaded; }
  // Only a file that was loaded goes back, each one whole.
  std::uint16_t WriteBack() const override {
    std::uint16_t first = 0;
    auto write = [&first](bool loaded, const std::string& path,
                          std::span<const std::uint8_t> record) {
      if (!loaded) return;
      std::uint16_t err = 0;
      if (WriteBackRecord(path, record, err) && err != 0 && first == 0) first = err;
    };
    write(Session.DropFileLoaded, DropPath(), Session.Caller().bytes());
    write(Session.ConfigLoaded, ConfigFilePath(), Session.BbsConfig.bytes());
    return first;
  }
};

}  // namespace

const DropFileFormat& NativeDropFormat() {
  static const NativeFormat format;
  return format;
}

}  // namespace torvex
