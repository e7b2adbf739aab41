// SPDX-License-Identifier: MIT
// The FOSSIL driver's place in the port table. Until the INT 14h services exist on this
// machine, no FOSSIL driver answers: its open reports 2950 and its other slots 8905.
#pragma once

namespace torvex {

// Fills slots 0..9 and 11..28; slot 10 (KickTransmitter) is left as it was.
void InstallFossilDriver();
void InitialiseFossilDriver();

}  // namespace torvex
