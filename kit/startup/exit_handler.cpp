// SPDX-License-Identifier: MIT
#include "kit/startup/exit_handler.h"

#include <string>

#include "kit/comm/port.h"
#include "kit/console/keys.h"
#include "kit/output/colour_codes.h"
#include "kit/output/local_screen.h"
#include "kit/output/output.h"
#include "kit/session/drop_format.h"
#include "kit/session/session.h"
#include "kit/session/shared_files.h"
#include "kit/startup/start.h"
#include "platform/bios/video.h"
#include "platform/dos/crt.h"

namespace torvex {
namespace {

// Winds the program down and words its run-time errors. ExitHandler saves the caller's time,
// writes the drop file back, reports a trapped error, closes the port and restores the screen, in
// that order, because each stage relies on what the later ones take away. The stages that call
// into other modules run inside Step, so an end raised in one does not stop the rest. The error
// state is shared through the dos globals ExitCode, ErrorAddrSet and ErrorAddr, which the report
// reads and then clears.
constexpr char kRule = '\xC4';

char Hex(unsigned v) {
  return "0123456789ABCDEF"[v & 0xF];
}

// Goes from the high digit to the low and keeps leading zeros: 0x01AF gives "01AF".
void AppendHex4(Text& t, std::uint16_t v) {
  for (int shift = 12; shift >= 0; shift -= 4) t.push_back(Hex(v >> shift));
}

// A write-back failure becomes the run-time error it is, unless one is already ending the
// program: the first fault is the one reported.
void RaiseQuietly(std::uint16_t code, dos::SourceLocation where = dos::SourceLocation::current()) {
  if (dos::ErrorAddrSet) return;
  dos::ExitCode = static_cast<std::uint8_t>(code);
  dos::ErrorAddrSet = true;
  dos::ErrorAddr = dos::LocationOf(where);
}

void ShowRuntimeErrorReport() {
  std::uint8_t code = static_cast<std::uint8_t>(dos::ExitCode);
  // Built before anything is printed, since the code and address are cleared further down. If
  // printing is cut short by a ProgramEnd, that clearing is skipped and the error stays set.
  std::vector<Text> lines = RuntimeErrorReportLines(code, dos::ErrorAddr);
  SetColours(7, 0);
  ClearScreen();
  for (int i = 0; i < 3; ++i) NewLine();
  // All but the last blank line, which follows the reset of the exit code.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].empty())
      NewLine();
    else
      PrintLine(lines[i]);
  }
  dos::ExitCode = 0;
  dos::ErrorAddrSet = false;
  dos::ErrorAddr = {};
  NewLine();
  // The screen goes with the door, and the exit code is 0 by now: the report would be lost to
  // the sysop and the BBS's log but for standard error.
  std::string echo;
  // Stops one line earlier than the screen loop: of 11 lines the screen loop prints the first 10
  // and this echoes 9, leaving out both closing blanks.
  for (std::size_t i = 0; i + 2 < lines.size(); ++i) echo += lines[i].str() + "\r\n";
  dos::EchoStandardOutput(echo);
}

// Runs one step; an end asked for inside it (the pipeline's carrier loss, say) keeps its code
// but does not skip the steps that give the port and the screen back.
template <typename F>
void Step(F&& f) {
  // Only ProgramEnd is caught; an exception of another type still leaves the handler.
  try {
    f();
  } catch (const dos::ProgramEnd&) {
  }
}

}  // namespace

// The ranges meet without gaps from 1 to 249, so only 0 and 250 to 255 are unknown.
std::string_view RuntimeErrorClass(std::uint8_t code) {
  if (code >= 1 && code <= 99) return "DOS ERROR";
  if (code >= 100 && code <= 149) return "I/O ERROR";
  if (code >= 150 && code <= 199) return "CRITICAL ERROR";
  if (code >= 200 && code <= 249) return "FATAL ERROR";
  return "UNKNOWN ERROR";
}

