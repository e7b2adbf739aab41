// SPDX-License-Identifier: MIT
// The machine layer's cost per byte: a handler in the driver's manner sending one byte per THRE
// interrupt into a line that always has room, and receiving FIFO-fulls from a line that always
// has bytes. Compare with memcpy of the same bytes, printed beside it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "kit/startup/start.h"
#include "platform/pc/cpu.h"
#include "platform/pc/io_bus.h"
#include "platform/pc/machine.h"
#include "sink_line.h"

namespace {

using namespace torvex::pc;

using torvex::bench::SinkLine;

std::size_t to_send = 0;
std::size_t received = 0;
constexpr std::uint16_t kBase = 0x3F8;

// The receive, transmit and end-of-interrupt steps the kit's UART driver takes.
void Handler() {
  for (std::uint8_t iir = Inb(kBase + 2); !(iir & 1); iir = Inb(kBase + 2)) {
    switch (iir & 0x06) {
      case 0x04:
        do {
          Inb(kBase);
          ++received;
        } while (Inb(kBase + 5) & 1);
        break;
      case 0x02:
        Inb(kBase + 5);
        if (to_send) {
          Outb(kBase + 1, 0x0F);
          Inb(kBase + 5);
          Outb(kBase, 'y');
          --to_send;
        } else {
          Outb(kBase + 1, 0x0D);
        }
        break;
      default:
        Inb(kBase + 5);
        Inb(kBase + 6);
    }
  }
  Outb(0x20, 0x20);
  std::uint8_t ier = Inb(kBase + 1);
  Outb(kBase + 1, 0);
  Outb(kBase + 1, ier);
}

void Open(SinkLine& line) {
  torvex::ResetAllModules();
  TheMachine().AttachLine(0, &line);
  SetVector(0x0C, Handler);
  Outb(kBase + 2, 0xC1);
  Outb(kBase + 1, 0x0D);
  Outb(0x21, Inb(0x21) & ~0x10);
  Outb(kBase + 4, 0x0B);
}

void BM_SendThroughThreInterrupts(benchmark::State& state) {
  SinkLine line;
  Open(line);
  for (auto _ : state) {
    to_send = 4096;
    {
      InterruptsOff off;
      Outb(kBase + 1, 0);
      Outb(kBase + 1, 0x0F);  // start: THRE raises at once
    }
    while (to_send) TheMachine().Pump();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 4096);
  state.counters["interrupts"] = static_cast<double>(DispatchedInterrupts());
}

void BM_ReceiveFifoFulls(benchmark::State& state) {
  SinkLine line;
  line.receiving = true;
  Open(line);
  for (auto _ : state) {
    received = 0;
    while (received < 4096) TheMachine().Pump();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 4096);
}

void BM_MemcpyBaseline(benchmark::State& state) {
  std::vector<char> a(4096, 'y'), b(4096);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 4096);
}

BENCHMARK(BM_SendThroughThreInterrupts);
BENCHMARK(BM_ReceiveFifoFulls);
BENCHMARK(BM_MemcpyBaseline);

}  // namespace

BENCHMARK_MAIN();
