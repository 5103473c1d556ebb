#!/usr/bin/env python3
"""How long the real program takes to end after a terminating signal, on a pseudo-terminal of
its own: while the terminal reads, and while it has stopped reading with a frame half-written
(the program's output has filled the terminal's buffer). Prints the median and the worst of
each over several runs.

usage: exit_latency.py PROGRAM [RUNS]
"""

import fcntl
import os
import pty
import select
import signal
import statistics
import struct
import sys
import termios
import time


def start(program):
    pid, master = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm-256color"
        os.environ.pop("COLORTERM", None)
        os.environ.pop("TMUX", None)
        os.execv(program, [program])
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    return pid, master


def read_for(master, seconds):
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        ready, _, _ = select.select([master], [], [], 0.01)
        if ready:
            try:
                os.read(master, 65536)
            except OSError:
                return


def stall(master, pid):
    # Enter and Escape in turn draw whole screens; once the output fills the terminal's buffer
    # the program stops reading keys.
    for i in range(200):
        os.write(master, b"\r" if i % 2 == 0 else b"\x1b")
        time.sleep(0.1)
        if unread_input(pid) > 0:
            return True
    return False


def unread_input(pid):
    # What the program has not read of its keyboard, seen from the terminal's side.
    name = os.readlink(f"/proc/{pid}/fd/0")
    slave = os.open(name, os.O_RDONLY | os.O_NOCTTY)
    try:
        return struct.unpack("i", fcntl.ioctl(slave, termios.TIOCINQ, b"\0\0\0\0"))[0]
    finally:
        os.close(slave)


def exit_after_signal(program, stalled):
    pid, master = start(program)
    read_for(master, 0.5)  # the intro
    os.write(master, b" ")  # to the main menu
    read_for(master, 0.3)
    if stalled and not stall(master, pid):
        raise SystemExit("the program's output never filled the terminal's buffer")
    sent = time.monotonic()
    os.kill(pid, signal.SIGTERM)
    while True:
        if stalled:
            done, _ = os.waitpid(pid, os.WNOHANG)
            if done:
                break
            time.sleep(0.0002)
        else:
            read_for(master, 0.0005)
            done, _ = os.waitpid(pid, os.WNOHANG)
            if done:
                break
    took = time.monotonic() - sent
    os.close(master)
    return took * 1000


def main():
    program = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    for stalled in (False, True):
        times = [exit_after_signal(program, stalled) for _ in range(runs)]
        label = "stalled terminal" if stalled else "reading terminal"
        print(f"SIGTERM to exit, {label}: median {statistics.median(times):.1f} ms, "
              f"worst {max(times):.1f} ms over {runs} runs")


if __name__ == "__main__":
    main()
