// SPDX-License-Identifier: MIT
// The oneliner in the door frame: the host wired under the kit, the kit's start-up, the wall,
// and the exit code for the BBS.
#include "app/frame/door_frame.h"
#include "app/oneliner/oneliner.h"

int main(int argc, char** argv) {
  return torvex::RunDoorFrame(argc, argv, torvex::oneliner::RunOneliner);
}
