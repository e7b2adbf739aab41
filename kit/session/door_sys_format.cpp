// SPDX-License-Identifier: MIT
// DOOR.SYS behind the drop-file seam (text_drop_format.h); the reader is door_sys.h.
#include "kit/session/door_sys.h"
#include "kit/session/text_drop_format.h"

namespace torvex {
namespace {

class DoorSysFormat final : public TextDropFormat {
 public:
  DoorSysFormat() : TextDropFormat(DropKind::kDoorSys, ParseDoorSys) {}

 protected:
  std::string NameInHome() const override { return "DOOR.SYS"; }
};

}  // namespace

const DropFileFormat& DoorSysDropFormat() {
  static const DoorSysFormat format;
  return format;
}

}  // namespace torvex
