// SPDX-License-Identifier: MIT
// DOOR32.SYS behind the drop-file seam (text_drop_format.h); the reader is door32_sys.h.
#include "kit/session/door32_sys.h"
#include "kit/session/text_drop_format.h"

namespace torvex {

const DropFileFormat& Door32DropFormat() {
  static const TextDropFormat format(DropKind::kDoor32Sys, ParseDoor32Sys);
  return format;
}

}  // namespace torvex
