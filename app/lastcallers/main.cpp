// SPDX-License-Identifier: MIT
// The last callers door in the door frame.
#include "app/frame/door_frame.h"
#include "app/lastcallers/lastcallers.h"

int main(int argc, char** argv) {
  return torvex::RunDoorFrame(argc, argv, torvex::lastcallers::RunLastCallers);
}
