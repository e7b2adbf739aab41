// SPDX-License-Identifier: MIT
// Arbitrary bytes as a node's drop file and configuration file: the loads, every field the kit
// reads, and status-bar pages 1 to 4 drawn from them.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kit/console/status_bar.h"
#include "kit/session/drop_files.h"
#include "kit/session/session.h"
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
  using namespace torvex;
  // The first byte splits the input: how much of it is the drop file.
  std::size_t split = size == 0 ? 0 : std::min<std::size_t>(size - 1, data[0] * 16);
  if (size > 0) {
    ++data;
    --size;
  }
  if (split < DropFileRecord::kSize && size >= DropFileRecord::kSize) split = DropFileRecord::kSize;
  ResetSession();
  Session.HomeDir = Dir();
  Put(DropFilePath(), data, split);
  Put(ConfigFilePath(), data + split, size - split);
  LoadDropFile();
  LoadConfigFile();

  const DropFileRecord& d = Session.DropRecord;
  const BbsConfigRecord& c = Session.BbsConfig;
  std::size_t total = d.UserName().size() + d.Location().size() + d.PhoneNumber().size() +
                      d.LastCallTime().size() + d.LastCallDate().size() + d.FirstCallDate().size() +
                      d.BirthDate().size() + d.SysopComment().size() + c.BbsName().size() +
                      c.SysopName().size() + c.TextFileDir().size() + c.BbsLocation().size() +
                      c.ComputerTypeName(d.ComputerType()).size();
  for (int i = 1; i <= 4; ++i) total += c.PromptColours(i).size();
  if (total > 100000) std::abort();

  for (std::uint8_t page = 1; page <= 4; ++page) ShowStatusPage(page);
  bios::ResetVideo();
  return 0;
}
