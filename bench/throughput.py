#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Output to a remote caller over loopback TCP who drains as fast as possible.

  print    build/print_door sends 64 MiB of 79-character text lines through PrintLine
  display  build/print_door shows a 1 MiB ANSI file (colours, CP437 blocks) through DisplayFile

The door runs in tmux (80x25, TERM tmux-256color), so its local screen is drawn on a real
pseudo-terminal by a real terminal. Its node 1 is remote on COM1, COM1 a loopback TCP listener.
The caller waits for "ready", sends a key, and from then on times the bytes to the last one; the
door's CPU comes from /proc/PID/schedstat over the same stretch, so start-up is left out. The
caller checks every byte against the expected stream, and when it ends the sysop's screen (read
back with tmux capture-pane) must show the stream's last lines, text and colours.

Beside it in the same run, alternating: the peer door kit's door (bench/peer.py) on the same
stream in the same kind of tmux pane (`peer_door --bytes N`, or `--emu FILE` for the display),
started by its launcher on a connection to the caller's listener, its CPU from schedstat the
same way; and `cat` of the same bytes into the same kind of socket (loopback TCP, TCP_NODELAY,
the same draining caller), its CPU from wait4. Medians of the runs, and the ratios.

usage: bench/throughput.py print|display [MiB] [path/to/print_door] [--runs=N]
"""
import os, random, re, shlex, signal, socket, statistics, subprocess, sys, tempfile, time, zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from caller import built, connect, door_env, free_port, loopback_pair, make_home  # noqa: E402
from peer import (PEER_BUILD, Listener, have_peer, launched_pid, launcher,  # noqa: E402
                  peer_door, write_door32)

ROWS, COLS = 25, 80
WINDOW_TOP = 0  # print_door shows no status bar: its window is the whole screen
MB = 1e6
MIB = 1 << 20
TEXT = "The quick brown fox jumps over the lazy dog. " * 3


def line(i):
    """print_door's PrintDoorLine(i): keep the two in step."""
    return f"{i % 100000000:08d} {TEXT[i % 44:i % 44 + 70]}"


def print_stream(size):
    out, i, total = [], 0, 0
    while total < size:
        text = line(i) + "\r\n"
        out.append(text)
        total += len(text)
        i += 1
    return "".join(out).encode("ascii")


def ansi_art(size, seed=1996):
    """ANSI art as BBSes keep it: colour changes mid-line, bright and blinking colours,
    backgrounds, CP437 shades and blocks; every line under 80 columns, reset before its CR LF."""
    rng = random.Random(seed)
    glyphs = bytes([0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF, 0xFE, 0xF9]) + b"TORVeX art "
    out = bytearray()
    while len(out) < size:
        width, row = rng.randint(10, 79), bytearray()
        while width > 0:
            run = min(width, rng.randint(1, 12))
            codes = [str(rng.choice((0, 1))), str(30 + rng.randrange(8))]
            if rng.random() < 0.4:
                codes.append(str(40 + rng.randrange(8)))
            if rng.random() < 0.05:
                codes.append("5")
            row += b"\x1b[" + ";".join(codes).encode() + b"m"
            row += bytes(rng.choice(glyphs) for _ in range(run))
            width -= run
        out += row + b"\x1b[0m\r\n"
    return bytes(out)


class Cells:
    """A minimal reader of text with SGR codes into rows of (glyph, fg 0-15, bg 0-7) cells, for
    both the expected stream and tmux's capture (which writes colours 0-7 and 90-97 as given,
    256-colour indexes, and bold)."""

    def __init__(self):
        self.reset()

    def reset(self):
        self.fg, self.bg, self.bold = 7, 0, False

    def sgr(self, params):
        ps = [int(p) if p else 0 for p in params.split(";")] if params else [0]
        i = 0
        while i < len(ps):
            p = ps[i]
            if p == 0:
                self.reset()
            elif p == 1:
                self.bold = True
            elif p == 22:
                self.bold = False
            elif 30 <= p <= 37:
                self.fg = p - 30
            elif 90 <= p <= 97:
                self.fg = p - 90 + 8
            elif p == 39:
                self.fg = 7
            elif 40 <= p <= 47:
                self.bg = p - 40
            elif 100 <= p <= 107:
                self.bg = p - 100
            elif p == 49:
                self.bg = 0
            elif p in (38, 48) and i + 2 < len(ps) and ps[i + 1] == 5:
                if p == 38:
                    self.fg = ps[i + 2]
                else:
                    self.bg = ps[i + 2] & 7
                i += 2
            i += 1

    def row(self, text):
        cells = []
        for m in re.finditer(r"\x1b\[([0-9;]*)m|([^\x1b])", text):
            if m.group(2) is None:
                self.sgr(m.group(1))
            else:
                fg = self.fg + 8 if self.bold and self.fg < 8 else self.fg
                cells.append((m.group(2), fg, self.bg))
        return cells


def normalised(cells):
    """Blank cells on the default background at the end of a row carry no information."""
    while cells and cells[-1][0] == " " and cells[-1][2] == 0:
        cells.pop()
    return [(g, fg if g != " " else 0, bg) for g, fg, bg in cells]


