#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""CPU time and wake-ups of the oneliner waiting at its prompt in a local session.

Starts build/oneliner under a pseudo-terminal of 80x25 in a temporary BBS home, waits until the
prompt is drawn, then reads the CPU time (schedstat) and the voluntary context switches from /proc over the
measuring window. The baseline in the same run is `sleep`, which never wakes.

usage: bench/idle.py [seconds] [path/to/oneliner]
"""
import fcntl, os, pty, select, signal, struct, sys, tempfile, termios, time

def proc_counts(pid):
    # schedstat's first field is the time spent on a CPU in ns, finer than stat's clock ticks.
    with open(f"/proc/{pid}/schedstat") as f:
        cpu_ns = int(f.read().split()[0])
    switches = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches"):
                switches = int(line.split()[1])
    return cpu_ns / 1e9, switches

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

def measure(argv, seconds, cwd, env, wait_for=None):
    start = time.monotonic()
    pid, fd = spawn(argv, cwd, env)
    shown = drain(fd, 1.0, 10.0)
    ready = time.monotonic() - start
    if wait_for and wait_for not in shown:
        print(f"warning: {wait_for!r} not seen in the output", file=sys.stderr)
    cpu0, sw0 = proc_counts(pid)
    end = time.monotonic() + seconds
    while time.monotonic() < end:  # keep the pty drained so the door never blocks on output
        select.select([fd], [], [], max(0.0, end - time.monotonic()))
        try:
            os.read(fd, 65536)
        except OSError:
            break
    cpu1, sw1 = proc_counts(pid)
    reap(pid, fd, signal.SIGTERM)
    return cpu1 - cpu0, sw1 - sw0, ready

def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    door = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "build", "oneliner")
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, TERM="xterm-256color", PCEXPRESS=home)
        cpu, wakes, ready = measure([door], seconds, home, env, b"oneliner")
        base_cpu, base_wakes, _ = measure(["/bin/sleep", str(seconds + 20)], seconds, home, env)
    print(f"oneliner idle at the prompt for {seconds:.0f} s: CPU {cpu * 1e3:.3f} ms "
          f"({100 * cpu / seconds:.4f}% of a core), {wakes} voluntary context switches "
          f"({wakes / seconds:.2f}/s)")
    print(f"baseline sleep: CPU {base_cpu * 1e3:.3f} ms, {base_wakes} voluntary context switches")
    print(f"(prompt drawn and quiet after {ready:.2f} s; the door's deadlines while idle: "
          f"the next clock minute for the time limit, the idle warning, the idle time-out)")

if __name__ == "__main__":
    main()
