#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Faults that a table cannot set up: a token larger than the process may
allocate, a terminal that must see each line answered as it is typed and a
command-line message before any input, and a terminal that hangs up in the
middle of the input.

usage: faults.py QUORVA [--no-memory-limit]
"""
import os
import pty
import select
import subprocess
import sys
import termios
import time

from testlib import address_space_limit, report


def token_beyond_memory(quorva):
    """An address-space limit, and a single word far larger than it."""
    limit = 256 << 20
    proc = subprocess.Popen([quorva], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, preexec_fn=address_space_limit(limit))
    chunk = b"a" * (1 << 20)
    try:
        for _ in range(4 * limit // len(chunk)):
            proc.stdin.write(chunk)
        proc.stdin.close()
    except BrokenPipeError:
        pass
    out = proc.stdout.read()
    err = proc.stderr.read()
    status = proc.wait()
    problems = []
    if status != 2:
        problems.append(f"exit status {status}, expected 2")
    if err != b"fatal error - scanner input buffer overflow\n":
        problems.append(f"stderr {err[:200]!r}")
    if out:
        problems.append(f"{len(out)} bytes on stdout, expected none")
    return problems


def read_until(fd, wanted, seconds):
    got = b""
    deadline = time.monotonic() + seconds
    while wanted not in got:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            break
        try:
            data = os.read(fd, 4096)
        except OSError:
            break
        if not data:
            break
        got += data
    return got


def end_of_terminal_input(pid, fd):
    """Types the end of input on the pseudo-terminal; the run must end with 0."""
    os.write(fd, b"\x04")
    read_until(fd, b"never", 2)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    status = os.waitstatus_to_exitcode(status)
    return [f"exit status {status}"] if status != 0 else []


def terminal_answers_each_line(quorva):
    """Under a pseudo-terminal a typed line is answered before the next one
    is typed, and before the end of input."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(quorva, [quorva, "-n"])
    attrs = termios.tcgetattr(fd)
    attrs[3] &= ~termios.ECHO           # no echo of what is typed
    attrs[1] &= ~termios.OPOST          # no \r before each \n of the output
    termios.tcsetattr(fd, termios.TCSANOW, attrs)
    problems = []
    for number, (line, answer) in enumerate([(b"process p;\n", b"{\\bf process} p;"),
                                             (b"  stop\n", b"\\hspace{1.0em}{\\bf stop}")], 1):
        os.write(fd, line)
        expected = answer + b"\\`\\footnotesize%d\\\\\n" % number
        got = read_until(fd, expected, 10)
        if expected not in got:
            problems.append(f"line {number}: got {got!r} before the next line, expected {expected!r}")
    return problems + end_of_terminal_input(pid, fd)


def message_shown_at_once_at_a_terminal(quorva):
    """Under a pseudo-terminal a command-line message appears before any input
    is typed, not with the first line end."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(quorva, [quorva, "--help"])
    expected = b"quorva: unknown option --help\r\n"   # the terminal writes \n as \r\n
    got = read_until(fd, expected, 10)
    problems = []
    if expected not in got:
        problems.append(f"got {got!r} before any input, expected {expected!r}")
    return problems + end_of_terminal_input(pid, fd)


def hang_up(quorva, stdout):
    """Types a line on a pseudo-terminal, then closes its master side: the
    next read fails (EIO). Returns (status, stdout bytes or None, stderr)."""
    master, slave = os.openpty()
    proc = subprocess.Popen([quorva, "-n"], stdin=slave, stdout=stdout, stderr=subprocess.PIPE)
    os.close(slave)
    os.write(master, b"process p;\n")
    time.sleep(0.5)
    os.close(master)
    out, err = proc.communicate(timeout=30)
    return proc.returncode, out, err


def read_error_keeps_what_was_written(quorva):
    status, out, err = hang_up(quorva, subprocess.PIPE)
    problems = []
    if status != 2 or err != b"input in flex scanner failed\n":
        problems.append(f"status {status}, stderr {err!r}")
    if out != b"{\\bf process} p;\\`\\footnotesize1\\\\\n":
        problems.append(f"stdout {out!r}: the line typed before the error must stay written")
    return problems


def full_output_reads_to_the_end(quorva):
    """With standard output unwritable the run still reads its whole input:
    here the end is the hang-up, so its read error shows it was reached."""
    with open("/dev/full", "wb") as full:
        status, _, err = hang_up(quorva, full)
    if status != 2 or err != b"input in flex scanner failed\n":
        return [f"status {status}, stderr {err!r}: the run stopped before the end of input"]
    return []


def main():
    quorva = sys.argv[1]
    checks = [terminal_answers_each_line, message_shown_at_once_at_a_terminal,
              read_error_keeps_what_was_written, full_output_reads_to_the_end]
    if "--no-memory-limit" not in sys.argv:
        checks.append(token_beyond_memory)
    failed = 0
    for check in checks:
        failed += report(check.__name__, check(quorva))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
