#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A key from the sysop's torvex-attach to its echo on the viewer's screen, beside the same key in
the door's own terminal.

A remote session of the oneliner (bench/caller.py: the door under a pty of 80x25 as its own
terminal, a caller on loopback TCP) is taken into the line editor by the caller's "y". Then a
letter at a time goes in at the sysop's side and is timed from the write to the pty until the
letter shows in what the terminal is sent:
  1. the door's own terminal, nobody attached;
  2. build/torvex-attach 1 under a pty of its own (80x26): the key goes to the door over the
     attach socket, the echo comes back as a screen and is drawn by the viewer;
  3. the door's own terminal again, with that viewer attached.
Keys go 20 ms apart, more than a frame interval, so that each is its own frame and the figures
are the latency of one key, not the rate of frames. The letters are ones that no escape
sequence the terminals are sent contains. Enter (from the caller) ends the line; the door must
end with code 0.

usage: bench/attach_echo.py [keys]
"""
import os, select, signal, statistics, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller import RemoteDoor, built, make_home  # noqa: E402
from idle import spawn  # noqa: E402

GAP_S = 0.020
LETTERS = b"acefgijknopqvwxyz"  # none is the final byte of a sequence curses sends to xterm
TIMEOUT_S = 2.0


def read_some(fd):
    """What a pty or a socket has for us; nothing once it has ended."""
    try:
        return os.read(fd, 65536) if isinstance(fd, int) else fd.recv(65536)
    except OSError:
        return b""


def drain(fds):
    """Reads whatever is waiting on fds without blocking."""
    for fd in select.select(fds, [], [], 0)[0]:
        read_some(fd)


def read_until(fd, others, needle, limit):
    """Reads fd until needle came (True) or limit seconds went by, keeping others drained."""
    got = b""
    deadline = time.monotonic() + limit
    while needle not in got and time.monotonic() < deadline:
        for r in select.select([fd] + others, [], [], 0.1)[0]:
            data = read_some(r)
            if r == fd:
                got += data
    return needle in got


def time_keys(key_fd, screen_fd, others, count):
    """Writes a letter to key_fd, waits for it in what screen_fd receives; others are kept
    drained. Returns the round trips in ns and how many never showed."""
    rtts, lost = [], 0
    fds = [screen_fd] + others
    for i in range(count):
        letter = LETTERS[i % len(LETTERS):][:1]
        drain(fds)
        start = time.perf_counter_ns()
        os.write(key_fd, letter)
        if read_until(screen_fd, others, letter, TIMEOUT_S):
            rtts.append(time.perf_counter_ns() - start)
        else:
            lost += 1
        end = time.monotonic() + GAP_S
        while time.monotonic() < end:
            drain(fds)
            time.sleep(0.002)
    return rtts, lost


def summary(name, rtts, lost):
    ordered = sorted(rtts)
    p = lambda q: ordered[min(len(ordered) - 1, int(q * len(ordered)))] / 1000  # noqa: E731
    print(f"{name:<44} p50 {p(0.50):8.1f} us  p99 {p(0.99):8.1f} us  max {max(rtts) / 1000:8.1f} us"
          f"  mean {statistics.mean(rtts) / 1000:7.1f} us" + (f"  lost {lost}" if lost else ""))
    return p(0.50), p(0.99)


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 300
    with tempfile.TemporaryDirectory() as home:
        run_dir = os.path.join(home, "run")
        os.environ["TORVEX_RUN_DIR"] = run_dir
        make_home(home)
        session = RemoteDoor([built("oneliner"), "-N1"], home)
        session.pump(until=lambda got: b"\xef" in got)  # the prompt ends in CP437 EFh
        session.pump(quiet=0.3)
        session.send(b"y")
        session.pump(quiet=0.5)

        own, own_lost = time_keys(session.pty, session.pty, [session.sock], count)

        env = dict(os.environ, TERM="xterm-256color")
        viewer_pid, viewer_pty = spawn([built("torvex-attach"), "1"], home, env)
        if not read_until(viewer_pty, [session.pty, session.sock], b"detaches", 10.0):
            raise SystemExit("the viewer never showed the node")
        time.sleep(0.3)
        drain([viewer_pty, session.pty, session.sock])
        # Each phase fills the 70-character field again from where it is: the letters keep
        # coming back, as the last one is replaced once the field is full.
        via, via_lost = time_keys(viewer_pty, viewer_pty, [session.pty, session.sock], count)
        own_watched, own_watched_lost = time_keys(session.pty, session.pty,
                                                  [viewer_pty, session.sock], count)

        os.write(viewer_pty, b"\x1d")  # Ctrl-] detaches
        read_until(viewer_pty, [session.pty, session.sock], b"Detached", 5.0)
        os.kill(viewer_pid, signal.SIGKILL)
        os.waitpid(viewer_pid, 0)
        os.close(viewer_pty)
        session.send(b"\r")
        session.pump(quiet=0.5)
        code = session.finish()

    print(f"sysop's key to its echo on the sysop's screen, line editor of a remote session, "
          f"{count} keys {GAP_S * 1000:.0f} ms apart")
    o50, o99 = summary("door's own terminal (pty), nobody attached", own, own_lost)
    v50, v99 = summary("torvex-attach (pty) over the attach socket", via, via_lost)
    summary("door's own terminal, torvex-attach attached", own_watched, own_watched_lost)
    print(f"viewer to own terminal: p50 {v50 / o50:.1f}x, p99 {v99 / o99:.1f}x")
    if code != 0:
        print(f"warning: the door ended with {code}, not 0", file=sys.stderr)


if __name__ == "__main__":
    main()
