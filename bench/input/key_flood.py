#!/usr/bin/env python3
"""The real program under a flood of keys on a pseudo-terminal of its own: Down keys written as
fast as the terminal takes them for some seconds while its output is read, then Escape. Prints
the keys written, the program's peak resident memory (VmHWM) before and after, and how long
the Escape took to end it.

usage: key_flood.py PROGRAM [SECONDS]
"""

import fcntl
import os
import pty
import select
import struct
import sys
import termios
import threading
import time


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return -1


def read_for(master, seconds):
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        if select.select([master], [], [], 0.001)[0]:
            try:
                os.read(master, 65536)
            except OSError:
                return


def main():
    program = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 8
    pid, master = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm-256color"
        os.execv(program, [program])
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    read_for(master, 0.5)  # the intro
    os.write(master, b" ")  # to the main menu
    read_for(master, 0.3)
    before = peak_kib(pid)
    written = [0]
    stop = threading.Event()

    def flood():
        burst = b"\x1b[B" * 512
        while not stop.is_set():
            os.write(master, burst)
            written[0] += 512

    writer = threading.Thread(target=flood)
    writer.start()
    read_for(master, seconds)
    stop.set()
    writer.join()
    after = peak_kib(pid)
    read_for(master, 0.1)  # the Escape must come after a quiet gap to be Escape
    sent = time.monotonic()
    os.write(master, b"\x1b")
    while True:
        read_for(master, 0.001)
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
    took = (time.monotonic() - sent) * 1000
    print(f"{written[0]} keys in {seconds:g} s; peak memory {before} KiB before, {after} KiB after; "
          f"Escape ended it in {took:.0f} ms with exit code {os.waitstatus_to_exitcode(status)}")


if __name__ == "__main__":
    main()
