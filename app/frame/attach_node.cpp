// SPDX-License-Identifier: MIT
#include "app/frame/attach_node.h"

#include <signal.h>

#include <string>

#include "kit/console/keys.h"
#include "kit/session/session.h"
#include "platform/bios/keyboard.h"
#include "platform/bios/video.h"
#include "platform/dos/termination.h"
#include "platform/host/attach_server.h"
#include "platform/host/clock.h"
#include "platform/host/event_loop.h"
#include "platform/host/key_decoder.h"
#include "platform/host/stderr_echo.h"
#include "platform/host/terminal.h"

namespace torvex {

namespace {

constexpr std::uint8_t kAltJScanCode = 0x24;
constexpr std::string_view kNoShellNotice =
    "Alt-J needs the door's own terminal: this node has none.";

struct AttachNode {
  host::AttachServer server;
  std::string door;
  int hook = -1;
  wire::ScreenCells shown;  // the last screen sent
  bool sent_any = false;
  std::int64_t last_frame = 0;
  host::KeystrokeQueue keys{&bios::KeyboardSink()};
};

AttachNode& Node() {
  static AttachNode node;
  return node;
}

host::attach::Who WhoIsOn() {
  host::attach::Who who;
  who.node = Session.FileNode;
  who.remote = !Session.LocalMode;
  who.headless = host::IsHeadless();
  who.minutes_left = MinutesLeft();
  who.idle_seconds = static_cast<std::uint32_t>(std::max(0, IdleSecs()));
  who.door = Node().door;
  who.caller = Session.Caller().UserName().str();
  return who;
}

// The screen as it is now, to every watcher.
void SendScreen(AttachNode& n, std::int64_t now) {
  n.sent_any = true;
  n.shown.CopyFrom(bios::Screen());
  n.last_frame = now;
  n.server.SendScreen(n.shown);
}

// A new watcher gets the screen the others have, unless it changed since.
void SendScreenNow() {
  AttachNode& n = Node();
  if (n.sent_any && n.shown.Shows(bios::Screen())) return;
  SendScreen(n, host::CurrentClock().MonotonicNs());
}

// Before every pass that may sleep, while someone watches: the viewers' keys go in, and a screen
// that changed goes out, at most as often as the door's own terminal draws one.
void BeforeSleep() {
  AttachNode& n = Node();
  const std::int64_t now = host::CurrentClock().MonotonicNs();
  // A key stored here, or one that waits for the next pass to go in, must not wait for a sleep.
  if (!n.keys.Empty() && (n.keys.Deliver(host::Loop().passes()) || n.keys.WantsAnotherPass()))
    host::Loop().WakeBy(now);
  if (n.shown.Shows(bios::Screen())) return;
  if (now - n.last_frame < host::kFrameIntervalNs) {
    host::Loop().WakeBy(n.last_frame + host::kFrameIntervalNs);
    return;
  }
  SendScreen(n, now);
}

void Watched(bool watched) {
  AttachNode& n = Node();
  if (watched && n.hook < 0) n.hook = host::Loop().AddBeforeSleep(BeforeSleep);
  if (!watched && n.hook >= 0) {
    host::Loop().RemoveBeforeSleep(n.hook);
    n.hook = -1;
    n.keys.Clear();
  }
}

std::string TakeKey(const host::attach::Key& key) {
  if (host::IsHeadless() && key.code == kAltJScanCode << 8) return std::string(kNoShellNotice);
  AttachNode& n = Node();
  n.keys.Push({key.code, key.flags});
  n.keys.Deliver(host::Loop().passes());
  host::Loop().WakeBy(0);  // the door's key wait looks at the buffer in the next pass
  return {};
}

// How the node ended, in a few words: the signal that ended it, or the door's last words (the
// lowest line of its screen with text on it).
std::string EndReason() {
  switch (dos::PendingTerminationSignal()) {
    case SIGHUP:
      return "hang-up signal (SIGHUP)";
    case SIGTERM:
      return "asked to stop (SIGTERM)";
    case SIGINT:
      return "interrupted (SIGINT)";
    default:
      break;
  }
  const bios::Video& video = bios::Screen();
  for (int r = video.Rows() - 1; r >= 0; --r) {
    std::string line;
    for (int c = 0; c < bios::kColumns; ++c) line += static_cast<char>(video.At(r, c).ch);
    const std::size_t last = line.find_last_not_of(" \0", std::string::npos, 2);
    const std::size_t first = line.find_first_not_of(" \0", 0, 2);
    if (last != std::string::npos) return line.substr(first, last - first + 1);
  }
  return "the door ended";
}

}  // namespace

void StartAttachNode(const char* program) {
  AttachNode& n = Node();
  std::string name = program != nullptr ? program : "door";
  n.door = name.substr(name.rfind('/') + 1);
  host::AttachServer::Hooks hooks;
  hooks.who = WhoIsOn;
  hooks.watched = Watched;
  hooks.needs_screen = SendScreenNow;
  hooks.key = TakeKey;
  std::string error;
  if (!n.server.Open(host::AttachSocketPath(Session.FileNode), std::move(hooks), &error))
    host::EchoToStandardError("attach socket: " + error + "\n");
}

void DiscardAttachKeys() {
  Node().keys.Clear();
}

void EndAttachNode(int exit_code) {
  AttachNode& n = Node();
  if (!n.server.IsOpen()) return;
  Watched(false);
  // The door's last words before how it ended.
  if (n.server.Watchers() > 0 && !n.shown.Shows(bios::Screen()))
    SendScreen(n, host::CurrentClock().MonotonicNs());
  n.server.SendEndAndClose({static_cast<std::uint16_t>(exit_code), EndReason()});
}

}  // namespace torvex
