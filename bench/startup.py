#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Start-up: process start to the first byte at the caller, net of the launcher, median over runs.

Each program is started under a pseudo-terminal of 80x25 by the same launcher (the peer's
peer_run, bench/peer.py), which connects to the caller's loopback listener and hands the socket
over as descriptor 3; the clock runs from the spawn to the first byte the caller receives:
  - /bin/echo with its standard output on the socket: the launcher's own cost, subtracted;
  - the oneliner, node 1 remote on COM1, TORVEX_COM1=fd:3: its first byte to the caller;
  - the peer door kit's door (`peer_door --idle`) on a DOOR32.SYS naming descriptor 3.
The three alternate run by run. Then, as before, the oneliner's local session: process start to
its prompt drawn on the pty (the prompt ends in CP437 EFh, U+2229), beside /bin/true.

usage: bench/startup.py [runs] [path/to/oneliner]
"""
import os, select, signal, statistics, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller import built, make_home  # noqa: E402
from idle import reap, spawn  # noqa: E402
from peer import PEER_BUILD, Listener, have_peer, launcher, peer_door, write_door32  # noqa: E402

PROMPT_END = "\u2229".encode()


def first_byte(argv, home, env, stdout=False):
    """Seconds from spawning the launcher with argv to the first byte at the caller."""
    listener = Listener()
    out = os.path.join(home, "run.rusage")
    start = time.perf_counter()
    pid, fd = spawn(launcher(listener.port, out, argv, stdout), home, env)
    sock = listener.accept(lambda: os.waitpid(pid, os.WNOHANG) == (0, 0))
    sock.settimeout(10)
    if not sock.recv(1):
        raise SystemExit(f"{argv[0]} sent nothing")
    elapsed = time.perf_counter() - start
    sock.close()
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    reap(pid, fd)
    return elapsed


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


def ms(values):
    return statistics.median(values) * 1000


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    door = sys.argv[2] if len(sys.argv) > 2 else built("oneliner")
    with_peer = have_peer()
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, TERM="xterm-256color", PCEXPRESS=home)
        if with_peer:
            make_home(home)
            door32 = write_door32(home)
            remote_env = dict(env, TORVEX_COM1="fd:3")
            echo, ours, theirs = [], [], []
            for _ in range(runs):
                echo.append(first_byte(["/bin/echo", "x"], home, env, stdout=True))
                ours.append(first_byte([door, "-N1"], home, remote_env))
                theirs.append(first_byte(peer_door(["--idle"], door32), home, env))
            base = ms(echo)
            print(f"process start to the first byte at the caller, median of {runs} runs, "
                  f"same launcher under the same pty:")
            print(f"  launcher running /bin/echo: {base:.2f} ms")
            print(f"  oneliner -N1 (fd:3):        {ms(ours):.2f} ms, net {ms(ours) - base:.2f} ms")
            print(f"  peer_door --idle:           {ms(theirs):.2f} ms, net {ms(theirs) - base:.2f} ms")
            print(f"  ratio of the net times oneliner/peer: "
                  f"{(ms(ours) - base) / max(ms(theirs) - base, 1e-3):.2f}x")
        else:
            print(f"warning: no peer build in {PEER_BUILD}: only the local start-up",
                  file=sys.stderr)
        local_home = os.path.join(home, "local")
        os.mkdir(local_home)
        env = dict(env, PCEXPRESS=local_home)
        door_times = [one_run(door, local_home, env) for _ in range(runs)]
        base_times = [baseline_run(local_home, env) for _ in range(runs)]
    d, b = statistics.median(door_times), statistics.median(base_times)
    print(f"oneliner local session, start to prompt drawn: median {d * 1000:.2f} ms over {runs} "
          f"runs (min {min(door_times) * 1000:.2f}, max {max(door_times) * 1000:.2f})")
    print(f"baseline /bin/true under the same pty: median {b * 1000:.2f} ms; ratio {d / b:.1f}x")


if __name__ == "__main__":
    main()