def check_screen(capture, stream):
    """The window's rows must be the stream's last lines, and its last row empty."""
    lines = stream.split(b"\r\n")[:-1]
    rows = capture.split("\n")[:ROWS]
    height = ROWS - WINDOW_TOP
    want_rows = [ln.decode("cp437") for ln in lines[-(height - 1):]] + [""]
    got = Cells()
    want = Cells()
    for n, (have, expect) in enumerate(zip(rows[WINDOW_TOP:], want_rows)):
        want.reset()
        g, w = normalised(got.row(have)), normalised(want.row(expect))
        if g != w:
            col = next((i for i, (a, b) in enumerate(zip(g, w)) if a != b), min(len(g), len(w)))
            return (f"row {n + WINDOW_TOP + 1} differs at column {col + 1}: "
                    f"shown {g[col:col + 3]}, expected {w[col:col + 3]}")
    return None


class Tmux:
    def __init__(self, command):
        self.name = f"torvex-bench-{os.getpid()}"
        conf = tempfile.NamedTemporaryFile("w", suffix=".conf", delete=False)
        conf.write('set -g remain-on-exit on\nset -g default-terminal "tmux-256color"\n'
                   "set -g status off\n")
        conf.close()
        self.conf = conf.name
        self.run("new-session", "-d", "-x", str(COLS), "-y", str(ROWS), "-s", "bench", command)
        self.pid = int(self.query("#{pane_pid}"))
        self.socket = self.query("#{socket_path}")

    def run(self, *args):
        return subprocess.run(["tmux", "-L", self.name, "-f", self.conf, *args], check=True,
                              capture_output=True, text=True).stdout

    def query(self, fmt):
        return self.run("display-message", "-p", "-t", "bench", fmt).strip()

    def dead(self):
        return self.query("#{pane_dead}") == "1"

    def capture(self):
        return self.run("capture-pane", "-p", "-e", "-t", "bench")

    def close(self):
        subprocess.run(["tmux", "-L", self.name, "kill-server"], capture_output=True)
        for path in (self.conf, self.socket):
            try:
                os.unlink(path)
            except OSError:
                pass


def cpu_ns(pid):
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0])


def drain(sock, expected, on_first=None):
    """Receives len(expected) bytes as fast as they come; returns (seconds from the call to the
    last byte, whether every byte was the expected one, the bytes received)."""
    buf = bytearray(1 << 20)
    view = memoryview(buf)
    total, crc = 0, 0
    start = time.perf_counter()
    while total < len(expected):
        try:
            n = sock.recv_into(view)
        except socket.timeout:  # a door that stopped sending: report it rather than hang
            print(f"warning: nothing came for {sock.gettimeout():.0f} s after {total} bytes",
                  file=sys.stderr)
            break
        if n == 0:
            break
        crc = zlib.crc32(view[:n], crc)
        total += n
    elapsed = time.perf_counter() - start
    return elapsed, total == len(expected) and crc == zlib.crc32(expected), total


def time_stream(sock, pid, stream, tmux):
    """Waits for "ready", sends the key that starts the output and drains it; returns (seconds
    from the key to the last byte, the door's CPU seconds over them, whether every byte was
    right, the bytes received). Then gives the door half a second for its last frame."""
    sock.settimeout(20)
    ready = b""
    while not ready.endswith(b"ready\r\n"):
        data = sock.recv(4096)
        if not data:
            raise SystemExit(f"the door hung up before it was ready: {tmux.capture()}")
        ready += data
    cpu0 = cpu_ns(pid)
    start = time.perf_counter()
    sock.send(b"g")
    _, correct, received = drain(sock, stream)
    elapsed = time.perf_counter() - start
    cpu = (cpu_ns(pid) - cpu0) / 1e9
    time.sleep(0.5)  # the door draws its last frame before it sleeps in GetKey
    return elapsed, cpu, correct, received


def end_door(sock, tmux):
    sock.send(b"q")
    deadline = time.monotonic() + 10
    while not tmux.dead() and time.monotonic() < deadline:
        time.sleep(0.02)
    code = "still running"
    if tmux.dead():
        # tmux may mark the pane dead a moment before it has the status
        while time.monotonic() < deadline:
            code = tmux.query("#{pane_dead_status}")
            if code:
                break
            time.sleep(0.02)
    sock.close()
    return code


def run_door(door, home, mode_args, stream):
    port = free_port()
    env = door_env(home, port)
    env["TERM"] = "tmux-256color"
    keep = ("PATH", "HOME", "LANG", "LC_ALL", "TERM", "PCEXPRESS", "TORVEX_COM1")
    assigns = " ".join(f"{k}={shlex.quote(env[k])}" for k in keep if k in env)
    argv = " ".join(shlex.quote(a) for a in [door, *mode_args, "--", "-N1"])
    tmux = Tmux(f"cd {shlex.quote(home)} && exec env {assigns} {argv}")
    try:
        sock = connect(port, lambda: not tmux.dead())
        elapsed, cpu, correct, received = time_stream(sock, tmux.pid, stream, tmux)
        screen = check_screen(tmux.capture(), stream)
        code = end_door(sock, tmux)
    finally:
        tmux.close()
    return elapsed, cpu, correct, received, screen, code


