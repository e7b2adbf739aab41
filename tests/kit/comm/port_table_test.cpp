// SPDX-License-Identifier: MIT
#include "kit/comm/port_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "comm_fixture.h"
#include "kit/comm/fossil.h"

namespace torvex::testing {
namespace {

using PortTableTest = CommTest;

// Every slot but ReportPortError, called as a caller would before any driver is installed.
TEST_F(PortTableTest, EverySlotWithoutADriverLeaves8905) {
  // Puts the stubs in place explicitly, so the result does not depend on what an earlier test
  // installed.
  PortDriver = StubPortDriver();
  // A plain local record is enough, as the stubs return before using the port.
  PortRecord record;
  ComPort p = &record;
  std::int32_t speed = 0;
  std::uint8_t b = 0, c = 0, d = 0;
  bool x = false, y = false;
  std::uint16_t w1, w2, w3, w4;
  UartState state;
  // The lambdas capture by reference and run later, one at a time, so the loop can check the
  // status after each single call.
  const std::vector<std::function<void()>> calls = {
      [&] { PortDriver.OpenConfigured(p, 0, 9600, 0, 8, 1, 100, 100, 0); },
      [&] { PortDriver.OpenKeepLine(p, 0, 100, 100); },
      [&] { PortDriver.ClosePort(p); },
      [&] { PortDriver.SetLineParams(p, 9600, 0, 8, 1); },
      [&] { PortDriver.GetLineParams(p, speed, b, c, d, true); },
      [&] { PortDriver.SetModemLines(p, true, true); },
      [&] { PortDriver.GetModemLines(p, x, y); },
      [&] { PortDriver.ReceiveByte(p, b); },
      [&] { PortDriver.PeekByte(p, b, 1); },
      [&] { PortDriver.SendByte(p, 'a'); },
      [&] { PortDriver.KickTransmitter(p); },
      [&] { EXPECT_FALSE(PortDriver.ByteWaiting(p)); },
      [&] { EXPECT_FALSE(PortDriver.SendRoom(p)); },
      [&] { PortDriver.SendBreakSignal(p); },
      [&] { PortDriver.EnablePortInterrupts(p, true); },
      [&] { PortDriver.DisablePortInterrupts(p, true); },
      [&] { PortDriver.SaveHardwareState(p, state); },
      [&] { PortDriver.RestoreHardwareState(p, state); },
      [&] { EXPECT_EQ(PortDriver.ReadLineStatus(p), 0); },
      [&] { EXPECT_EQ(PortDriver.ReadModemStatus(p), 0); },
      [&] { PortDriver.SetHardwareFlow(p, true, 100, 10, 10); },
      [&] { PortDriver.HardwareFlowState(p); },
      [&] { PortDriver.SetSoftwareFlow(p, true, 100, 10, 3); },
      [&] { PortDriver.SoftwareFlowState(p); },
      [&] { PortDriver.SetFlowChars(p, 17, 19, true); },
      [&] { PortDriver.QueryBuffers(p, w1, w2, w3, w4); },
      [&] { PortDriver.DiscardBuffers(p, true, true); },
      [&] { PortDriver.SetPortResources(0, 0x3F8, 4, 0x0C); },
  };
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // Reset before each call, or the 8905 left by one stub would hide another that sets nothing.
    PortStatus = 0;
    calls[i]();
    EXPECT_EQ(PortStatus, port_status::kNoDriver) << "call " << i;
  }
  EXPECT_EQ(p, &record) << "a stub must not touch the handle";
  // This slot works even without a driver: it stores the code it is given instead of 8905.
  PortDriver.ReportPortError(p, 12345);
  EXPECT_EQ(PortStatus, 12345);
}

TEST_F(PortTableTest, UartDriverFillsTheSlotsInTheirOrder) {
  InstallUartDriver();
  using Fn = void (*)();
  // The order of this list is what is being tested. Swapping two slots of the same signature would
  // still compile, and only a comparison by position shows it.
  const std::vector<Fn> expected = {
      reinterpret_cast<Fn>(UartOpenConfigured),
      reinterpret_cast<Fn>(UartOpenKeepLine),
      reinterpret_cast<Fn>(UartClosePort),
      reinterpret_cast<Fn>(UartSetLineParams),
      reinterpret_cast<Fn>(UartGetLineParams),
      reinterpret_cast<Fn>(UartSetModemLines),
      reinterpret_cast<Fn>(UartGetModemLines),
      reinterpret_cast<Fn>(UartReceiveByte),
      reinterpret_cast<Fn>(UartPeekByte),
      reinterpret_cast<Fn>(UartSendByte),
      reinterpret_cast<Fn>(UartKickTransmitter),
      reinterpret_cast<Fn>(UartByteWaiting),
      reinterpret_cast<Fn>(UartSendRoom),
      reinterpret_cast<Fn>(UartSendBreakSignal),
      reinterpret_cast<Fn>(UartEnablePortInterrupts),
      reinterpret_cast<Fn>(UartDisablePortInterrupts),
      reinterpret_cast<Fn>(UartSaveHardwareState),
      reinterpret_cast<Fn>(UartRestoreHardwareState),
      reinterpret_cast<Fn>(static_cast<void (*)(ComPort, std::uint16_t)>(ReportPortError)),
      reinterpret_cast<Fn>(UartReadLineStatus),
      reinterpret_cast<Fn>(UartReadModemStatus),
      reinterpret_cast<Fn>(UartSetHardwareFlow),
      reinterpret_cast<Fn>(UartHardwareFlowState),
      reinterpret_cast<Fn>(UartSetSoftwareFlow),
      reinterpret_cast<Fn>(UartSoftwareFlowState),
      reinterpret_cast<Fn>(UartSetFlowChars),
      reinterpret_cast<Fn>(UartQueryBuffers),
      reinterpret_cast<Fn>(UartDiscardBuffers),
      reinterpret_cast<Fn>(UartSetPortResources),
  };
  // Stops the test before the loop can read past the end of a list that is too short.
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(kPortDriverSlots));
  for (int slot = 0; slot < kPortDriverSlots; ++slot)
    EXPECT_EQ(PortDriverSlot(slot), expected[slot]) << "slot " << slot;
}

