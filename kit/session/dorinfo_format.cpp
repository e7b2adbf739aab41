// SPDX-License-Identifier: MIT
// DORINFO<n>.DEF behind the drop-file seam (text_drop_format.h); the reader is dorinfo_def.h.
#include "kit/session/dorinfo_def.h"
#include "kit/session/session.h"
#include "kit/session/text_drop_format.h"

namespace torvex {
namespace {

class DorinfoFormat final : public TextDropFormat {
 public:
  DorinfoFormat() : TextDropFormat(DropKind::kDorinfoDef, ParseDorinfoDef) {}

 protected:
  // Node 0 is the plain DORINFO.DEF.
  std::string NameInHome() const override {
    return "DORINFO" + (Session.FileNode == 0 ? std::string() : std::to_string(Session.FileNode)) +
           ".DEF";
  }
  void Complete(DropInfo& info, std::string_view path) const override {
    if (!info.node) info.node = DorinfoNode(path);
  }
};

}  // namespace

const DropFileFormat& DorinfoDropFormat() {
  static const DorinfoFormat format;
  return format;
}

}  // namespace torvex
