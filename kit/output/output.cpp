// SPDX-License-Identifier: MIT
#include "kit/output/output.h"

#include "kit/comm/caller_side.h"
#include "kit/output/caller_charset.h"
#include "kit/output/colour_codes.h"
#include "kit/output/local_screen.h"
#include "kit/output/macros.h"
#include "kit/session/session.h"
#include "platform/bios/ticks.h"
#include "platform/dos/crt.h"
#include "platform/dos/process.h"

namespace torvex {

bool PipeCodesOn = true;
bool MacrosOn = true;
bool ColourCodesOn = true;

namespace {

// Constant-initialised, so that output from any static start-up code finds the local screen.
constinit LocalWriter local_writer = LocalWrite;

constexpr std::string_view kNoCarrier = "No carrier..., Exiting with error level 99.\r\n";

enum class LineEnd { kNone, kCrLf };

// The two ends: the local screen first, then the caller.
void Deliver(Text& buf) {
  EchoLocal(buf);
  if (!Session.LocalMode) SendRemoteRun(buf.view());
}

void Pipeline(std::string_view text, LineEnd end) {
  Text buf(text);
  if (CarrierLost()) NoCarrierExit();
  if (PipeCodesOn && buf.contains('|')) ExpandPipeCodes(buf);
  if (MacrosOn && buf.contains('@')) ExpandMacros(buf);
  if (ColourCodesOn && buf.contains('@')) ExpandColourCodes(buf);
  if (end == LineEnd::kCrLf) buf += "\r\n";
  Deliver(buf);
}

}  // namespace

// Before start-up has decided, CarrierCheck still holds its load-time true while no port is
// open; only an open port can report a lost carrier.
bool CarrierLost() {
  CallerSide& caller = TheCallerSide();
  return Session.CarrierCheck && caller.PortOpen() && !caller.CarrierPresent();
}

void PrintLine(std::string_view text) {
  Pipeline(text, LineEnd::kCrLf);
}
void PrintText(std::string_view text) {
  Pipeline(text, LineEnd::kNone);
}

void PrintVerbatim(std::string_view text) {
  Text buf(text);
  Deliver(buf);
}

void NewLine() {
  PrintText("\r\n");
}
void ClearScreen() {
  // ANSI.SYS homes the cursor on ESC [ 2 J; VT-style terminals do not, so the home is sent too.
  PrintText("\x1B[2J\x1B[H");
}
void SaveCursor() {
  PrintText("\x1B[s");
}
void RestoreCursor() {
  PrintText("\x1B[u");
}

void SetColour(std::uint8_t attr) {
  if (!Session.AnsiColour) return;
  PrintText(AnsiColourPrefix(attr) + "m");
}

namespace {

// The plain wait: time slices until the port has room; always true. Giving up the time slice is
// one pass of the event loop here: the host line drains while the door sleeps.
bool WaitForSendRoomPlainly() {
  CallerSide& caller = TheCallerSide();
  while (!caller.SendRoom()) bios::ReleaseTimeSlice();
  return true;
}

}  // namespace

bool (*WaitForSendRoom)() = WaitForSendRoomPlainly;

void SendRawByte(std::uint8_t byte) {
  // A byte the line will never take is dropped, as a modem drops what it cannot send.
  if (!WaitForSendRoom()) return;
  TheCallerSide().Send(byte);
}

namespace {

// Kept out of line, so that a CP437 caller's byte costs a test and a jump on its way to the line
// (inlined, its frame was set up for every byte).
[[gnu::noinline]] void SendAsUtf8(std::uint8_t byte) {
  Cp437ToUtf8Stream::Bytes out = CallerOutputStream().Put(byte);
  for (std::size_t i = 0; i < out.n; ++i) SendRawByte(out.b[i]);
}

}  // namespace

void SendRemoteChar(std::uint8_t byte) {
  if (CallerCharset() == Charset::kCp437) return SendRawByte(byte);
  SendAsUtf8(byte);
}

void SendRemoteRun(std::string_view bytes) {
  if (CallerCharset() != Charset::kCp437) {
    for (char c : bytes) SendAsUtf8(static_cast<std::uint8_t>(c));
    return;
  }
  CallerSide& caller = TheCallerSide();
  while (!bytes.empty()) {
    // As SendRawByte: a byte the line will never take is dropped, and the wait asked again for
    // the next.
    if (!WaitForSendRoom()) {
      bytes.remove_prefix(1);
      continue;
    }
    bytes.remove_prefix(caller.SendRun(bytes));
  }
}

void EchoLocal(Text& text) {
  if (Session.QuietMode)
    for (std::size_t i = text.size(); i-- > 0;)
      if (text[i] == '\a') text.erase(i, 1);
  local_writer(text.view());
}

void SetLocalWriter(LocalWriter writer) {
  local_writer = writer ? writer : LocalWrite;
}

void NoCarrierExit() {
  // The door's standard output, not the pipeline: the local screen through the window writer,
  // and the host's standard error so that the reason stays readable after the terminal is
  // restored.
  dos::WriteStandardOutput(kNoCarrier);
  dos::Halt(99);
}

}  // namespace torvex
