#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""CPU time and wake-ups of the oneliner waiting at its prompt, local or remote.

Starts build/oneliner under a pseudo-terminal of 80x25 in a temporary BBS home, waits until the
prompt is drawn, then reads the time on a CPU and the voluntary context switches from /proc over
the measuring window. The baseline in the same run is `sleep`, which never wakes.

With --remote the session is a remote one: a drop file for node 1 marked remote on COM1, COM1 a
loopback TCP listener (TORVEX_COM1=tcp-listen:127.0.0.1:PORT), `oneliner -N1`, and a caller
connected who waits at the prompt with the door (bench/caller.py).

With --attached a viewer is attached to the node's socket through the window (a small client
that says hello as torvex-attach does and reads everything): the door must wake no more often
than without one, since it sends a screen only when one changed; the screens it sent are counted.

Beside it in the same run: the peer door kit's door waiting at the same prompt for a key
(`peer_door --idle`, bench/peer.py), started by its launcher on a caller's loopback connection
under the same kind of pty (the peer has no local session, so it is measured this way in both).

usage: bench/idle.py [--remote] [--attached] [seconds] [path/to/oneliner]
"""
import fcntl, os, pty, select, signal, socket, struct, sys, tempfile, termios, time

def proc_counts(pid):
    """CPU seconds (nanoseconds on a CPU from schedstat, else utime+stime in clock ticks) and
    voluntary context switches of pid."""
    try:
        with open(f"/proc/{pid}/schedstat") as f:
            cpu = int(f.read().split()[0]) / 1e9
    except (OSError, ValueError, IndexError):
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    switches = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches"):
                switches = int(line.split()[1])
    return cpu, switches

def spawn(argv, cwd, env):
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execve(argv[0], argv, env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    os.kill(pid, signal.SIGWINCH)
    return pid, fd

def reap(pid, fd, sig=None):
    """Optionally signals the child, reads its output to the end, waits for it."""
    if sig:
        os.kill(pid, sig)
    try:
        while os.read(fd, 65536):
            pass
    except OSError:
        pass
    os.waitpid(pid, 0)
    os.close(fd)

def drain(fd, until_quiet, limit):
    """Reads output until nothing came for until_quiet seconds; returns the bytes."""
    out = b""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        r, _, _ = select.select([fd], [], [], until_quiet)
        if not r:
            break
        try:
            out += os.read(fd, 65536)
        except OSError:
            break
    return out

def watch(pid, fds, seconds):
    """CPU seconds and voluntary context switches of pid over the next `seconds`, keeping fds
    drained so that the program never blocks on its output."""
    cpu0, sw0 = proc_counts(pid)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        r, _, _ = select.select(fds, [], [], max(0.0, end - time.monotonic()))
        for fd in r:
            try:
                if isinstance(fd, int):
                    data = os.read(fd, 65536)
                elif hasattr(fd, "data"):  # an attached viewer keeps what it reads
                    data = fd.sock.recv(65536)
                    fd.data += data
                else:
                    data = fd.recv(65536)
            except OSError:
                data = b""
            if not data:
                fds = [f for f in fds if f is not fd]
    cpu1, sw1 = proc_counts(pid)
    return cpu1 - cpu0, sw1 - sw0

class Viewer:
    """A watcher on the node's attach socket that reads everything and counts the screens."""

    def __init__(self, run_dir, node=1):
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.connect(os.path.join(run_dir, f"node{node}.sock"))
        self.sock.sendall(struct.pack("<IBHB", 4, 1, 1, 0))  # hello, version 1, to watch
        self.data = b""
        self.read(quiet=0.5)
        self.screens_at_start = self.screens()

    def fileno(self):
        return self.sock.fileno()

    def read(self, quiet):
        while select.select([self.sock], [], [], quiet)[0]:
            got = self.sock.recv(65536)
            if not got:
                break
            self.data += got

    def screens(self):
        count, at = 0, 0
        while at + 5 <= len(self.data):
            length = struct.unpack_from("<I", self.data, at)[0]
            count += self.data[at + 4] == 17  # a screen
            at += 4 + length
        return count


def attach_viewer(run_dir, attached, node):
    return Viewer(run_dir, node) if attached else None


