// SPDX-License-Identifier: MIT
// The native format: the drop file PCEDOOR.DA<node> (the caller's record image, 1704 bytes) and
// the node configuration EXPRESS.CF<node>, both read at start and written back whole at the end.
#include "kit/session/drop_files.h"
#include "kit/session/drop_format.h"
#include "kit/session/session.h"
#include "platform/dos/files.h"

namespace torvex {
namespace {

class NativeFormat : public DropFileFormat {
 public:
  std::string_view Name() const override { return "PCEDOOR"; }
  bool Present() const override {
    return dos::FileExists(DropFilePath()) || dos::FileExists(ConfigFilePath());
  }
  void Load() const override {
    LoadDropFile();
    LoadConfigFile();
  }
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
    write(Session.DropFileLoaded, DropFilePath(), Session.Caller().bytes());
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
