// SPDX-License-Identifier: MIT
// Arbitrary bytes as a node's drop file and configuration file: the loads, every field the kit
// reads, and status-bar pages 1 to 4 drawn from them.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/frame/host_connection.h"
#include "kit/console/status_bar.h"
#include "kit/session/drop_files.h"
#include "kit/session/session.h"
#include "kit/startup/start.h"
#include "platform/bios/video.h"

namespace {

std::string Dir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/torvex-fuzz-XXXXXX";
    return std::string(::mkdtemp(tmpl)) + "/";
  }();
  return dir;
}

void Put(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  torvex::frame::ConnectMachineToHost();  // the machine runs on the real host, as in a door
  using namespace torvex;
  if (size == 0) return 0;
  // The first byte says how the files are cut; the drop file's bytes come next, the
  // configuration file's after them. A file shorter than its record is padded with zeros, so
  // that an input of a few hundred bytes already reaches the fields behind the size checks;
  // bits 0 and 1 keep a file as short as given instead, bits 2 and 3 make it a byte too long.
  const std::uint8_t flags = data[0];
  ++data;
  --size;
  const std::size_t in_drop = std::min(size, DropFileRecord::kSize);
  std::vector<std::uint8_t> drop(data, data + in_drop);
  std::vector<std::uint8_t> conf(data + in_drop, data + size);
  if (!(flags & 1) && drop.size() < DropFileRecord::kSize) drop.resize(DropFileRecord::kSize);
  if (!(flags & 2) && conf.size() < BbsConfigRecord::kSize) conf.resize(BbsConfigRecord::kSize);
  if (flags & 4) drop.push_back(0);
  if (flags & 8) conf.push_back(0);
  ResetAllModules();
  Session.HomeDir = Dir();
  Put(DropFilePath(), drop.data(), drop.size());
  Put(ConfigFilePath(), conf.data(), conf.size());
  LoadDropFile();
  LoadConfigFile();

  const DropFileRecord& d = Session.Caller();
  const BbsConfigRecord& c = Session.BbsConfig;
  std::size_t total = d.UserName().size() + d.Location().size() + d.PhoneNumber().size() +
                      d.LastCallTime().size() + d.LastCallDate().size() + d.FirstCallDate().size() +
                      d.BirthDate().size() + d.SysopComment().size() + c.BbsName().size() +
                      c.SysopName().size() + c.TextFileDir().size() + c.BbsLocation().size() +
                      c.ComputerTypeName(d.ComputerType()).size();
  for (int i = 1; i <= 4; ++i) total += c.PromptColours(i).size();
  if (total > 100000) std::abort();

  for (std::uint8_t page = 1; page <= 4; ++page) ShowStatusPage(page);
  return 0;
}
