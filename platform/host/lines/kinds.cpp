// SPDX-License-Identifier: MIT
// Every kind of host line, one row each. A new kind is a file of its own here with its opener
// (declared in parts.h) and one row below.
#include "platform/host/lines/parts.h"

namespace torvex::host {

namespace {

using lines::OpenFdLine;
using lines::OpenPtyLine;
using lines::OpenStdioLine;
using lines::OpenTcpLine;
using lines::OpenTcpListenLine;
using lines::OpenTtyLine;

// tcp-listen: and pty: never get a caller from the OS by themselves: the door waits for one
// before its carrier test, as a modem answering the phone would.
// clang-format off
constexpr LineKind kKinds[] = {
    // name         prefix          match                  opener             waits  stdio  socket
    {"tty",        "/",            LineMatch::kPath,      OpenTtyLine,       false, false, false},
    {"tty",        "tty:",         LineMatch::kPrefix,    OpenTtyLine,       false, false, false},
    {"pty",        "pty:",         LineMatch::kPrefix,    OpenPtyLine,       true,  false, false},
    {"tcp-listen", "tcp-listen:",  LineMatch::kPrefix,    OpenTcpListenLine, true,  false, true},
    {"tcp",        "tcp:",         LineMatch::kPrefix,    OpenTcpLine,       false, false, true},
    {"fd",         "fd:",          LineMatch::kPrefix,    OpenFdLine,        false, false, true},
    {"stdio",      "stdio",        LineMatch::kWhole,     OpenStdioLine,     false, true,  true},
};
// clang-format on

}  // namespace

const std::span<const LineKind> kLineKinds{kKinds};

}  // namespace torvex::host
