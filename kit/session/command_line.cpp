// SPDX-License-Identifier: MIT
#include "kit/session/command_line.h"

#include "kit/session/caller_options.h"
#include "kit/session/drop_format.h"
#include "kit/session/session.h"
#include "platform/dos/crt.h"
#include "platform/dos/process.h"
#include "platform/dos/program_args.h"

namespace torvex {
namespace {

// Turns the arguments into session settings in two passes, with the loading of the BBS's files
// between them. The first pass takes what the loading depends on, such as the node and the drop
// file's path; the second applies switches that override what the loading may have set. A refused
// argument or the help switch writes its lines to standard output and halts, so control does not
// come back from either.
constexpr char kRule = '\xC4';
constexpr std::string_view kHelpAbout = "[ TORVeX 2.67 Door Kit ]";

// Reads arg[1], so CheckForm must have passed the argument first. Only a to z are folded; ? comes
// back as it is.
char SwitchLetter(const std::string& arg) {
  char c = arg[1];
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Too short or without "/" or "-": the same check in both passes.
void CheckForm(const std::string& arg) {
  if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) CommandLineError(1, "");
}

// A lone -- is not long: it goes on to the letter switch, where '-' matches no case and is
// ignored.
bool IsLongSwitch(const std::string& arg) {
  return arg.size() > 2 && arg[0] == '-' && arg[1] == '-';
}

// The node of another BBS's drop file: -N followed by 0..255. The native files keep one digit.
bool ReadWideNode(const std::string& arg) {
  // One to three digits, so n reaches at most 999 and cannot overflow: -N255 is taken, -N256
  // refused. FileNode is written only on success.
  if (arg.size() < 3 || arg.size() > 5) return false;
  int n = 0;
  for (std::size_t i = 2; i < arg.size(); ++i) {
    if (arg[i] < '0' || arg[i] > '9') return false;
    n = n * 10 + (arg[i] - '0');
  }
  if (n > 255) return false;
  Session.FileNode = static_cast<std::uint8_t>(n);
  return true;
}

void FirstPass() {
  bool other_bbs = false;
  // Looked for ahead of the main loop because -N may stand before --drop= on the line, and the
  // form allowed for -N depends on it.
  for (int i = 1; i <= dos::ParamCount(); ++i)
    if (dos::ParamStr(i).starts_with("--drop=")) other_bbs = true;
  for (int i = 1; i <= dos::ParamCount(); ++i) {
    std::string arg = dos::ParamStr(i);
    CheckForm(arg);
    if (IsLongSwitch(arg)) {
      if (!ReadLongSwitch(arg)) CommandLineError(1, "");
      continue;
    }
    switch (SwitchLetter(arg)) {
      case '?':
        ShowSwitchHelp();
      case 'D':
        Session.DirectScreenWrites = false;
        break;
      case 'N':
        Options.node_given = true;
        if (other_bbs) {
          if (!ReadWideNode(arg)) CommandLineError(2, "");
          break;
        }
        if (arg.size() > 3) CommandLineError(2, "");
        // A bare -N has no digit: node 0.
        Session.FileNode = arg.size() == 3 && arg[2] >= '0' && arg[2] <= '9'
                               ? static_cast<std::uint8_t>(arg[2] - '0')
                               : 0;
        break;
      case 'Q':
        Session.QuietMode = true;
        break;
      default:
        break;
    }
  }
}

void SecondPass() {
  for (int i = 1; i <= dos::ParamCount(); ++i) {
    std::string arg = dos::ParamStr(i);
    CheckForm(arg);
    // FirstPass has already applied these and halted on a bad value.
    if (IsLongSwitch(arg)) continue;
    switch (SwitchLetter(arg)) {
      case 'A':
        Session.AnsiColour = false;
        break;
      case 'C':
        Session.CarrierCheck = false;
        break;
      case 'L':
        // ApplyDropInfo assigns LocalMode from the drop file, so this has to come after the
        // loading.
        Session.LocalMode = true;
        break;
      case 'T':
        Session.TimeCheck = false;
        break;
      default:  // 'I' changes nothing: the local screen always has its own interpreter
        break;
    }
  }
}

void WriteLines(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) all += l + "\r\n";
  dos::WriteStandardOutput(all);
}

}  // namespace

std::string HomeDirFromEnvironment() {
  std::string dir = dos::GetEnv("PCEXPRESS");
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') {
    // C:\PCE gets a backslash; /bbs, a path with both separators or a bare name gets a slash.
    bool dos_style = dir.find('\\') != std::string::npos && dir.find('/') == std::string::npos;
    dir += dos_style ? '\\' : '/';
  }
  return dir;
}

void SetHomeDirFromEnvironment() {
  Session.HomeDir = HomeDirFromEnvironment();
}

void ReadCommandLine() {
  FirstPass();
  SetHomeDirFromEnvironment();
  LoadSessionFiles();
  SecondPass();
}

std::vector<std::string> SwitchHelpLines() {
  std::string rule(78, kRule);
  // Centres the title without changing the width: 24 characters in 78 start at offset 27 and leave
  // 27 rule characters on each side.
  rule.replace((rule.size() - kHelpAbout.size()) / 2, kHelpAbout.size(), kHelpAbout);
  return {"",
          " Valid command line switches for all doors written with TORVeX Version 2.67",
          "",
          " -A  Force no ANSI color switch",
          " -C  Force no carrier checking switch",
          " -D  Force no direct screen writes switch",
          " -L  Force local mode switch",
          " -I  Force internal ansi emulation switch",
          " -N  Node number switch",
          " -T  Time limit override switch",
          " -Q  Local quiet mode switch",
          " -?  This help screen switch",
          " --drop=PATH     Drop file of another BBS (DOOR32.SYS, DOOR.SYS, DORINFO1.DEF)",
          " --charset=SET   Caller's character set, utf-8 or cp437 (else asked)",
          " --no-telnet     The BBS's socket carries no telnet framing",
          "",
          " " + rule};
}

std::vector<std::string> CommandLineErrorLines(std::uint8_t code, std::string_view extra) {
  std::vector<std::string> lines = {"", "TORVeX 2.67: Abnormal termination."};
  std::string line = "ERROR #" + std::to_string(code) + " ";
  if (!extra.empty()) {
    lines.push_back(line + std::string(extra));
    // The number has gone out with the extra text. Clearing it leaves the standard explanation
    // unnumbered on its own line and keeps the last branch from printing the number twice.
    line.clear();
  }
  if (code == 1) {
    lines.push_back(line + "Unknown or incorrect argument on command line.");
  } else if (code == 2) {
    lines.push_back(line + "Invalid or missing value in -N:x. \"x\" should be 0..9");
  } else if (!line.empty()) {
    lines.push_back(line);
  }
  lines.insert(lines.end(), {"", "Use /? or -? for help with command line switches...", ""});
  return lines;
}

void ShowSwitchHelp() {
  WriteLines(SwitchHelpLines());
  dos::Halt(0);
}

void CommandLineError(std::uint8_t code, std::string_view extra) {
  WriteLines(CommandLineErrorLines(code, extra));
  dos::Halt(code);
}

}  // namespace torvex
