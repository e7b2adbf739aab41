// SPDX-License-Identifier: MIT
// The shell on the fake machine: a real child runs while the session's UART is handed over,
// and the port comes back as it was, the caller still on line.
#include "kit/exec/shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../comm/comm_fixture.h"
#include "kit/comm/session_port.h"
#include "kit/exec/run_program.h"
#include "platform/dos/exec.h"
#include "support/file_fixtures.h"

namespace torvex::testing {
namespace {

// Logs the port-driver calls that RunShell makes around a child and compares the UART before,
// during and after. SetUp opens a session port on the fake machine, then replaces four entries of
// PortDriver with wrappers that log the call and pass it on to the driver saved in real, so the
// port really changes hands. The number of programs started, stored with the call, tells on which
// side of the child it fell. The log and the saved table are globals because the wrappers capture
// nothing.
struct PortCall {
  std::string name;
  std::uint64_t children;  // programs started before the call
  bool flag;               // the call's vector argument
};
std::vector<PortCall> calls;
PortDriverTable real;

class ShellTest : public CommTest {
 protected:
  void SetUp() override {
    CommTest::SetUp();
    // Variables that were not set are not recorded, so TearDown leaves them unset.
    for (const char* name : {"COMSPEC", "SHELL"})
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
    ::unsetenv("COMSPEC");
    // With COMSPEC gone, the SHELL a test sets is what RunShell starts.
    InitialiseExecution();
    // These settings must be in place before OpenSessionPort, which opens the port they describe.
    Session.LocalMode = false;
    Session.Caller().SetByte(1306, 1);  // COM1
    Session.Caller().SetByte(1384, 0);  // the UART driver
    OpenSessionPort();
    ASSERT_NE(SessionComPort, nullptr);
    calls.clear();
    // Copied after the port is open and before the first replacement. Opening is therefore not
    // logged, and a wrapper reaches the real driver; a copy taken later would make it call itself
    // without end.
    real = PortDriver;
    PortDriver.SaveHardwareState = [](ComPort p, UartState& s) {
      calls.push_back({"Save", dos::ProgramsStarted(), false});
      real.SaveHardwareState(p, s);
    };
    PortDriver.DisablePortInterrupts = [](ComPort p, bool restore) {
      calls.push_back({"Disable", dos::ProgramsStarted(), restore});
      real.DisablePortInterrupts(p, restore);
    };
    PortDriver.RestoreHardwareState = [](ComPort p, const UartState& s) {
      calls.push_back({"Restore", dos::ProgramsStarted(), false});
      real.RestoreHardwareState(p, s);
    };
    PortDriver.EnablePortInterrupts = [](ComPort p, bool install) {
      calls.push_back({"Enable", dos::ProgramsStarted(), install});
      real.EnablePortInterrupts(p, install);
    };
  }
  void TearDown() override {
    // The real table goes back before the port closes, so closing bypasses the wrappers. Further
    // down, the variables are restored before InitialiseExecution, so the module starts again from
    // the old environment.
    PortDriver = real;
    CloseSessionPort();
    ::unsetenv("SHELL");
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    InitialiseExecution();
    CommTest::TearDown();
  }

  std::vector<std::pair<std::string, std::string>> saved_;
  TempDir dir_;
};

TEST_F(ShellTest, TheChildRunsWithThePortReleasedAndThePortComesBack) {
  // The exit code 3 has to come back as RunShell's result, which shows that this script ran.
  const std::string script = dir_ / "shell.sh";
  std::ofstream(script) << "#!/bin/sh\nexit 3\n";
  ::chmod(script.c_str(), 0755);
  ::setenv("SHELL", script.c_str(), 1);

  ComPort port = SessionComPort;
  // Taken while the port is in normal use; the state after the child is compared with these
  // values.
  const pc::Uart::View before = Chip().Peek();
  const pc::InterruptHandler kit_handler = pc::GetVector(port->VectorNumber);
  // Bit 3 of MCR. Were it off already, finding it off during the release would prove nothing.
  ASSERT_NE(before.mcr & 0x08, 0) << "OUT2 on while the door has the port";
  const std::size_t dtr_changes = line_.changes.size();
  const std::uint64_t children = dos::ProgramsStarted();

  // What the released port looks like while the child runs: checked from inside the call that
  // released it.
  static pc::Uart::View released;
  // Static, as is the view above, because a lambda without captures can still reach it.
  static pc::InterruptHandler vector_while_released;
  // Replaces the wrapper from SetUp, so it has to log the call itself. It looks at the chip after
  // the real driver has finished and therefore sees the released state.
  PortDriver.DisablePortInterrupts = [](ComPort p, bool restore) {
    calls.push_back({"Disable", dos::ProgramsStarted(), restore});
    real.DisablePortInterrupts(p, restore);
    released = pc::TheMachine().uart(0).Peek();
    vector_while_released = pc::GetVector(p->VectorNumber);
  };

  EXPECT_EQ(RunShell(), 0x0003);

  // Fatal on failure, because the lines below index the four entries.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].name, "Save");
  EXPECT_EQ(calls[1].name, "Disable");
  EXPECT_TRUE(calls[1].flag) << "the vector from before the open goes back";
  EXPECT_EQ(calls[2].name, "Restore");
  EXPECT_EQ(calls[3].name, "Enable");
  EXPECT_TRUE(calls[3].flag) << "the kit's handler is hooked again";
  EXPECT_EQ(calls[1].children, children) << "released before the child";
  EXPECT_EQ(calls[2].children, children + 1) << "taken back after it";

  EXPECT_EQ(released.ier, 0) << "no interrupt from the port while the child runs";
  EXPECT_EQ(released.mcr & 0x08, 0) << "OUT2 off";
  // SavedState.Vector holds the handler from before the open, which has to be back in place while
  // the child runs.
  EXPECT_EQ(vector_while_released, port->SavedState.Vector);
  EXPECT_NE(released.mcr & 0x01, 0) << "DTR stays up: the caller stays on line";

  const pc::Uart::View after = Chip().Peek();
  EXPECT_EQ(after.ier, before.ier);
  EXPECT_EQ(after.lcr, before.lcr);
  EXPECT_EQ(after.mcr, before.mcr);
  EXPECT_EQ(pc::GetVector(port->VectorNumber), kit_handler);
  // Counting changes also catches a short drop of DTR that was raised again, which the final level
  // alone would hide.
  EXPECT_EQ(line_.changes.size(), dtr_changes) << "DTR and RTS untouched";
  EXPECT_TRUE(line_.dtr);

  // The port works as before: the caller's bytes arrive, the door's leave.
  line_.Feed("back");
  Deliver();
  std::string got;
  while (ByteWaiting()) got.push_back(static_cast<char>(ReceiveByte()));
  EXPECT_EQ(got, "back");
  // Empties what was sent so far, so that the last check sees just the "!".
  line_.TakeSent();
  SendByte('!');
  // Lets the machine run on so that the byte can leave the UART.
  Run(8);
  EXPECT_EQ(line_.TakeSent(), "!");
}

TEST_F(ShellTest, ALocalSessionLeavesThePortAlone) {
  // Set after SetUp has opened the port: the empty log is due to the local session and not to a
  // missing port.
  Session.LocalMode = true;
  ::setenv("SHELL", "/bin/true", 1);
  EXPECT_EQ(RunShell(), 0);
  EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace torvex::testing
