// SPDX-License-Identifier: MIT
// Every test program runs the machine on the host, as a door's frame does: the fakes a test sets
// on the host (a clock, a sleeper in the event loop) are then the machine's too.
#include "app/frame/host_connection.h"

#include <gtest/gtest.h>

namespace {

class HostConnection : public ::testing::Environment {
 public:
  void SetUp() override { torvex::frame::ConnectMachineToHost(); }
};

[[maybe_unused]] ::testing::Environment* const host_connection =
    ::testing::AddGlobalTestEnvironment(new HostConnection);

}  // namespace
