// SPDX-License-Identifier: MIT
#include "app/oneliner/oneliner.h"

#include <string>

#include "app/oneliner/store.h"
#include "kit/console/keys.h"
#include "kit/console/line_editor.h"
#include "kit/console/status_bar.h"
#include "kit/output/output.h"
#include "kit/session/session.h"
#include "platform/dos/crt.h"
#include "platform/dos/process.h"

namespace torvex::oneliner {

const char* const kStoreName = "KRU!TEXT.DAT";
const char* const kDefaultLine =
    "|08(|07empty|08) |03Be the first to leave your mark: answer |13y|03!";
const char* const kBanner =
    "^TORVeX Oneliner^ 1.0  -  the wall of ^14^ lines callers leave each other";
const char* const kFarewell = "@X03Thanks for reading the wall. See you on the next call!";

namespace {

// Five rows of block letters, 78 columns each, with their colour codes.
constexpr const char* kLogoRows[] = {
    "@X03  +       ____    _   _   _____   _       ___   _   _   _____   ____       +  ",
    "@X03  :      / __ \\  | \\ | | | ____| | |     |_ _| | \\ | | | ____| |  _ \\      :  ",
    "@X05  :     | |  | | |  \\| | |  _|   | |      | |  |  \\| | |  _|   | |_/ /     :  ",
    "@X05  :     | |__| | | |\\  | | |___  | |___   | |  | |\\  | | |___  |  _  \\     :  ",
    "@X01  +      \\____/  |_| \\_| |_____| |_____| |___| |_| \\_| |_____| |_| \\_\\     +  ",
};

struct LogoPiece {
  std::uint8_t colour;
  const char* text;
};
// The sixth row: 81 characters in nine pieces, with no line end after it.
constexpr LogoPiece kLogoBase[] = {
    {5, "+--------"}, {1, "/________\\"}, {5, "------morvelia------"}, {1, "/"},
    {5, "+   "},      {1, "/________\\"}, {5, "---------------kru"},   {1, "\\____|"},
    {1, "|  "},
};

const char kPrompt[] =
    "`--------------------- @X03Add a new line to oneliner@X01? (@X05y@X01/@X05n@X01) "
    "---------------------\xEF";
const char kInputHeader[] =
    ".------------------- @X03Enter text below, up to @X0570 @X03characters @X01"
    "-------------------.";

}  // namespace

void LoadOneliners(OnelinerLines& lines) {
  bool opened = false;
  StoreStatus read = ReadStore(kStoreName, lines, &opened);
  if (read == 0) return;
  // A store that opens but cannot be read is a run-time error: replacing it would lose it.
  if (opened) dos::RunError(read);
  // Only a missing store is made afresh; one that exists but cannot be opened is never
  // replaced by the default lines, as creating over it would fail on the original system too.
  bool created = false;
  StoreStatus status = 0;
  if (read == 2) {
    OnelinerLines defaults;
    defaults.fill(OnelinerLine(kDefaultLine));
    status = ReplaceStore(kStoreName, defaults, &created);
  }
  if (!created) {
    dos::WriteStandardOutput("Fatal disk I/O error!\r\n");
    dos::Halt(99);
  }
  if (status != 0) dos::RunError(status);
  if (StoreStatus st = ReadStore(kStoreName, lines)) dos::RunError(st);
}

void ShowLogo() {
  ClearScreen();
  SetColour(8);
  for (const char* row : kLogoRows) PrintLine(row);
  for (const LogoPiece& piece : kLogoBase) {
    SetColour(piece.colour);
    PrintText(piece.text);
  }
}

void ShowLines(const OnelinerLines& lines) {
  SetColour(3);
  for (const OnelinerLine& line : lines) {
    Text shown("    ");
    shown.append(line.view());
    shown.append("    ");
    PrintLine(shown);
  }
}

void AddOneliner(OnelinerLines& lines) {
  SetColour(1);
  PrintLine(kInputHeader);
  Text new_line;
  SetColour(5);
  PrintText("    ");
  InputLine(new_line, kLineMax, false, false, ' ');
  // Read afresh under the lock, so a line another node stored meanwhile is kept.
  if (StoreStatus st = AddToStore(kStoreName, new_line, lines)) dos::RunError(st);
  SetColour(1);
  PrintLine("`" + std::string(77, '-') + "\xEF");
}

void RunOneliner() {
  AboutText = kBanner;
  ShowStatusPage(9);
  ClearScreen();
  Session.AnsiColour = true;
  OnelinerLines lines;
  LoadOneliners(lines);
  ShowLogo();
  ShowLines(lines);
  SetColour(1);
  PrintLine(kPrompt);
  KeyCode answer = GetKey();
  if (answer >= 'a' && answer <= 'z') answer = static_cast<KeyCode>(answer - 'a' + 'A');
  if (answer == 'Y') {
    AddOneliner(lines);
  } else if (answer == 'N') {
    PrintLine(kFarewell);
  }
  dos::Halt(0);
}

}  // namespace torvex::oneliner
