#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Instructions of the whole door process per byte sent and per key echoed, the oneliner's kit
beside the peer door kit's, counted under valgrind's callgrind.

Each door runs twice under callgrind (every instruction of the process, start-up and exit
included), once with a small and once with a larger amount of work; the difference of the two
totals over the difference in work is the cost per byte or per key, with start-up and exit
cancelled out. Both doors are started by the peer's launcher on a caller's loopback connection
(descriptor 3: TORVEX_COM1=fd:3 for ours) under a pseudo-terminal of 80x25, whose output is
drained, so each pays for its local screen as in a session.

  print    build/print_door --bytes N       beside  peer_door --bytes N
  display  build/print_door --display FILE  beside  peer_door --emu FILE  (the ANSI art file)
  echo     the oneliner's line editor       beside  peer_door --echo     (a key every 2 ms)

With TORVEX_CALLGRIND_KEEP=DIR the profiles are kept in DIR (00-oneliner, 01-peer_door, ...):
the difference of two runs' callgrind_annotate lists shows where the work goes.

  echo-path  where a key's instructions fall around the echo's write, in the oneliner alone:
             callgrind dumps its counts at each entry of epoll_wait, send, PrintText and WaitKey, and
             the medians of each stretch are printed, for keys filling the field (one print)
             and keys replacing its last character (two prints). What comes before the write
             is the echo's latency; what comes after it is not.

usage: bench/door_instructions.py [print|display|echo|echo-path ...]   (default: the first three)
Needs valgrind (Debian package valgrind).
"""
import fnmatch, glob, os, select, shutil, statistics, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller import built, make_home  # noqa: E402
from echo import time_keys  # noqa: E402
from idle import reap, spawn  # noqa: E402
from peer import (Listener, callgrind_total, launcher, peer_door, valgrind,  # noqa: E402
                  write_door32)
from throughput import ansi_art, drain, print_stream  # noqa: E402

KIB = 1024
SIZES = (128 * KIB, 640 * KIB)
KEYS = (40, 200)
FIELD_KEYS = 70  # the editor's field: keys beyond it replace its last character


def session(home, argv, env, work, options=()):
    """Runs argv under callgrind (with options) through the launcher, lets work(sock, pty) drive
    it, waits for its end; returns the instructions it executed."""
    out = os.path.join(home, "callgrind.out")
    if os.path.exists(out):
        os.unlink(out)
    listener = Listener()
    pid, pty = spawn(launcher(listener.port, os.path.join(home, "run.rusage"),
                              valgrind(out, argv, options)), home, env)
    sock = listener.accept(lambda: os.waitpid(pid, os.WNOHANG) == (0, 0), timeout=60)
    sock.settimeout(120)
    fds = [pty]
    def pump(until):
        got = bytearray()
        while not until(got):
            r, _, _ = select.select([sock] + fds, [], [], 1.0)
            for fd in r:
                if fd is sock:
                    data = sock.recv(1 << 20)
                    if not data:
                        raise SystemExit(f"{argv[0]} hung up: {bytes(got[-200:])!r}")
                    got += data
                else:
                    try:
                        if not os.read(fd, 65536):
                            fds.remove(fd)
                    except OSError:
                        fds.remove(fd)
        return bytes(got)
    work(sock, pty, pump)
    sock.close()
    reap(pid, pty)
    keep = os.environ.get("TORVEX_CALLGRIND_KEEP")
    if keep:  # the profiles, numbered in the order they ran, for callgrind_annotate
        os.makedirs(keep, exist_ok=True)
        n = len(os.listdir(keep))
        shutil.copy(out, os.path.join(keep, f"{n:02d}-{os.path.basename(argv[0])}"))
    return callgrind_total(out)


def output_work(stream):
    def work(sock, pty, pump):
        pump(lambda got: got.endswith(b"ready\r\n"))
        sock.send(b"g")
        # drain() keeps the pty unread: read it here in between
        got = 0
        while got < len(stream):
            r, _, _ = select.select([sock, pty], [], [], 1.0)
            if sock in r:
                data = sock.recv(1 << 20)
                if not data:
                    raise SystemExit("the door hung up mid-stream")
                got += len(data)
            if pty in r:
                try:
                    os.read(pty, 65536)
                except OSError:
                    pass
        sock.send(b"q")
    return work


def echo_work(count, ours):
    def work(sock, pty, pump):
        if ours:
            pump(lambda got: b"\xef" in got)  # the prompt ends in CP437 EFh
            sock.send(b"y")
            pump(lambda got: b"\x1b[1D" in got)
            time.sleep(0.5)
        else:
            pump(lambda got: got.endswith(b"echo>"))
        _, wrong = time_keys(sock, count, "editor" if ours else "same", [pty])
        if wrong:
            print(f"warning: {len(wrong)} echoes not as expected", file=sys.stderr)
        sock.send(b"\r")
        if ours:
            time.sleep(0.5)
            sock.send(b"\r")
    return work


def measure(mode):
    with tempfile.TemporaryDirectory() as home:
        make_home(home)
        door32 = write_door32(home)
        env = dict(os.environ, TERM="xterm-256color", PCEXPRESS=home)
        ours_env = dict(env, TORVEX_COM1="fd:3")
        totals = {"door": [], "peer": []}
        done = []  # the work of each pass: keys, or the stream's exact length
        for amount in KEYS if mode == "echo" else SIZES:
            if mode == "echo":
                totals["door"].append(session(home, [built("oneliner"), "-N1"], ours_env,
                                              echo_work(amount, True)))
                totals["peer"].append(session(home, peer_door(["--echo"], door32), env,
                                              echo_work(amount, False)))
                done.append(amount)
                continue
            path = os.path.join(home, "stream")
            stream = ansi_art(amount) if mode == "display" else print_stream(amount)
            with open(path, "wb") as f:
                f.write(stream)
            ours = ["--display", path] if mode == "display" else ["--bytes", str(amount)]
            theirs = ["--emu", path] if mode == "display" else ["--bytes", str(amount)]
            totals["door"].append(session(home, [built("print_door"), *ours, "--", "-N1"],
                                          ours_env, output_work(stream)))
            totals["peer"].append(session(home, peer_door(theirs, door32), env,
                                          output_work(stream)))
            done.append(len(stream))
        work = done[1] - done[0]
    unit = "key" if mode == "echo" else "byte"
    door = (totals["door"][1] - totals["door"][0]) / work
    peer = (totals["peer"][1] - totals["peer"][0]) / work
    print(f"{mode:<8} instructions per {unit}: door {door:8.0f}   peer {peer:8.0f}   "
          f"ratio door/peer {door / peer:.2f}x")


# Where a stretch of one key's work begins and ends: callgrind dumps at the entry of these.
PATH_TRIGGERS = {"epoll_wait": "wait", "send": "send", "torvex::PrintText*": "PrintText",
                 "torvex::WaitKey*": "WaitKey"}
PATH_STRETCHES = {
    ("wait", "PrintText"): "woken by the key, up to the editor's first print",
    ("PrintText", "PrintText"): "the first of two prints (ESC [1D)",
    ("PrintText", "WaitKey"): "the (last) print, up to the next wait",
    ("WaitKey", "send"): "the next wait, up to the echo's write",
    ("send", "wait"): "after the write, up to the sleep",
}


def echo_dumps(home, options):
    """The oneliner's line editor (answered "y", then KEYS[1] keys) under callgrind with options
    that make it dump as it goes; the dumps' files, in the order they were written."""
    make_home(home)
    env = dict(os.environ, TERM="xterm-256color", PCEXPRESS=home, TORVEX_COM1="fd:3")
    session(home, [built("oneliner"), "-N1"], env, echo_work(KEYS[1], True), options)
    out = os.path.join(home, "callgrind.out")
    return sorted(glob.glob(out + ".*"), key=lambda f: int(f.rsplit(".", 1)[1]))


