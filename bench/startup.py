#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Start-up time of the oneliner: process start to the prompt drawn, median over runs.

The prompt ends with the CP437 glyph EFh, which the sysop's terminal receives as U+2229; the
clock stops when it arrives. The baseline in the same run is /bin/true under the same pty.

usage: bench/startup.py [runs] [path/to/oneliner]
"""
import os, select, signal, statistics, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from idle import reap, spawn  # noqa: E402

PROMPT_END = "\u2229".encode()

def one_run(door, home, env):
    start = time.monotonic()
    pid, fd = spawn([door], home, env)
    seen = b""
    while PROMPT_END not in seen:
        r, _, _ = select.select([fd], [], [], 10.0)
        if not r:
            raise SystemExit("the prompt never came")
        seen += os.read(fd, 65536)
    elapsed = time.monotonic() - start
    reap(pid, fd, signal.SIGTERM)
    return elapsed

def baseline_run(home, env):
    start = time.monotonic()
    pid, fd = spawn(["/bin/true"], home, env)
    reap(pid, fd)
    return time.monotonic() - start

def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    door = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "build", "oneliner")
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, TERM="xterm-256color", PCEXPRESS=home)
        door_times = [one_run(door, home, env) for _ in range(runs)]
        base_times = [baseline_run(home, env) for _ in range(runs)]
    d, b = statistics.median(door_times), statistics.median(base_times)
    print(f"oneliner start to prompt drawn: median {d * 1000:.2f} ms over {runs} runs "
          f"(min {min(door_times) * 1000:.2f}, max {max(door_times) * 1000:.2f})")
    print(f"baseline /bin/true under the same pty: median {b * 1000:.2f} ms; ratio {d / b:.1f}x")

if __name__ == "__main__":
    main()
