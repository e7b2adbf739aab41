// SPDX-License-Identifier: MIT
// DOOR32.SYS behind the drop-file seam (text_drop_format.h); the reader is door32_sys.h.
#include "kit/session/door32_sys.h"
#include "kit/session/text_drop_format.h"

namespace torvex {
namespace {

class Door32Format final : public TextDropFormat {
 public:
  Door32Format() : TextDropFormat(DropKind::kDoor32Sys, ParseDoor32Sys) {}

 protected:
  std::string NameInHome() const override { return "DOOR32.SYS"; }
};

}  // namespace

const DropFileFormat& Door32DropFormat() {
  static const Door32Format format;
  return format;
}

}  // namespace torvex