// Installing the FOSSIL driver over the UART driver replaces the other slots but keeps the UART's
// KickTransmitter, so the table depends on what was installed before.
TEST_F(PortTableTest, FossilDriverLeavesKickTransmitterAsItWas) {
  InstallUartDriver();
  InstallFossilDriver();
  EXPECT_EQ(PortDriver.KickTransmitter, UartKickTransmitter);
  EXPECT_NE(PortDriver.ByteWaiting, UartByteWaiting);
  // A non-null start value, so that the null below must come from the failed open. This fixture
  // loads no FOSSIL, hence kNoFossil.
  ComPort p = reinterpret_cast<ComPort>(1);
  PortDriver.OpenKeepLine(p, 0, 5000, 5000);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(PortStatus, port_status::kNoFossil);
}

// One change to an option word: the value before, the bits to set or clear, and the value expected
// after.
struct OptionCase {
  std::uint16_t before;
  bool set;  // SetOptionBits, else ClearOptionBits
  std::uint16_t bits;
  std::uint16_t after;
};

// Bit 1000h belongs to the driver, and callers can neither set nor clear it. Setting FFFFh on
// 0077h therefore gives EFFFh, and clearing FFFFh on 1077h leaves 1000h.
TEST_F(PortTableTest, OptionBitsNeverChangeTheDriversBit) {
  const OptionCase cases[] = {
      {0x0077, true, 0xFFFF, 0xEFFF},  {0x1077, true, 0xFFFF, 0xFFFF},
      {0x1077, false, 0xFFFF, 0x1000}, {0x0077, false, 0xFFFF, 0x0000},
      {0x0077, false, 0x0020, 0x0057}, {0x0077, true, 0xA000, 0xA077},
  };
  for (const OptionCase& c : cases) {
    PortRecord record;
    record.Options = c.before;
    if (c.set)
      SetOptionBits(&record, c.bits);
    else
      ClearOptionBits(&record, c.bits);
    EXPECT_EQ(record.Options, c.after)
        << std::hex << c.before << (c.set ? " set " : " clear ") << c.bits;
  }
  PortRecord record;
  record.Options = 0x0077;
  // OptionBitsSet wants all the bits asked for. 0077h contains both bits of 0030h, but 0038h also
  // asks for 08h, which is not set.
  EXPECT_TRUE(OptionBitsSet(&record, 0x0030));
  EXPECT_FALSE(OptionBitsSet(&record, 0x0038));
}