def run_peer(home, mode_args, stream):
    """The peer's door on the same stream, in the same kind of tmux pane, started by its
    launcher on a connection to our listener; its CPU is the peer_door process's."""
    door32 = write_door32(home)
    listener = Listener()
    out = os.path.join(home, "peer.rusage")
    argv = launcher(listener.port, out, peer_door(mode_args, door32))
    tmux = Tmux(f"cd {shlex.quote(home)} && exec {' '.join(shlex.quote(a) for a in argv)}")
    try:
        sock = listener.accept(lambda: not tmux.dead())
        pid = launched_pid(out)
        elapsed, cpu, correct, received = time_stream(sock, pid, stream, tmux)
        code = end_door(sock, tmux)
    finally:
        tmux.close()
    return elapsed, cpu, correct, received, code


def run_cat(path, stream):
    client, conn = loopback_pair()
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    start = time.perf_counter()
    cat = subprocess.Popen(["cat", path], stdout=conn)
    conn.close()
    _, correct, _ = drain(client, stream)
    elapsed = time.perf_counter() - start
    _, _, usage = os.wait4(cat.pid, 0)
    client.close()
    return elapsed, usage.ru_utime + usage.ru_stime, correct


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--runs=")]
    runs = int(next((a[7:] for a in sys.argv[1:] if a.startswith("--runs=")), "3"))
    if not args or args[0] not in ("print", "display"):
        raise SystemExit(__doc__.strip().splitlines()[-1])
    mode = args[0]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))  # still take the tmux server down
    mib = float(args[1]) if len(args) > 1 else (64 if mode == "print" else 1)
    door = args[2] if len(args) > 2 else built("print_door")
    with_peer = have_peer()
    if not with_peer:
        print(f"warning: no peer build in {PEER_BUILD}: the peer is left out", file=sys.stderr)
    size = int(mib * MIB)
    door_runs, peer_runs, cat_runs = [], [], []
    problems = []
    with tempfile.TemporaryDirectory() as home:
        make_home(home)
        path = os.path.join(home, "stream.ans" if mode == "display" else "stream.txt")
        stream = ansi_art(size) if mode == "display" else print_stream(size)
        with open(path, "wb") as f:
            f.write(stream)
        mode_args = ["--display", path] if mode == "display" else ["--bytes", str(size)]
        peer_args = ["--emu", path] if mode == "display" else ["--bytes", str(size)]
        for _ in range(runs):  # alternating, so that a change in the machine's load hits all
            elapsed, cpu, correct, received, screen, code = run_door(door, home, mode_args, stream)
            door_runs.append((elapsed, cpu))
            if not correct:
                problems.append(f"door: caller's bytes WRONG ({received} of {len(stream)})")
            if screen is not None:
                problems.append(f"door: sysop's screen at the end: {screen}")
            if str(code) != "0":
                problems.append(f"door: exit code {code!r}")
            if with_peer:
                elapsed, cpu, correct, received, code = run_peer(home, peer_args, stream)
                peer_runs.append((elapsed, cpu))
                if not correct:
                    problems.append(f"peer: caller's bytes WRONG ({received} of {len(stream)})")
            elapsed, cpu, correct = run_cat(path, stream)
            cat_runs.append((elapsed, cpu))
            if not correct:
                problems.append("cat: bytes WRONG")

    n = len(stream)
    what = "PrintLine of text lines" if mode == "print" else "DisplayFile of an ANSI file"
    peer_what = "od_disp_str" if mode == "print" else "od_disp_emu line by line"
    print(f"{what}, {n / MIB:.2f} MiB to a caller on loopback TCP, local screen in tmux, "
          f"median of {runs} runs alternating door, peer, cat")

    def row(name, results):
        elapsed = statistics.median([e for e, _ in results])
        cpu = statistics.median([c for _, c in results])
        rate, per = n / elapsed / MB, cpu / (n / MIB)
        print(f"{name:<34}{rate:9.1f} MB/s  {per:.4f} CPU s per MiB  "
              f"({elapsed:.3f} s, CPU {cpu:.3f} s)")
        return rate, per

    rate, per = row("door:", door_runs)
    if with_peer:
        peer_rate, peer_per = row(f"peer ({peer_what}):", peer_runs)
    base_rate, base_per = row("cat:", cat_runs)
    if with_peer:
        print(f"ratios door/peer: speed {rate / peer_rate:.2f}x, "
              f"CPU per MiB {per / max(peer_per, 1e-9):.2f}x")
    print(f"ratios door/cat: speed {rate / base_rate:.3f}x, CPU per MiB {per / max(base_per, 1e-9):.1f}x")
    print("bytes, the sysop's screen at the end, exit codes: "
          + ("all correct" if not problems else "; ".join(sorted(set(problems)))))


if __name__ == "__main__":
    main()
