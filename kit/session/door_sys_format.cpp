// SPDX-License-Identifier: MIT
// DOOR.SYS behind the drop-file seam (text_drop_format.h); the reader is door_sys.h.
#include "kit/session/door_sys.h"
#include "kit/session/text_drop_format.h"

namespace torvex {

const DropFileFormat& DoorSysDropFormat() {
  static const TextDropFormat format(DropKind::kDoorSys, ParseDoorSys);
  return format;
}

}  // namespace torvex
