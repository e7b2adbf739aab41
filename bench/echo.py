#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Key echo round trip of the oneliner's line editor to a remote caller over loopback TCP.

The caller (build/echo_client, a small C++ client with TCP_NODELAY) answers "y" at the prompt, then sends one letter every 2 ms and times each
from its send to the arrival of its whole echo: the letter itself while the 70-character field
fills, then "ESC [1D" and the letter (the last character replaced), which the editor prints in two
pieces, the case where a door that writes each piece as its own segment meets Nagle's algorithm.
Each echo is checked byte for byte. Enter ends the line, and the door must end with code 0.

Baselines in the same run, timed the same way: `cat` echoing on the same kind of socket (stdin
and stdout the accepted connection), and build/line_echo, the kit's host line alone (no UART
model, no kit), which echoes in upper case.

The peer door kit's door (`peer_door --echo`, bench/peer.py) runs in the same run, alternating
with the oneliner over --runs=N (default 8) sessions each, timed by the same client on the same
kind of socket, started by its launcher under the same kind of pty; it echoes each key as it is.
Where the scheduler puts a door and its caller (one CPU or two) moves a session's p50 by more
than either door's own work does, so each session's p50 is printed too, with the median of the
ratios of the sessions run side by side. --pin=CPU runs everything (both doors, the callers, the
baselines) on that one CPU: what is left between the doors is the work each does per key.

--stretches runs one session of each door (and the host line alone) with clock stamps preloaded
into the door and its caller (build/echo_stamps.so) and prints the medians of four stretches of
a key's round trip: the caller's send to the door's wake, the wake to the key's read, the read
to the echo's write, and the write to the caller's wake.

