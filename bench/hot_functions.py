#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes cmake/hot_functions.txt: the order in which lld places the doors' functions.

A key's echo runs after a sleep in which the door's code has left the caches, so each code
line it touches costs a miss; spread over the whole text they also cost a page each. Placed
together, the same functions take fewer lines and pages. This runs the oneliner's line editor
under callgrind (a key every 2 ms, the caller of bench/echo.py), dumping at every epoll_wait,
and lists the door's own functions (mangled) in three groups:

  1. those of the passes that echo a key, the most often run first;
  2. those of the other passes of the session (the sysop's frame, the timers);
  3. those of the start-up up to the first key, in the order they first ran.

Run it again when the echo path has changed much (a function it no longer finds is skipped by
the linker; a new one lands in the usual place). Needs valgrind and a build in build/.

usage: bench/hot_functions.py [output]   (default: cmake/hot_functions.txt)
"""
import collections, os, sys, tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller import built  # noqa: E402
from door_instructions import echo_dumps  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def passes(parts, binary):
    """Each dump of the run, in order: the door's functions that ran in it, with their counts,
    and whether the pass sent anything to the caller."""
    for part in parts:
        costs, sent, ob, fn, call = collections.Counter(), False, None, None, False
        with open(part) as f:
            for line in f:
                if line.startswith("ob="):
                    ob = line[3:].strip()
                elif line.startswith("fn="):
                    fn = line[3:].strip()
                elif line.startswith("cfn="):
                    sent |= line[4:].strip() in ("send", "__send", "sendto")
                elif line.startswith("calls="):
                    call = True  # the next cost line is the callee's, not this function's
                elif line[:1].isdigit() or line.startswith(("+", "-", "*")):
                    if not call and ob == binary and fn:
                        costs[fn] += int(line.split()[-1])
                    call = False
        yield costs, sent


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "cmake", "hot_functions.txt")
    with tempfile.TemporaryDirectory() as home:
        options = ["--dump-before=epoll_wait", "--demangle=no", "--compress-strings=no",
                   "--compress-pos=no"]
        runs = list(passes(echo_dumps(home, options), os.path.realpath(built("oneliner"))))
    first_key = next((i for i, (_, sent) in enumerate(runs) if sent), None)
    if first_key is None:
        raise SystemExit("no pass sent anything: the echo session did not run")
    # The first sends answer the prompt's "y"; the keys come a good while after.
    keys = [c for c, sent in runs[first_key:] if sent]
    others = [c for c, sent in runs[first_key:] if not sent]
    order, seen = [], set()

    def take(names):
        for name in names:
            if name not in seen:
                seen.add(name)
                order.append(name)

    for group in (keys, others):
        often, cost = collections.Counter(), collections.Counter()
        for costs in group:
            often.update(costs.keys())
            cost.update(costs)
        take(sorted(often, key=lambda n: (-often[n], -cost[n], n)))
    take(name for costs, _ in runs[:first_key] for name in costs)
    with open(target, "w") as f:
        f.write("\n".join(order) + "\n")
    print(f"{target}: {len(order)} functions ({len(keys)} echo passes, {len(others)} others)")


if __name__ == "__main__":
    main()
