// SPDX-License-Identifier: MIT
// Opening and closing the caller's port for a session.
#pragma once

#include "kit/comm/port_interface.h"
