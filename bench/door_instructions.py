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

usage: bench/door_instructions.py [print|display|echo ...]   (default: all three)
Needs valgrind (Debian package valgrind).
"""
import os, select, subprocess, sys, tempfile, time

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


def session(home, argv, env, work):
    """Runs argv under callgrind through the launcher, lets work(sock, pty) drive it, waits for
    its end; returns the instructions it executed."""
    out = os.path.join(home, "callgrind.out")
    if os.path.exists(out):
        os.unlink(out)
    listener = Listener()
    pid, pty = spawn(launcher(listener.port, os.path.join(home, "run.rusage"),
                              valgrind(out, argv)), home, env)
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


def main():
    modes = sys.argv[1:] or ["print", "display", "echo"]
    for mode in modes:
        if mode not in ("print", "display", "echo"):
            raise SystemExit(__doc__.strip().splitlines()[-2])
        measure(mode)


if __name__ == "__main__":
    main()
