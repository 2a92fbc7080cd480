#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every indentation from 0 to 420 columns, reached by spaces and by tabs then
spaces, gets the "\\hspace" of its own column: column c is written
with c / 2 em and one decimal. The common indentations are written from a
table and the rest by formatting the number; both must agree with the rule.

usage: indentation.py QUORVA
"""
import sys

from testlib import report, run_filter

MOST = 420


def hspace(col):
    return b"" if col == 0 else b"\\hspace{%d.%dem}" % (col // 2, 5 * (col % 2))


def main():
    quorva = sys.argv[1]
    lines = []  # (input line, its column)
    for col in range(MOST + 1):
        lines.append((b" " * col, col))
        # After a tab a single space is a visible token, not indentation.
        if col < 8 or col % 8 != 1:
            lines.append((b"\t" * (col // 8) + b" " * (col % 8), col))
    text = b"".join(indent + b"x\n" for indent, _ in lines)
    out, problems = run_filter(quorva, text)
    got = out.split(b"\n")
    if not problems and (len(got) != len(lines) + 1 or got[-1] != b""):
        problems.append(f"{len(got) - 1} lines written for {len(lines)}")
    if not problems:
        for (indent, col), line in zip(lines, got):
            expected = hspace(col) + b"x\\\\"
            if line != expected:
                problems.append(f"{indent!r}: {line!r}, expected {expected!r}")
    return 1 if report("indentation of every column up to %d" % MOST, problems) else 0


if __name__ == "__main__":
    sys.exit(main())
