// SPDX-License-Identifier: MIT
#include "app/frame/host_connection.h"

#include "app/frame/attach_node.h"
#include "app/frame/host_wiring.h"
#include "platform/bios/keyboard.h"
#include "platform/bios/speaker.h"
#include "platform/bios/video.h"
#include "platform/host/clock.h"
#include "platform/host/cp437.h"
#include "platform/host/event_loop.h"
#include "platform/host/signals.h"
#include "platform/host/stderr_echo.h"
#include "platform/host/terminal.h"
#include "platform/pc/host_services.h"

namespace torvex::frame {

namespace {

// Each call goes to the host's current clock and loop, so a test's fake clock or sleeper set on
// the host is the machine's as well.
class RealHost final : public pc::HostServices {
 public:
  wire::Clock& Clock() override { return host::CurrentClock(); }
  void WakeBy(std::int64_t mono_ns) override { host::Loop().WakeBy(mono_ns); }
  void RunOnce(bool may_sleep) override { host::Loop().RunOnce(may_sleep); }
  void NoteChange() override { host::Loop().NoteChange(); }
  void RunOnceWhileIdle(bool (*still_idle)()) override { host::Loop().RunOnce(true, still_idle); }
  void PushLineOutput() override { FlushWiredLines(); }
  int AddBeforeSleep(std::function<void()> hook) override {
    return host::Loop().AddBeforeSleep(std::move(hook));
  }
  void RemoveBeforeSleep(int id) override { host::Loop().RemoveBeforeSleep(id); }
  void SuspendTerminal() override { host::SuspendHostTerminal(); }
  void ResumeTerminal() override { host::ResumeHostTerminal(); }
  void EchoError(std::string_view pc_text) override {
    host::EchoToStandardError(host::Cp437ToPlainText(pc_text));
  }
  void WatchSignal(int sig, std::function<void()> fn) override {
    host::WatchSignal(sig, std::move(fn));
  }
  void UnwatchSignal(int sig) override { host::UnwatchSignal(sig); }
};

}  // namespace

void ConnectMachineToHost() {
  static RealHost real_host;
  pc::ConnectHost(&real_host);
  host::ShowScreen(&bios::Screen());
  bios::SetBellSink(host::RingTerminalBell);
  host::ConnectKeystrokeSink(&bios::KeyboardSink());  // the sysop's keys go to the BIOS buffer
  // A purge drops what the terminal and the viewers' keyboard still hold.
  bios::SetTypeAheadDiscard([] {
    host::DiscardHeldKeys();
    DiscardAttachKeys();
  });
}

}  // namespace torvex::frame
