// SPDX-License-Identifier: MIT
// The frame of a door's main(): the host wired in under the kit (each COM port's host line, a
// resident FOSSIL when TORVEX_FOSSIL asks for one, the sysop's terminal, the BBS's signals), the
// kit's start-up, then the door, with every end going through the exit chain.
#pragma once

namespace torvex {

// Runs door after InitialiseModules and StartSession and returns the exit code for the BBS:
//   int main(int argc, char** argv) { return torvex::RunDoorFrame(argc, argv, MyDoor); }
int RunDoorFrame(int argc, const char* const* argv, void (*door)());

}  // namespace torvex
