// SPDX-License-Identifier: MIT
// The 8250 family (8250B, 16450, 16550, 16550A) as its datasheets name it: register offsets from
// the base address and the bits of each register. The chip model, the kit's driver and the host
// line all take their numbers from here.
#pragma once

#include <cstdint>

namespace torvex::datasheet::uart8250 {

// Register offsets. DLAB (LCR bit 7) swaps offsets 0 and 1 for the divisor latch.
constexpr std::uint16_t kRbr = 0;  // receive buffer (read, DLAB 0)
constexpr std::uint16_t kThr = 0;  // transmit holding (write, DLAB 0)
constexpr std::uint16_t kDll = 0;  // divisor latch low (DLAB 1)
constexpr std::uint16_t kIer = 1;  // interrupt enable (DLAB 0)
constexpr std::uint16_t kDlm = 1;  // divisor latch high (DLAB 1)
constexpr std::uint16_t kIir = 2;  // interrupt identification (read)
constexpr std::uint16_t kFcr = 2;  // FIFO control (write)
constexpr std::uint16_t kLcr = 3;  // line control
constexpr std::uint16_t kMcr = 4;  // modem control
constexpr std::uint16_t kLsr = 5;  // line status
constexpr std::uint16_t kMsr = 6;  // modem status
constexpr std::uint16_t kScr = 7;  // scratch (not on the 8250B)
constexpr std::uint16_t kRegisterCount = 8;

// IER
constexpr std::uint8_t kIerRda = 0x01;   // received data available (and FIFO time-out)
constexpr std::uint8_t kIerThre = 0x02;  // transmit holding register empty
constexpr std::uint8_t kIerRls = 0x04;   // receiver line status
constexpr std::uint8_t kIerMs = 0x08;    // modem status
constexpr std::uint8_t kIerAll = kIerRda | kIerThre | kIerRls | kIerMs;  // bits 7..4 read 0
constexpr std::uint8_t kIerAllButThre = kIerRda | kIerRls | kIerMs;

// IIR
constexpr std::uint8_t kIirNoInt = 0x01;   // no interrupt pending
constexpr std::uint8_t kIirIdBits = 0x06;  // which source, under the time-out bit
constexpr std::uint8_t kIirMs = 0x00;      // modem status (lowest priority)
constexpr std::uint8_t kIirThre = 0x02;    // transmit holding register empty
constexpr std::uint8_t kIirRda = 0x04;     // received data available
constexpr std::uint8_t kIirRls = 0x06;     // receiver line status (highest priority)
constexpr std::uint8_t kIirTimeout =
    0x0C;  // character time-out (FIFO mode; reads as RDA in kIirIdBits)
constexpr std::uint8_t kIirIdMask = 0x0F;     // bit 0 and the identification
constexpr std::uint8_t kIirReserved = 0x30;   // bits 5..4, always 0
constexpr std::uint8_t kIirFifo = 0xC0;       // FIFO on: 11 on a 16550A, 10 on a 16550
constexpr std::uint8_t kIirFifo16550 = 0x80;  // the 16550's broken FIFO: bit 7 alone
constexpr int kIirFifoShift = 6;              // bits 7..6 as a number 0..3

// FCR
constexpr std::uint8_t kFcrEnable = 0x01;     // FIFOs on
constexpr std::uint8_t kFcrClearRx = 0x02;    // empty the receive FIFO
constexpr std::uint8_t kFcrClearTx = 0x04;    // empty the transmit FIFO
constexpr std::uint8_t kFcrDma = 0x08;        // DMA mode select (RXRDY/TXRDY pins only)
constexpr std::uint8_t kFcrTrigger = 0xC0;    // receive trigger level, bits 7..6
constexpr std::uint8_t kFcrTrigger1 = 0x00;   // 1 byte
constexpr std::uint8_t kFcrTrigger4 = 0x40;   // 4 bytes
constexpr std::uint8_t kFcrTrigger8 = 0x80;   // 8 bytes
constexpr std::uint8_t kFcrTrigger14 = 0xC0;  // 14 bytes
constexpr int kFcrTriggerShift = 6;           // bits 7..6 as a number 0..3

// LCR
constexpr std::uint8_t kLcrWordLength = 0x03;  // data bits - 5
constexpr std::uint8_t kLcr8Bits = 0x03;       // word length 8
constexpr std::uint8_t kLcrStop = 0x04;        // two stop bits (1.5 with 5 data bits)
constexpr std::uint8_t kLcrParity = 0x38;      // parity enable, even, stick
constexpr std::uint8_t kLcrParityEnable = 0x08;
constexpr std::uint8_t kLcrEvenParity = 0x10;
constexpr std::uint8_t kLcrStickParity = 0x20;
constexpr std::uint8_t kLcrFormat = kLcrWordLength | kLcrStop | kLcrParity;  // the frame
constexpr std::uint8_t kLcrBreak = 0x40;  // hold the line in break
constexpr std::uint8_t kLcrDlab = 0x80;   // divisor latch access

// MCR
constexpr std::uint8_t kMcrDtr = 0x01;   // data terminal ready
constexpr std::uint8_t kMcrRts = 0x02;   // request to send
constexpr std::uint8_t kMcrOut1 = 0x04;  // user output 1 (RI in loopback)
constexpr std::uint8_t kMcrOut2 = 0x08;  // on a PC: enables the interrupt output onto the IRQ
constexpr std::uint8_t kMcrLoop = 0x10;  // loopback
constexpr std::uint8_t kMcrUsed = 0x1F;  // bits 7..5 read 0

// LSR
constexpr std::uint8_t kLsrDr = 0x01;         // data ready
constexpr std::uint8_t kLsrOe = 0x02;         // overrun error
constexpr std::uint8_t kLsrPe = 0x04;         // parity error
constexpr std::uint8_t kLsrFe = 0x08;         // framing error
constexpr std::uint8_t kLsrBi = 0x10;         // break interrupt
constexpr std::uint8_t kLsrThre = 0x20;       // transmit holding register (or FIFO) empty
constexpr std::uint8_t kLsrTemt = 0x40;       // transmitter empty (holding and shift register)
constexpr std::uint8_t kLsrFifoError = 0x80;  // a byte in the receive FIFO has an error
// What raises the receiver line status interrupt and clears on an LSR read: the three errors
// and a break.
constexpr std::uint8_t kLsrLineStatusEvents = kLsrOe | kLsrPe | kLsrFe | kLsrBi;
// The errors of the received data a driver reports to its program; a break is a line condition,
// not a bad byte.
constexpr std::uint8_t kLsrDataErrors = kLsrOe | kLsrPe | kLsrFe;

// MSR
constexpr std::uint8_t kMsrDcts = 0x01;  // CTS changed
constexpr std::uint8_t kMsrDdsr = 0x02;  // DSR changed
constexpr std::uint8_t kMsrTeri = 0x04;  // RI went off (trailing edge)
constexpr std::uint8_t kMsrDdcd = 0x08;  // DCD changed
constexpr std::uint8_t kMsrCts = 0x10;   // clear to send
constexpr std::uint8_t kMsrDsr = 0x20;   // data set ready
constexpr std::uint8_t kMsrRi = 0x40;    // ring indicator
constexpr std::uint8_t kMsrDcd = 0x80;   // data carrier detect
constexpr std::uint8_t kMsrDeltas = kMsrDcts | kMsrDdsr | kMsrTeri | kMsrDdcd;
// The deltas that latch until the program reads them (the trailing-edge ring is an event).
constexpr std::uint8_t kMsrLevelDeltas = kMsrDcts | kMsrDdsr | kMsrDdcd;

// The divisor latch runs from a 1.8432 MHz clock divided by 16.
constexpr std::uint32_t kDivisorClock = 115200;

}  // namespace torvex::datasheet::uart8250
