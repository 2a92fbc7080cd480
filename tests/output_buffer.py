#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The edge of the output buffer: escapes, operator forms, escaped words and
the longest tabled indentation written when the buffer is filled to each of
the last bytes before its capacity, and just past it. What does not fit must
go to the next block whole; nothing may be written beyond the buffer.

usage: output_buffer.py QUORVA OUTPUT_CAPACITY   (the program that prints the capacity)
"""
import subprocess
import sys

from testlib import report, run_filter

ESCAPES = b"\\#$%&{}~|_^-<>x_y\\"
ESCAPES_OUT = (b"$\\backslash$\\#\\$\\%\\&\\{\\}\\~{}$|$\\_\\,\\^{}$-$$<$$>$"
               b"x\\_\\,y$\\backslash$")
# What follows the filled buffer, and what it is written as.
PROBES = [(ESCAPES * 3 + b"\n", ESCAPES_OUT * 3 + b"\\\\\n"),
          (b"\n" + b" " * 199 + b"x\n", b"\\\\\n\\hspace{99.5em}x\\\\\n")]


def prefix(k):
    """k bytes of words and single blanks, written unchanged, ending in a letter."""
    return b"a" * (2 - k % 2) + b" a" * ((k - 2 + k % 2) // 2)


def main():
    quorva, capacity_program = sys.argv[1:3]
    capacity = int(subprocess.run([capacity_program], capture_output=True, check=True).stdout)
    problems = []
    # Every byte of each probe's output meets the buffer's end at some k.
    reach = max(len(out) for _, out in PROBES) + 16
    for k in list(range(capacity - reach, capacity + 8)) + list(range(2 * capacity - 16, 2 * capacity)):
        head = prefix(k)
        assert len(head) == k and head.endswith(b"a") and b"  " not in head
        for probe, probe_out in PROBES:
            out, failures = run_filter(quorva, head + probe)
            where = f"{k} bytes before {probe[:8]!r}"
            problems += [f"{where}: {f}" for f in failures]
            if not failures and out != head + probe_out:
                problems.append(f"{where}: {out[k - 8:]!r}")
    return 1 if report("escapes and indentation at the edge of the output buffer", problems) else 0


if __name__ == "__main__":
    sys.exit(main())
