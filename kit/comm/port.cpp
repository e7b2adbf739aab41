// SPDX-License-Identifier: MIT
// Stand-in until the serial line lands: a session marked remote runs locally.
#include "kit/comm/port.h"

#include "kit/session/session.h"

namespace torvex {

void OpenSessionPort() {
  Session.LocalMode = true;
  Session.CarrierCheck = false;
}

void CloseSessionPort() {}

}  // namespace torvex