def measure(argv, seconds, cwd, env, wait_for=None, attached=False):
    start = time.monotonic()
    pid, fd = spawn(argv, cwd, env)
    shown = drain(fd, 1.0, 10.0)
    ready = time.monotonic() - start
    if wait_for and wait_for not in shown:
        print(f"warning: {wait_for!r} not seen in the output", file=sys.stderr)
    viewer = attach_viewer(env.get("TORVEX_RUN_DIR", ""), attached, 0)  # a local session: node 0
    cpu, wakes = watch(pid, [fd] + ([viewer] if viewer else []), seconds)
    reap(pid, fd, signal.SIGTERM)
    return cpu, wakes, ready, viewer

def measure_remote(door, seconds, home, attached=False):
    from caller import RemoteDoor, make_home  # caller.py imports this module
    make_home(home)
    start = time.monotonic()
    session = RemoteDoor([door, "-N1"], home)
    shown = session.pump(until=lambda got: b"\xef" in got)  # the prompt ends in CP437 EFh
    shown += session.pump(quiet=1.0)
    ready = time.monotonic() - start
    if b"\xef" not in shown:
        print("warning: the caller never saw the prompt", file=sys.stderr)
    viewer = attach_viewer(os.path.join(home, "run"), attached, 1)
    cpu, wakes = watch(session.pid, [session.pty, session.sock] + ([viewer] if viewer else []),
                       seconds)
    if not session.alive():
        print("warning: the door ended during the window", file=sys.stderr)
    os.kill(session.pid, signal.SIGTERM)
    session.finish()
    return cpu, wakes, ready, viewer

def measure_peer(seconds, home):
    from peer import start_peer_door
    pid, fd, sock, door = start_peer_door(home, "--idle", spawn)
    shown = b""
    while b"\xef" not in shown:
        data = sock.recv(4096)
        if not data:
            break
        shown += data
    cpu, wakes = watch(door, [fd, sock], seconds)
    sock.close()
    reap(pid, fd)
    return cpu, wakes


def main():
    args = sys.argv[1:]
    remote = "--remote" in args
    attached = "--attached" in args
    args = [a for a in args if a not in ("--remote", "--attached")]
    seconds = float(args[0]) if args else 10.0
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    door = args[1] if len(args) > 1 else os.path.join(root, "build", "oneliner")
    with tempfile.TemporaryDirectory() as home:
        # The node's attach socket in the home, out of the way of running nodes.
        os.environ["TORVEX_RUN_DIR"] = os.path.join(home, "run")
        env = dict(os.environ, TERM="xterm-256color", PCEXPRESS=home)
        if remote:
            cpu, wakes, ready, viewer = measure_remote(door, seconds, home, attached)
        else:
            cpu, wakes, ready, viewer = measure([door], seconds, home, env, b"oneliner", attached)
        base_cpu, base_wakes, _, _ = measure(["/bin/sleep", str(seconds + 20)], seconds, home,
                                             env)
        from peer import have_peer
        peer = measure_peer(seconds, home) if have_peer() else None
    kind = "remote session over loopback TCP" if remote else "local session"
    if viewer:
        kind += ", a viewer attached"
    print(f"oneliner idle at the prompt ({kind}) for {seconds:.0f} s: CPU {cpu * 1000:.2f} ms "
          f"({100 * cpu / seconds:.4f}% of a core), {wakes} voluntary context switches "
          f"({wakes / seconds:.2f}/s)")
    if viewer:
        print(f"screens sent to the viewer during the window: "
              f"{viewer.screens() - viewer.screens_at_start}")
    if peer:
        print(f"peer door kit (peer_door --idle, its caller on loopback TCP): CPU "
              f"{peer[0] * 1000:.2f} ms ({100 * peer[0] / seconds:.4f}% of a core), {peer[1]} "
              f"voluntary context switches ({peer[1] / seconds:.2f}/s)")
    print(f"baseline sleep: CPU {base_cpu * 1000:.2f} ms, {base_wakes} voluntary context switches")
    print(f"(prompt drawn and quiet after {ready:.2f} s; the door's deadlines while idle: "
          f"the next clock minute for the time limit, the idle warning, the idle time-out)")

if __name__ == "__main__":
    main()