It also prints how often the caller was woken on the CPU the door sent from, where the scheduler
puts them when the door is woken as its caller goes to sleep (then each waits for the other's
work, and only the door's own work, from its wake to its send, is between the doors).

--gap=US sends the keys US microseconds apart instead of 2000.

--against=PATH runs a second build of the oneliner in every round beside the first and the peer
(the three in turn, the order reversed every other round), for a change whose gain is smaller
than the spread between sessions: its summary, its ratios to the peer, and the median of the
ratios of its sessions to those of the first build run beside them.

usage: bench/echo.py [keys] [path/to/oneliner] [--runs=N] [--pin=CPU] [--gap=US] [--stretches]
                     [--against=path/to/other/oneliner]
"""
import bisect, glob, os, select, socket, statistics, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller import RemoteDoor, built, loopback_pair, make_home  # noqa: E402
from idle import reap, spawn  # noqa: E402
from peer import PEER_BUILD, have_peer, start_peer_door  # noqa: E402

GAP_US = 2000  # a key every 2 ms
FIELD = 70     # the oneliner's line length
STALL_NS = 20_000_000  # an echo later than this is a stall (Nagle waits for the delayed ACK)


def time_keys(sock, count, mode, drain_fds=()):
    """Runs build/echo_client on the caller's socket; returns the round trips in ns and the
    indexes of the keys whose echo was wrong. Keeps drain_fds (the sysop's pty) drained."""
    client = subprocess.Popen([built("echo_client"), str(sock.fileno()), str(count), str(GAP_US),
                               mode], pass_fds=[sock.fileno()], stdout=subprocess.PIPE)
    fds = list(drain_fds)
    while client.poll() is None:
        for fd in select.select(fds, [], [], 0.05)[0] if fds else time.sleep(0.05) or []:
            try:
                if not os.read(fd, 65536):
                    fds.remove(fd)
            except OSError:
                fds.remove(fd)
    rtts, wrong = [], []
    for i, line in enumerate(client.stdout.read().split(b"\n")[:-1]):
        rtt, ok = line.split()
        rtts.append(int(rtt))
        if ok != b"1":
            wrong.append(i)
    if len(rtts) < count:
        print(f"warning: only {len(rtts)} of {count} keys were echoed", file=sys.stderr)
    return rtts, wrong


def summary(name, rtts):
    ordered = sorted(rtts)
    p = lambda q: ordered[min(len(ordered) - 1, int(q * len(ordered)))] / 1000  # noqa: E731
    stalls = sum(1 for r in rtts if r > STALL_NS)
    print(f"{name:<40} p50 {p(0.50):8.1f} us  p99 {p(0.99):8.1f} us  max {max(rtts) / 1000:9.1f} us"
          f"  mean {statistics.mean(rtts) / 1000:7.1f} us  stalls>20ms {stalls}")
    return p(0.50), p(0.99)


def cat_echo(count):
    client, conn = loopback_pair()
    cat = subprocess.Popen(["cat"], stdin=conn, stdout=conn)
    conn.close()
    result = time_keys(client, count, "same")
    client.close()
    cat.wait()
    return result


def line_echo(count):
    proc = subprocess.Popen([built("line_echo"), "tcp-listen:127.0.0.1:0", "--quiet"],
                            stderr=subprocess.PIPE)
    port = int(proc.stderr.readline().split()[1])
    client = socket.create_connection(("127.0.0.1", port))
    result = time_keys(client, count, "upper")
    client.close()
    proc.wait(timeout=10)
    return result


def door_echo(door, count):
    with tempfile.TemporaryDirectory() as home:
        make_home(home)
        session = RemoteDoor([door, "-N1"], home)
        session.pump(until=lambda got: b"\xef" in got)  # the prompt ends in CP437 EFh
        session.pump(quiet=0.3)
        session.send(b"y")
        editor = session.pump(quiet=0.5)
        if b"\x1b[1D" not in editor:
            raise SystemExit(f"the line editor never showed: {editor[-200:]!r}")
        rtts, wrong = time_keys(session.sock, count, "editor", [session.pty])
        session.send(b"\r")
        session.pump(quiet=0.5)
        code = session.finish()
    return rtts, wrong, code


def peer_echo(count):
    with tempfile.TemporaryDirectory() as home:
        pid, pty, sock, _ = start_peer_door(home, "--echo", spawn)
        seen = b""
        while not seen.endswith(b"echo>"):
            data = sock.recv(4096)
            if not data:
                raise SystemExit("the peer hung up before its prompt")
            seen += data
        rtts, wrong = time_keys(sock, count, "same", [pty])
        sock.send(b"\r")
        sock.close()
        reap(pid, pty)
    return rtts, wrong


def read_stamps(directory, name):
    """The stamps bench/preload/echo_stamps.cpp wrote for the one process called name."""
    files = glob.glob(os.path.join(directory, name + ".*"))
    if len(files) != 1:
        raise SystemExit(f"expected one stamp file for {name} in {directory}, found {files}")
    with open(files[0]) as f:
        return [(what, int(ns), int(cpu)) for what, ns, cpu in (line.split() for line in f)]


STRETCHES = ("caller's send -> door awake", "door awake -> key read (recv)",
             "key read -> echo's send", "door's send -> caller awake")


def stretches_of(caller, door):
    """Each key's four stretches (ns), from the caller's send to its wake for the echo, and
    whether the caller woke on the CPU the door had sent from."""
    times = [t for _, t, _ in door]
    keys = []
    for i, (what, sent, _) in enumerate(caller):
        if what != "s":
            continue
        j = bisect.bisect_left(times, sent)
        read = next((k for k in range(j, len(door)) if door[k][0] == "R"), None)
        if read is None:
            break
        # Awake: the end of the door's last wait before the read (or the send, if it was awake).
        awake = max([door[k][1] for k in range(j, read) if door[k][0] == "W"], default=sent)
        write = next((door[k] for k in range(read, len(door)) if door[k][0] == "s"), None)
        woke = next((s for s in caller[i + 1:] if s[0] == "W" and write and s[1] > write[1]), None)
        if write is None or woke is None:
            break
        keys.append((awake - sent, door[read][1] - awake, write[1] - door[read][1],
                     woke[1] - write[1], woke[2] == write[2]))
    return keys


def stretches(door, count):
    """One session each of the oneliner, the peer and the host line alone, with their caller,
    under the stamping preload; the medians of each key's stretches."""
    lib = built("echo_stamps.so")
    names = {"oneliner": os.path.basename(door), "peer": "peer_door", "line_echo": "line_echo"}
    runs = {"oneliner": lambda: door_echo(door, count), "line_echo": lambda: line_echo(count)}
    if have_peer():
        runs["peer"] = lambda: peer_echo(count)
    table, shared = {}, {}
    for name, run in runs.items():
        with tempfile.TemporaryDirectory() as out:
            saved = {k: os.environ.get(k) for k in ("LD_PRELOAD", "ECHO_STAMPS_DIR", "ECHO_STAMPS_PROGS")}
            os.environ.update(LD_PRELOAD=lib, ECHO_STAMPS_DIR=out,
                              ECHO_STAMPS_PROGS=f"{names[name]} echo_client")
            try:
                run()
            finally:
                for k, v in saved.items():
                    if v is None:
                        os.environ.pop(k, None)
                    else:
                        os.environ[k] = v
            keys = stretches_of(read_stamps(out, "echo_client"), read_stamps(out, names[name]))
        table[name] = [statistics.median(k[i] for k in keys) / 1000 for i in range(4)]
        shared[name] = 100 * sum(k[4] for k in keys) / len(keys)
    print(f"where a key's round trip goes, {count} keys {GAP_US} us apart, medians in us (clock "
          f"stamps preloaded into each door and its caller):")
    print(f"  {'':<34}" + "".join(f"{name:>11}" for name in table))
    for i, stretch in enumerate(STRETCHES):
        print(f"  {stretch:<34}" + "".join(f"{table[name][i]:11.1f}" for name in table))
    label = "caller woken on the door's CPU, %"
    print(f"  {label:<34}" + "".join(f"{shared[name]:11.0f}" for name in table))


def p50_of(rtts):
    return sorted(rtts)[len(rtts) // 2] / 1000


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    option = lambda name, default: next(  # noqa: E731
        (a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith(f"--{name}=")), default)
    global GAP_US
    GAP_US = int(option("gap", str(GAP_US)))  # a longer sleep leaves the caches colder
    runs = int(option("runs", "8"))
    pin = option("pin", None)
    if pin is not None:
        os.sched_setaffinity(0, {int(pin)})  # the children inherit it
    count = int(args[0]) if args else 500
    door = args[1] if len(args) > 1 else built("oneliner")
    if "--stretches" in sys.argv[1:]:
        stretches(door, count)
        return
    with_peer = have_peer()
    if not with_peer:
        print(f"warning: no peer build in {PEER_BUILD}: the peer is left out", file=sys.stderr)
    against = option("against", None)
    doors = [door] + ([against] if against else [])
    got = {name: {"rtts": [], "wrong": [], "sessions": []} for name in doors + ["peer"]}
    codes = []
    for round_ in range(runs):  # alternating, so that a change in the machine's load hits all
        order = doors + (["peer"] if with_peer else [])
        for name in order if round_ % 2 == 0 else order[::-1]:
            if name == "peer":
                r, w = peer_echo(count)
            else:
                r, w, code = door_echo(name, count)
                codes.append(code)
            got[name]["rtts"] += r
            got[name]["wrong"] += w
            got[name]["sessions"].append(p50_of(r))
    rtts, wrong, sessions = (got[door][k] for k in ("rtts", "wrong", "sessions"))
    peer_rtts, peer_wrong, peer_sessions = (got["peer"][k] for k in ("rtts", "wrong", "sessions"))
    base, base_wrong = cat_echo(count)
    line, line_wrong = line_echo(count)

    print(f"key echo round trip over loopback TCP, {count} keys {GAP_US / 1000:.0f} ms apart, "
          f"{runs} sessions each, TCP_NODELAY at the caller (build/echo_client)"
          + (f", all on CPU {pin}" if pin is not None else ""))
    d50, d99 = summary("oneliner line editor", rtts)
    fill = [r for i, r in enumerate(rtts) if i % count < FIELD]
    repl = [r for i, r in enumerate(rtts) if i % count >= FIELD]
    summary("  of which: field filling (1 B)", fill)
    if repl:
        summary("  of which: replacing (5 B, 2 prints)", repl)
    if with_peer:
        p50, p99 = summary("peer door kit (peer_door --echo)", peer_rtts)
    l50, l99 = summary("host line alone (line_echo)", line)
    c50, c99 = summary("baseline cat on the same socket", base)
    if with_peer:
        print(f"ratios to the peer: p50 {d50 / p50:.2f}x, p99 {d99 / p99:.2f}x")
        print("each session's p50 (us), door / peer: " + ", ".join(
            f"{d:.1f}/{p:.1f}" for d, p in zip(sessions, peer_sessions)) +
            f"; median of their ratios {statistics.median(d / p for d, p in zip(sessions, peer_sessions)):.2f}x")
    print(f"ratios to cat: p50 {d50 / c50:.1f}x, p99 {d99 / c99:.1f}x; "
          f"to the host line alone: p50 {d50 / l50:.1f}x, p99 {d99 / l99:.1f}x")
    if against:
        other = got[against]
        a50, a99 = summary(f"against: {against}", other["rtts"])
        if with_peer:
            ratio = statistics.median(a / p for a, p in zip(other["sessions"], peer_sessions))
            print(f"  its ratios to the peer: p50 {a50 / p50:.2f}x, p99 {a99 / p99:.2f}x; "
                  f"median of its sessions' ratios to the peer's {ratio:.2f}x")
        ratio = statistics.median(a / d for a, d in zip(other["sessions"], sessions))
        print(f"  median of its sessions' ratios to the first build's beside them {ratio:.3f}x")
        wrong += other["wrong"]
    for name, bad in (("oneliner", wrong), ("peer", peer_wrong), ("cat", base_wrong),
                      ("line_echo", line_wrong)):
        if bad:
            print(f"warning: {name}: {len(bad)} echoes not as expected, the first at key "
                  f"{bad[0]}", file=sys.stderr)
    if any(code != 0 for code in codes):
        print(f"warning: the door ended with {codes}, not 0", file=sys.stderr)


if __name__ == "__main__":
    main()