TEST_F(PortTableTest, CarrierTestKeepsTheLatchedChangeBits) {
  InstallUartDriver();
  PortRecord record;
  // Carrier is bit 80h. 08h and 01h are change bits, which stay latched until somebody takes them.
  record.ModemStatus = 0x80 | 0x08 | 0x01;
  EXPECT_TRUE(CarrierPresent(&record));
  EXPECT_EQ(record.ModemStatus, 0x89);
  // Returns the whole status and keeps only the bits in the mask: 89h & F0h leaves 80h, so the
  // change bits are consumed. CarrierPresent above must not do that, or a later reader would miss
  // the change.
  EXPECT_EQ(TakeModemStatus(&record, 0xF0), 0x89);
  EXPECT_EQ(record.ModemStatus, 0x80);
  // CTS and DSR are on, but carrier is not.
  record.ModemStatus = 0x30;
  EXPECT_FALSE(CarrierPresent(&record));
}

// What RecordingHook last saw. These are globals because the hook is a plain function; hook_calls
// is zeroed by the test that uses it.
int hook_calls = 0;
std::uint16_t hook_code = 0;
void* hook_data = nullptr;
// data is the pointer stored in the record, handed back as it is, so a hook can find its own
// context.
void RecordingHook(void* data, std::uint16_t& code) {
  ++hook_calls;
  hook_code = code;
  hook_data = data;
}

TEST_F(PortTableTest, ReportPortErrorCallsOnlyAHookThatIsNotTheDefault) {
  PortRecord record;
  hook_calls = 0;
  // The record still has the hook it was created with, so the code goes to PortStatus and
  // RecordingHook hears nothing.
  ReportPortError(&record, 12921);
  EXPECT_EQ(PortStatus, 12921);
  int data = 0;
  record.ErrorHook = RecordingHook;
  record.ErrorHookData = &data;
  ReportPortError(&record, 12923);
  // One call, for the second error only: the first was reported before the hook was in place.
  EXPECT_EQ(hook_calls, 1);
  EXPECT_EQ(hook_code, 12923);
  EXPECT_EQ(hook_data, &data);
}

// The answer AbortWhenAsked gives, switched by the test between waits.
bool abort_now = false;
bool AbortWhenAsked() {
  return abort_now;
}

TEST_F(PortTableTest, WaitSendDrainedEndsByTimeLimitOrAbort) {
  InstallUartDriver();
  PortRecord record;
  record.OutCount = 5;  // nothing will ever drain it
  std::uint32_t start = bios::TickCount();
  // The limit is in BIOS ticks. When the count has moved by 11, ten whole ticks have passed
  // wherever in a tick the wait began, which is why 11 or 12 are expected for a limit of 10.
  WaitSendDrained(&record, 10);
  EXPECT_EQ(PortStatus, 12923);
  std::uint32_t waited = bios::TickCount() - start;
  EXPECT_GE(waited, 11u);
  EXPECT_LE(waited, 12u);

  record.AbortCheck = AbortWhenAsked;
  abort_now = true;
  // The bytes are still undrained, but the abort check ends the wait, with 12926 instead of the
  // time limit's 12923.
  WaitSendDrained(&record, 10);
  EXPECT_EQ(PortStatus, 12926);
  abort_now = false;

  // With nothing queued the wait succeeds at once, without using up a single tick.
  record.OutCount = 0;
  start = bios::TickCount();
  WaitSendDrained(&record, 10);
  EXPECT_EQ(PortStatus, 0);
  EXPECT_EQ(bios::TickCount(), start);
}

// A program that halts with a port still open must not leave its handler on the interrupt vector,
// where the next interrupt would jump into code that is gone.
TEST_F(PortTableTest, ExitProcedureClosesEveryOpenPort) {
  InstallUartDriver();
  ComPort p = Open();
  ASSERT_NE(p, nullptr);
  // COM1 uses IRQ 4, which the PC delivers on vector 0Ch (8 + 4).
  pc::InterruptHandler hooked = pc::GetVector(0x0C);
  EXPECT_EQ(hooked, UartInterruptEntry(1));
  // Halt runs the exit procedures inside RunProgram. They close the port, and the program's exit
  // code of 3 still comes through.
  int code = dos::RunProgram([] { dos::Halt(3); });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(OpenPorts[1], nullptr);
  // The vector is back to the null it held before the port was opened.
  EXPECT_EQ(pc::GetVector(0x0C), nullptr);
}

}  // namespace
}  // namespace torvex::testing