// A code without a text of its own still gets its class from RuntimeErrorClass: 1 is a DOS ERROR
// with the default text.
std::string_view RuntimeErrorMessage(std::uint8_t code) {
  switch (code) {
    case 2:
      return "File not found";
    case 3:
      return "Path not found";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    case 6:
      return "Bad file handle";
    case 12:
      return "Bad file access code";
    case 15:
      return "Bad drive number";
    case 16:
      return "Can't remove current dir";
    case 17:
      return "Can't rename across drives";
    case 100:
      return "Disk read error, read past eof on Typed File";
    case 101:
      return "Disk write error";
    case 102:
      return "File not assigned";
    case 103:
      return "File not open";
    case 104:
      return "File not open for input";
    case 105:
      return "File not open for output";
    case 106:
      return "Bad numeric format";
    case 150:
      return "Disk is write-protected";
    case 151:
      return "Unknown diskette unit";
    case 152:
      return "Drive not ready";
    case 153:
      return "Unknown command";
    case 154:
      return "CRC error in data";
    case 155:
      return "Bad drive request structure length";
    case 156:
      return "Disk seek error";
    case 157:
      return "Unknown diskette type";
    case 158:
      return "Sector not found";
    case 159:
      return "Printer out of paper";
    case 160:
      return "Device write fault";
    case 161:
      return "Device read fault";
    case 162:
      return "Hardware failure";
    case 200:
      return "Division by zero";
    case 201:
      return "Range check";
    case 202:
      return "Stack overflow";
    case 203:
      return "Heap overflow (Not enough memory to run)";
    case 204:
      return "Bad pointer operation";
    case 205:
      return "Floating point overflow";
    case 206:
      return "Floating point underflow";
    case 207:
      return "Bad floating point operation";
    default:
      return "Unkown.";
  }
}

// Code 200 at segment 0x12, offset 0x34F gives "  FATAL ERROR: Division by zero at 0012:034F". The
// longest class name has 14 characters, so the cut at 16 shortens none of them.
Text RuntimeErrorLine(std::uint8_t code, dos::ErrorLocation where) {
  Text t("  ");
  t += std::string_view(RuntimeErrorClass(code)).substr(0, 16);
  t += ": ";
  t += RuntimeErrorMessage(code);
  t += " at ";
  AppendHex4(t, where.segment);
  t += ':';
  AppendHex4(t, where.offset);
  return t;
}

// The header rule is 7 + 21 + 37 = 65 characters wide, matching the closing rule; a new title
// needs a new right-hand length. ShowRuntimeErrorReport counts on the two blank lines at the end.
std::vector<Text> RuntimeErrorReportLines(std::uint8_t code, dos::ErrorLocation where) {
  Text header("  ");
  header.append(7, kRule);
  header += "[ ERROR INFORMATION ]";
  header.append(37, kRule);
  Text closing("  ");
  closing.append(65, kRule);
  return {"  * TORVeX has trapped a runtime error.",
          "",
          "  This is NOT a TORVeX error, TORVeX is just reporting the error so",
          "  you may inform the author of the error or take precautions not to",
          "  let an error in a door ruine your bbs.",
          "",
          header,
          RuntimeErrorLine(code, where),
          closing,
          "",
          ""};
}

// The address comes from the global, not the caller, so this has to run before the report clears
// it.
void DescribeRuntimeError(std::uint8_t code) {
  PrintLine(RuntimeErrorLine(code, dos::ErrorAddr));
}

void FatalError(std::uint8_t code, std::string_view message) {
  std::string text = "\r\n";
  text += message;
  text += "\a\r\nError code: " + std::to_string(code) + "\r\n";
  dos::WriteStandardOutput(text);
  dos::Halt(code);
}

void FileRunError(std::uint16_t dos_error, dos::SourceLocation where) {
  // The DOS code serves unchanged as the run-time error: 5 is reported as "File access denied".
  dos::RunError(static_cast<std::uint8_t>(dos_error), where);
}

void ExitHandler() {
  // Put back first, so that another end during the steps below goes to the earlier handler instead
  // of entering this one again.
  dos::ExitProc = SavedExitHandler;

  Step([] {
    if (Session.DropFileLoaded && Session.TimeCheck) Session.Caller().SetTimeLeft(MinutesLeft());
  });
  Step([] {
    if (Session.Format == nullptr) return;
    // The failure is only recorded, not raised, so the shutdown goes on and the report below can
    // show it.
    if (std::uint16_t err = Session.Format->WriteBack()) RaiseQuietly(err);
  });

  // Comes after the write-back, to include its failure, and before the port is closed and the
  // video mode restored, while the output still has somewhere to go.
  if (Session.TrapErrors && dos::ErrorAddrSet) Step(ShowRuntimeErrorReport);

  if (!Session.LocalMode) {
    Step(CloseSessionPort);
    Session.CarrierCheck = false;
  }

  // Drops the last SetShareMode choice, so files opened by a later exit handler start from the
  // default.
  OpenMode = kDefaultOpenMode;

  Step([] {
    bios::Video& v = bios::Screen();
    // Setting a mode clears the screen, so it is done only when the mode or the font differs;
    // otherwise the last text stays readable.
    if (v.Mode() != StartupVideoMode || v.Font8x8()) v.SetMode(StartupVideoMode);
    dos::TextAttr = StartupTextAttr;
    RestoreCursorShape();
  });
}

}  // namespace torvex
