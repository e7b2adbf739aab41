// SPDX-License-Identifier: MIT
#include <array>

#include "kit/session/drop_format.h"
#include "kit/session/session.h"

namespace torvex {

std::span<const DropFileFormat* const> DropFileFormats() {
  // One line per format, looked for in this order. The native format comes last: it is also
  // the one a session without any BBS file runs with.
  static const std::array<const DropFileFormat*, 4> formats = {
      &Door32DropFormat(),
      &DoorSysDropFormat(),
      &DorinfoDropFormat(),
      &NativeDropFormat(),
  };
  return formats;
}

void LoadSessionFiles() {
  const DropFileFormat* chosen = &NativeDropFormat();
  for (const DropFileFormat* format : DropFileFormats()) {
    if (format->Present()) {
      chosen = format;
      break;
    }
  }
  chosen->Load();
  Session.Format = chosen;
}

}  // namespace torvex
