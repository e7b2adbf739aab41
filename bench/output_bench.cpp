// SPDX-License-Identifier: MIT
// The output hot paths in one process, without a host: the pipeline's PrintLine of a text line
// and DisplayFile's one-byte PrintText into a null port (open, carrier up, always room), with and
// without the local screen; LocalWrite of a screenful of text lines and of ANSI art into the
// in-memory screen; and memcpy of the same bytes as the baseline. Bytes per second are the
// caller's bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/frame/host_connection.h"
#include "kit/comm/port_interface.h"
#include "kit/comm/port_table.h"
#include "kit/comm/uart.h"
#include "kit/output/local_screen.h"
#include "kit/output/output.h"
#include "kit/session/session.h"
#include "kit/startup/start.h"
#include "platform/bios/video.h"
#include "platform/pc/machine.h"
#include "sink_line.h"
#include "support/quiet_caller.h"

namespace {

using namespace torvex;

std::uint64_t sent = 0;

// An open port with its carrier and always room, which counts each byte and drops it.
class DroppingPort : public testing::QuietCaller {
 public:
  bool PortOpen() override { return true; }
  bool CarrierPresent() override { return true; }
  void Send(std::uint8_t) override { ++sent; }
  std::size_t SendRun(std::string_view bytes) override {
    sent += bytes.size();
    return bytes.size();
  }
};
DroppingPort null_port;

// A remote session after start-up whose port takes every byte and drops it.
void NullPort(bool local_screen) {
  frame::ConnectMachineToHost();
  ResetAllModules();
  InitialiseModules();
  Session.LocalMode = false;
  Session.CarrierCheck = true;
  SetLocalWriter(local_screen ? LocalWrite : [](std::string_view) {});
  SetCallerSide(&null_port);
}

void Restore() {
  ResetAllModules();
}

// print_door's lines: 79 characters, no "|" and no "@".
std::string TextLine(int i) {
  static const std::string kText =
      "The quick brown fox jumps over the lazy dog. The quick brown fox jumps over the lazy dog. "
      "The quick brown fox jumps over the lazy dog. ";
  char number[16];
  std::snprintf(number, sizeof number, "%08d ", i);
  return number + kText.substr(static_cast<std::size_t>(i % 44), 70);
}

// A screenful of ANSI art: colour changes mid-line and CP437 blocks, each row reset before CR LF.
std::string AnsiScreen() {
  std::mt19937 rng(1996);
  const char glyphs[] = "\xB0\xB1\xB2\xDB\xDC\xDF TORVeX";
  std::string out;
  for (int row = 0; row < 24; ++row) {
    for (int col = 0; col < 79;) {
      int run = 1 + static_cast<int>(rng() % 12);
      out += "\x1b[" + std::to_string(rng() % 2) + ";" + std::to_string(30 + rng() % 8) + ";" +
             std::to_string(40 + rng() % 8) + "m";
      for (int k = 0; k < run && col < 79; ++k, ++col) out += glyphs[rng() % (sizeof glyphs - 1)];
    }
    out += "\x1b[0m\r\n";
  }
  return out;
}

void BM_PrintLine(benchmark::State& state) {
  NullPort(state.range(0) != 0);
  std::vector<std::string> lines;
  for (int i = 0; i < 64; ++i) lines.push_back(TextLine(i));
  std::size_t i = 0;
  sent = 0;
  for (auto _ : state) PrintLine(lines[i++ & 63]);
  state.SetBytesProcessed(static_cast<std::int64_t>(sent));
  state.SetLabel(state.range(0) ? "null port, local screen" : "null port, no local screen");
  Restore();
}
BENCHMARK(BM_PrintLine)->Arg(0)->Arg(1);

// The whole way a remote session's text takes, on the machine: the pipeline, the kit's UART
// driver and the UART model (a 16550A with its FIFO switched on, as a session's start-up
// leaves it: 16 bytes per transmit interrupt), into a line that always has room.
void BM_PrintLineUart(benchmark::State& state) {
  bench::SinkLine line;
  frame::ConnectMachineToHost();  // run alone (instructions.py) nothing before has connected it
  ResetAllModules();
  InitialiseModules();
  pc::TheMachine().AttachLine(0, &line);
  Session.LocalMode = false;
  Session.CarrierCheck = true;
  SetFifo(UartBase[0], true, 8);
  PortDriver.OpenKeepLine(SessionComPort, 0, SessionInBufferSize, SessionOutBufferSize);
  if (state.range(0) == 0) SetLocalWriter([](std::string_view) {});
  std::vector<std::string> lines;
  for (int i = 0; i < 64; ++i) lines.push_back(TextLine(i));
  std::size_t i = 0;
  for (auto _ : state) PrintLine(lines[i++ & 63]);
  state.SetBytesProcessed(static_cast<std::int64_t>(line.sent));
  state.counters["interrupts/byte"] =
      static_cast<double>(pc::DispatchedInterrupts()) / static_cast<double>(line.sent);
  state.SetLabel(state.range(0) ? "UART, local screen" : "UART, no local screen");
  PortDriver.ClosePort(SessionComPort);
  SessionComPort = nullptr;
  Restore();
}
BENCHMARK(BM_PrintLineUart)->Arg(0)->Arg(1);

// DisplayFile sends a file one byte per PrintText.
void BM_PrintTextOneByte(benchmark::State& state) {
  NullPort(state.range(0) != 0);
  const std::string art = AnsiScreen();
  std::size_t i = 0;
  sent = 0;
  for (auto _ : state) {
    PrintText(std::string_view(&art[i], 1));
    if (++i == art.size()) i = 0;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(sent));
  state.SetLabel(state.range(0) ? "ANSI art, null port, local screen"
                                : "ANSI art, null port, no local screen");
  Restore();
}
BENCHMARK(BM_PrintTextOneByte)->Arg(0)->Arg(1);

void BM_LocalWriteScreenful(benchmark::State& state) {
  ResetAllModules();
  InitialiseModules();
  std::string screen;
  if (state.range(0)) {
    screen = AnsiScreen();
  } else {
    for (int i = 0; i < 24; ++i) screen += TextLine(i) + "\r\n";
  }
  for (auto _ : state) LocalWrite(screen);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * screen.size()));
  state.SetLabel(state.range(0) ? "24 rows of ANSI art" : "24 text lines");
}
BENCHMARK(BM_LocalWriteScreenful)->Arg(0)->Arg(1);

void BM_MemcpyScreenful(benchmark::State& state) {
  std::string screen;
  for (int i = 0; i < 24; ++i) screen += TextLine(i) + "\r\n";
  std::vector<char> to(screen.size());
  for (auto _ : state) {
    std::memcpy(to.data(), screen.data(), screen.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * screen.size()));
  state.SetLabel("baseline");
}
BENCHMARK(BM_MemcpyScreenful);

}  // namespace

BENCHMARK_MAIN();
