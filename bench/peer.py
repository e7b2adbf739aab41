# SPDX-License-Identifier: MIT
"""The peer door kit beside ours in the same run: where its programs are, its drop file, and a
caller that listens while the peer's launcher connects.

The peer (OpenDoors, built from ../shared/peer/ with its build.sh) reads a DOOR32.SYS whose
socket is descriptor 3. Its launcher `peer_run PORT OUT -- CMD...` connects to 127.0.0.1:PORT,
puts the socket on descriptor 3, runs CMD, writes CMD's pid to OUT.pid and, when CMD ends, its
rusage to OUT. The programs are looked for in $TORVEX_PEER_BUILD, else /tmp/peer-build.
"""
import os, socket, time

PEER_BUILD = os.environ.get("TORVEX_PEER_BUILD", "/tmp/peer-build")
DOOR32 = ["2", "3", "115200", "bench", "1", "Test Caller", "Test Caller", "100", "60", "1", "1"]


def peer(name):
    path = os.path.join(PEER_BUILD, name)
    if not os.access(path, os.X_OK):
        raise SystemExit(f"{path} is missing: build the peer first (../shared/peer/build.sh "
                         f"{PEER_BUILD}), or point TORVEX_PEER_BUILD at its build")
    return path


def have_peer():
    return all(os.access(os.path.join(PEER_BUILD, n), os.X_OK) for n in ("peer_door", "peer_run"))


def write_door32(home):
    path = os.path.join(home, "DOOR32.SYS")
    with open(path, "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in DOOR32))
    return path


class Listener:
    """The caller's side for a launched door: a loopback listener the launcher connects to."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(1)
        self.port = self.sock.getsockname()[1]

    def accept(self, alive, timeout=10.0):
        """The caller's connection, once the launcher made it; alive() says it still runs."""
        self.sock.settimeout(0.05)
        deadline = time.monotonic() + timeout
        while True:
            try:
                conn, _ = self.sock.accept()
                break
            except socket.timeout:
                if not alive() or time.monotonic() > deadline:
                    raise SystemExit(f"nothing connected to port {self.port}")
        self.sock.close()
        conn.settimeout(None)
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return conn


def launcher(port, out, argv, stdout=False):
    """peer_run's command line that runs argv on the caller's socket."""
    return [peer("peer_run"), str(port), out, *(["--stdout"] if stdout else []), "--", *argv]


def launched_pid(out, timeout=10.0):
    """The pid of the program the launcher started, once it wrote it."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with open(out + ".pid") as f:
                text = f.read().split()
            if text:
                return int(text[-1])
        except (OSError, ValueError):
            pass
        time.sleep(0.002)
    raise SystemExit(f"the launcher never wrote {out}.pid")


def peer_door(mode_args, door32):
    return [peer("peer_door"), *mode_args, "-D", door32]


def start_peer_door(home, mode, spawn):
    """Starts the peer's door in mode ("--echo", "--idle") under the launcher, its caller given
    by a DOOR32.SYS in home; returns the launcher's pid and pty, the caller's socket and the
    door's own pid."""
    door32 = write_door32(home)
    listener = Listener()
    out = os.path.join(home, "peer.rusage")
    pid, pty = spawn(launcher(listener.port, out, peer_door([mode], door32)), home,
                     dict(os.environ, TERM="xterm-256color"))
    sock = listener.accept(lambda: os.waitpid(pid, os.WNOHANG) == (0, 0))
    return pid, pty, sock, launched_pid(out)


def callgrind_total(out):
    """The instructions counted in a callgrind output file (its "totals:" or "summary:" line)."""
    with open(out) as f:
        for line in f:
            if line.startswith(("totals:", "summary:")):
                return int(line.split()[1])
    raise SystemExit(f"no totals in {out}")


def valgrind(out, argv, options=()):
    """argv under callgrind counting every instruction of the process into out."""
    return ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", "--quiet", *options,
            *argv]

