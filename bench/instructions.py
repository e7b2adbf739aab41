#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Instructions per byte that a remote session's PrintLine costs, counted under callgrind.

Timings on a shared machine move by a third between runs; instruction counts do not. This runs
build/output_bench's BM_PrintLineUart (the pipeline, the kit's UART driver and the UART model,
without the local screen, or with it given --screen) under valgrind's callgrind and prints the
instructions of PrintLine per byte sent, and the functions that spend them, per byte.

usage: bench/instructions.py [--screen] [path/to/output_bench]
Needs valgrind (Debian package valgrind).
"""
import os, re, subprocess, sys, tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(os.environ.get("TORVEX_BUILD", os.path.join(ROOT, "build")))
COUNT = re.compile(r"^\s*([\d,]+)\s+\(\s*[\d.]+%\)\s+(\S.*?)(?:\s+\[.*\])?$")
LINE_BYTES = 81
NAMED = re.compile(r"^(fn|cfn)=\((\d+)\)(?: (.*))?$")


def annotate(out, *args):
    return subprocess.run(["callgrind_annotate", *args, out], capture_output=True, text=True,
                          check=True).stdout.splitlines()


def number(text):
    return int(text.replace(",", ""))


def bytes_sent(out):
    """The calls of PrintLine, summed from the callgrind file's call records ("cfn=" names the
    callee, "calls=" follows with the count), times the 81 bytes (79 and CR LF) of each of the
    benchmark's lines."""
    names, callee, calls = {}, None, 0
    with open(out) as f:
        for line in f:
            m = NAMED.match(line)
            if m:
                if m[3]:
                    names[m[2]] = m[3]
                if m[1] == "cfn":
                    callee = names.get(m[2], "")
                continue
            if line.startswith("calls=") and callee and callee.startswith("torvex::PrintLine("):
                calls += int(line[6:].split()[0])
    if calls == 0:
        raise SystemExit("no call of PrintLine counted")
    return calls * LINE_BYTES


def main():
    args = sys.argv[1:]
    screen = "--screen" in args
    args = [a for a in args if a != "--screen"]
    bench = args[0] if args else os.path.join(BUILD, "output_bench")
    case = "BM_PrintLineUart/1" if screen else "BM_PrintLineUart/0"
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        # Only what runs inside PrintLine is counted: not the start-up, not the benchmark loop.
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                        "--toggle-collect=torvex::PrintLine(*", bench,
                        f"--benchmark_filter={case}$", "--benchmark_min_time=0.05"],
                       capture_output=True, check=True)
        inclusive = annotate(out, "--inclusive=yes")
        self_cost = annotate(out)
        sent = bytes_sent(out)
    # A function shows as "FILE:NAME", FILE "???" without debug information.
    print_line = next(number(m[1]) for m in map(COUNT.match, inclusive)
                      if m and ":torvex::PrintLine(" in m[2])
    print(f"{case}: {sent} bytes sent, {print_line / sent:.0f} instructions per byte")
    shown = 0
    for m in map(COUNT.match, self_cost):
        if not m or "PROGRAM TOTALS" in m[2]:
            continue
        per_byte = number(m[1]) / sent
        if per_byte < 5 or shown == 20:
            break
        name = m[2].split(":", 1)[1] if ":" in m[2] else m[2]
        print(f"{per_byte:7.0f}  {name}")
        shown += 1


if __name__ == "__main__":
    main()
