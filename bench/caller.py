# SPDX-License-Identifier: MIT
"""Helpers for the benchmarks of a remote session over loopback TCP.

A BBS home with a drop file for node 1 marked remote on COM1 (written by build/mkdrop), the door
started with TORVEX_COM1=tcp-listen:127.0.0.1:PORT and its local screen on a pseudo-terminal
(bench/idle.py's spawn), and the caller: a TCP client with TCP_NODELAY, like a terminal program
that sends each key as it is typed.
"""
import os, re, select, signal, socket, subprocess, sys, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from idle import spawn  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Absolute: the doors start in their temporary home, where a relative path would not resolve.
BUILD = os.path.abspath(os.environ.get("TORVEX_BUILD", os.path.join(ROOT, "build")))


def built(name):
    path = os.path.join(BUILD, name)
    if not os.access(path, os.X_OK):
        raise SystemExit(f"{path} is missing: build first (make, or cmake --build build)")
    return path


def make_home(home, *options):
    """Drop file and configuration of node 1 in home: a remote caller on COM1 with ANSI."""
    subprocess.run([built("mkdrop"), "--dir", home, "--node", "1", "--remote", "--port", "1",
                    "--ansi", *options], check=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def loopback_pair():
    """Both ends of a loopback TCP connection: the caller's, and the accepted one (TCP_NODELAY)
    for a baseline program to use as its standard input or output."""
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        client = socket.create_connection(listener.getsockname())
        conn, _ = listener.accept()
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return client, conn


def door_env(home, port, telnet=False):
    line = f"tcp-listen:127.0.0.1:{port}" + (",telnet" if telnet else "")
    return dict(os.environ, TERM="xterm-256color", PCEXPRESS=home, TORVEX_COM1=line)


def connect(port, alive, timeout=10.0):
    """Connects to the door's listener once it is there; alive() says the door still runs."""
    deadline = time.monotonic() + timeout
    while True:
        s = socket.socket()
        try:
            s.connect(("127.0.0.1", port))
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            return s
        except ConnectionRefusedError:
            s.close()
            if not alive() or time.monotonic() > deadline:
                raise SystemExit(f"the door never listened on port {port}")
            time.sleep(0.005)


class RemoteDoor:
    """The door under a pty of 80x25 with COM1 on a loopback listener, and its caller."""

    def __init__(self, argv, home, telnet=False):
        self.port = free_port()
        self.pid, self.pty = spawn(argv, home, door_env(home, self.port, telnet))
        self.status = None
        try:
            self.sock = connect(self.port, self.alive)
        except SystemExit as e:
            shown = self._screen_text()
            raise SystemExit(f"{e}; the door {'ended' if not self.alive() else 'runs'}"
                             f" and showed: {shown!r}") from None
        self.screen = bytearray()  # what the sysop's terminal received, if kept
        self.keep_screen = False

    def alive(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
        return self.status is None

    def _screen_text(self):
        """The printable text the sysop's terminal has been sent so far (for error reports)."""
        out = b""
        while select.select([self.pty], [], [], 0.2)[0]:
            try:
                data = os.read(self.pty, 65536)
            except OSError:
                break
            if not data:
                break
            out += data
        text = re.sub(r"\x1b(\[[0-9;?]*[ -/]*[@-~]|[()][0-9A-Za-z]|[=>78])", " ",
                      out.decode("utf-8", "replace"))
        return " ".join("".join(c if c.isprintable() else " " for c in text).split())

    def _read_pty(self):
        try:
            data = os.read(self.pty, 65536)
        except OSError:
            return False
        if self.keep_screen:
            self.screen += data
        return bool(data)

    def pump(self, quiet=0.3, limit=10.0, until=None):
        """Drains the sysop's pty and the caller's socket; returns what the caller received.

        Stops when until(received) is true, when the caller got nothing for `quiet` seconds, at
        the end of the connection, or after `limit` seconds.
        """
        got = bytearray()
        deadline = time.monotonic() + limit
        last = time.monotonic()
        pty_open = True
        while time.monotonic() < deadline:
            if until and until(got):
                break
            fds = [self.sock] + ([self.pty] if pty_open else [])
            r, _, _ = select.select(fds, [], [], 0.05)
            if self.pty in r:
                pty_open = self._read_pty()
            if self.sock in r:
                data = self.sock.recv(1 << 20)
                if not data:
                    break
                got += data
                last = time.monotonic()
            elif not until and time.monotonic() - last >= quiet:
                break
        return bytes(got)

    def send(self, data):
        self.sock.sendall(data)

    def finish(self, timeout=10.0, hang_up=False):
        """Waits for the door to end (closing the caller's side first if hang_up), keeping the
        pty drained; returns the exit code, or None when it had to be killed."""
        if hang_up:
            self.sock.close()
        deadline = time.monotonic() + timeout
        while self.alive() and time.monotonic() < deadline:
            r, _, _ = select.select([self.pty], [], [], 0.05)
            if r and not self._read_pty():
                time.sleep(0.01)
        if self.alive():
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
            self.status = None
        if not hang_up:
            self.sock.close()
        os.close(self.pty)
        if self.status is None:
            return None
        return os.waitstatus_to_exitcode(self.status)
