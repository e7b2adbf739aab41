// SPDX-License-Identifier: MIT
// Draws a test picture on the host terminal and reports the keystrokes it reads; the
// end-to-end tests of the host terminal run it under a pseudo-terminal.
//
//   screen_demo [--keys N] [--mono] [--echo TEXT]
//
// Rows 2 and 3 show the 16 foreground and 8 background colours from column 10, row 4 blinks,
// rows 6-13 hold the 256 glyphs, 32 a row. Each key read is shown as "n KEY xxxx FLAGS yy" from
// row 16 on, n counting from 1. After N keys (default 1; 0: never) the program ends with the last
// key's ASCII code, or its scan code when the ASCII code is 0. Keys with a meaning: "b" rings the
// bell, "s" runs the shell command in SCREEN_DEMO_CHILD with the terminal suspended, "c" crashes
// (SIGSEGV). SIGTERM, SIGHUP and SIGINT end it through the exit chain with 128 + the signal number.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "app/frame/host_connection.h"
#include "platform/bios/keyboard.h"
#include "platform/bios/speaker.h"
#include "platform/bios/ticks.h"
#include "platform/bios/video.h"
#include "platform/dos/process.h"
#include "platform/host/signals.h"
#include "platform/host/stderr_echo.h"
#include "platform/host/terminal.h"

extern char** environ;

namespace {

using torvex::bios::Screen;

int key_limit = 1;
bool monochrome = false;
std::string echo_text;

void Put(int row, int col, std::string_view text, std::uint8_t attr) {
  for (char c : text)
    Screen().Poke(row, col++, torvex::bios::Cell{static_cast<std::uint8_t>(c), attr});
}

void DrawPicture() {
  auto& v = Screen();
  v.SetMode(monochrome ? 7 : 3);
  Put(0, 0, " TORVeX screen demo", 0x1F);
  for (int c = 19; c < torvex::bios::kColumns; ++c) Put(0, c, " ", 0x1F);
  Put(2, 0, "Colours:", 0x07);
  for (int i = 0; i < 16; ++i) v.Poke(2, 10 + i, {'X', static_cast<std::uint8_t>(i)});
  Put(3, 0, "Backs:", 0x07);
  for (int i = 0; i < 8; ++i) v.Poke(3, 10 + i, {'Y', static_cast<std::uint8_t>(i << 4 | 0x0F)});
  Put(4, 0, "Blink:", 0x07);
  Put(4, 10, "BLINK", 0x8E);
  for (int b = 0; b < 256; ++b) v.Poke(6 + b / 32, b % 32, {static_cast<std::uint8_t>(b), 0x07});
  Put(15, 0, "Press a key", 0x0A);
  v.SetCursorPos(20, 5);
}

void RunChild() {
  const char* command = std::getenv("SCREEN_DEMO_CHILD");
  if (command == nullptr) command = "true";
  torvex::host::SuspendHostTerminal();
  const char* argv[] = {"sh", "-c", command, nullptr};
  pid_t pid;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) == 0) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  torvex::host::ResumeHostTerminal();
}

void Body() {
  DrawPicture();
  if (!echo_text.empty()) torvex::host::EchoToStandardError(echo_text + "\n");
  int count = 0;
  for (;;) {
    while (!torvex::bios::KeystrokeAvailable()) torvex::bios::ReleaseTimeSlice();
    std::uint8_t flags = torvex::bios::ShiftFlags();
    std::uint16_t key = torvex::bios::ReadKeystroke();
    ++count;
    char line[40];
    std::snprintf(line, sizeof line, "%d KEY %04X FLAGS %02X ", count, key, flags);
    Put(16 + (count - 1) % 8, 0, line, 0x0E);
    switch (key & 0xFF) {
      case 'b':
        torvex::bios::Beep();
        break;
      case 's':
        RunChild();
        break;
      case 'c':
        ::raise(SIGSEGV);
        break;
      default:
        break;
    }
    if (key_limit != 0 && count >= key_limit)
      torvex::dos::Halt((key & 0xFF) != 0 ? key & 0xFF : key >> 8);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--keys" && i + 1 < argc) {
      key_limit = std::atoi(argv[++i]);
    } else if (a == "--mono") {
      monochrome = true;
    } else if (a == "--echo" && i + 1 < argc) {
      echo_text = argv[++i];
    } else {
      std::fprintf(stderr, "usage: screen_demo [--keys N] [--mono] [--echo TEXT]\n");
      return 2;
    }
  }
  torvex::frame::ConnectMachineToHost();
  torvex::host::InstallTerminationSignals(
      [](int sig) { torvex::dos::Halt(static_cast<std::uint16_t>(128 + sig)); });
  torvex::host::StartHostTerminal();
  int code = torvex::dos::RunProgram(Body);
  torvex::host::StopHostTerminal();
  return code;
}
