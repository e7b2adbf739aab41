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
CALLS = re.compile(r"<\s.*torvex::SendByte\(unsigned char\) \(([\d,]+)x\)")


def annotate(out, *args):
    return subprocess.run(["callgrind_annotate", *args, out], capture_output=True, text=True,
                          check=True).stdout.splitlines()


def number(text):
    return int(text.replace(",", ""))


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
        callers = annotate(out, "--tree=caller")
    print_line = next(number(m[1]) for m in map(COUNT.match, inclusive)
                      if m and m[2].startswith("???:torvex::PrintLine("))
    sent = next(number(m[1]) for m in map(CALLS.search, callers) if m)
    print(f"{case}: {sent} bytes sent, {print_line / sent:.0f} instructions per byte")
    shown = 0
    for m in map(COUNT.match, self_cost):
        if not m or "PROGRAM TOTALS" in m[2]:
            continue
        per_byte = number(m[1]) / sent
        if per_byte < 5 or shown == 20:
            break
        name = m[2].removeprefix("???:")
        print(f"{per_byte:7.0f}  {name}")
        shown += 1


if __name__ == "__main__":
    main()