def echo_path():
    with tempfile.TemporaryDirectory() as home:
        seq = []
        for part in echo_dumps(home, [f"--dump-before={name}" for name in PATH_TRIGGERS]):
            trigger, total = None, 0
            with open(part) as f:
                for line in f:
                    if line.startswith("desc: Trigger: --dump-before="):
                        fn = line.split("=", 1)[1].strip()  # the function, as demangled
                        trigger = next((short for pattern, short in PATH_TRIGGERS.items()
                                        if fnmatch.fnmatchcase(fn, pattern)), None)
                    elif line.startswith(("totals:", "summary:")):
                        total = int(line.split()[1])
            seq.append((trigger, total))
    # Each key's stretches, from the wait whose sleep its arrival ends to the next wait.
    keys, key, prev = [], [], None
    for trigger, total in seq:
        if prev is not None:
            key.append(((prev, trigger), total))
        if trigger == "wait" and any(s == ("WaitKey", "send") for s, _ in key):
            keys.append(key)
            key = []
        prev = trigger
    fill = [k for k in keys[5:FIELD_KEYS] if sum(s == ("PrintText", "PrintText") for s, _ in k) == 0]
    replace = [k for k in keys[FIELD_KEYS + 5:-5]
               if sum(s == ("PrintText", "PrintText") for s, _ in k) == 1]
    print(f"echo-path instructions per key of the oneliner (medians; {len(fill)} keys filling, "
          f"{len(replace)} replacing):")
    print(f"  {'':<52} {'filling':>9} {'replacing':>10}")
    for stretch, name in PATH_STRETCHES.items():
        cols = []
        for group in (fill, replace):
            values = [sum(t for s, t in k if s == stretch) for k in group]
            cols.append(statistics.median(values) if values else 0)
        print(f"  {name:<52} {cols[0]:9.0f} {cols[1]:10.0f}")
    for label, group in (("filling", fill), ("replacing", replace)):
        before = [sum(t for s, t in k if s != ("send", "wait")) for k in group]
        print(f"  before the echo's write, {label}: {statistics.median(before):.0f}")


def main():
    modes = sys.argv[1:] or ["print", "display", "echo"]
    for mode in modes:
        if mode not in ("print", "display", "echo", "echo-path"):
            raise SystemExit(__doc__.strip().splitlines()[-2])
        if mode == "echo-path":
            echo_path()
        else:
            measure(mode)


if __name__ == "__main__":
    main()
