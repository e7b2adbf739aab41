// SPDX-License-Identifier: MIT
#include "kit/session/session.h"

namespace torvex {

SessionInfo Session;

void ResetSession() {
  Session = SessionInfo{};
}

}  // namespace torvex
