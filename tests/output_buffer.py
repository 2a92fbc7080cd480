#!/usr/bin/env python3
"""The edge of the output buffer: escapes, operator forms and escaped words
written when the buffer is filled to each of the last bytes before its
capacity, and just past it. An escape that does not fit must go to the next
block whole; nothing may be written beyond the buffer.

usage: output_buffer.py QUORVA TYPESET_INLINE_H
"""
import re
import subprocess
import sys

from testlib import report

PROBE = b"\\#$%&{}~|_^-<>x_y\\"
PROBE_OUT = (b"$\\backslash$\\#\\$\\%\\&\\{\\}\\~{}$|$\\_\\,\\^{}$-$$<$$>$"
             b"x\\_\\,y$\\backslash$")


def prefix(k):
    """k bytes of words and single blanks, written unchanged, ending in a letter."""
    return b"a" * (2 - k % 2) + b" a" * ((k - 2 + k % 2) // 2)


def main():
    quorva, header = sys.argv[1:3]
    capacity = int(re.search(r"capacity = (\d+) \* 1024", open(header).read()).group(1)) * 1024
    problems = []
    for k in list(range(capacity - 40, capacity + 8)) + list(range(2 * capacity - 16, 2 * capacity)):
        head = prefix(k)
        assert len(head) == k and head.endswith(b"a") and b"  " not in head
        try:
            proc = subprocess.run([quorva], input=head + PROBE * 3 + b"\n",
                                  capture_output=True, timeout=60)
        except subprocess.TimeoutExpired:
            problems.append(f"{k} bytes before: no end after 60 s")
            continue
        expected = head + PROBE_OUT * 3 + b"\\\\\n"
        if proc.returncode != 0 or proc.stderr:
            problems.append(f"{k} bytes before: status {proc.returncode}, "
                            f"stderr {proc.stderr[:300]!r}")
        elif proc.stdout != expected:
            problems.append(f"{k} bytes before: {proc.stdout[k - 8:]!r}")
    return 1 if report("escapes at the edge of the output buffer", problems) else 0


if __name__ == "__main__":
    sys.exit(main())
