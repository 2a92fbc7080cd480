#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Tokens longer than the scanner's first buffer: words, runs of blanks and
runs of tabs whose length ends just before, on and just after each size the
buffer grows through, with text on both sides. Every byte must come out as
for a short token, and the columns after the token must count all of it.

usage: long_tokens.py QUORVA [--no-memory-limit]
"""
import sys

from testlib import report, run_filter

# The buffer starts at 16 KiB and grows eightfold; the token starts a few
# bytes into a line, so these lengths end it on both sides of each refill.
LENGTHS = [16381, 16382, 16383, 16384, 16385, 131069, 131072, 131075,
           (1 << 20) + 3, (8 << 20) + 5]


def tabs(n):
    return b"\\>" * n


CASES = {
    # name: (input for length n, expected output for length n)
    "word": (lambda n: b"ab " + b"x" * n + b" cd\ne_f\n",
             lambda n: b"ab " + b"x" * n + b" cd\\\\\ne\\_\\,f\\\\\n"),
    "blanks after text": (lambda n: b"ab" + b" " * n + b"cd\n",
                          lambda n: b"ab" + tabs((2 + n - 1) // 8 + 1) + b"cd\\\\\n"),
    "tabs after text": (lambda n: b"ab" + b"\t" * n + b"cd\n",
                        lambda n: b"ab" + tabs(n) + b"cd\\\\\n"),
    "indentation": (lambda n: b" " * n + b"x\n  y\n",
                    lambda n: b"\\hspace{%d.%dem}x\\\\\n\\hspace{1.0em}y\\\\\n"
                              % (n // 2, 5 if n % 2 else 0)),
}


def first_difference(got, expected):
    for i, (a, b) in enumerate(zip(got, expected)):
        if a != b:
            return i
    return min(len(got), len(expected))


def check(quorva, make_input, make_output):
    problems = []
    for n in LENGTHS:
        out, failures = run_filter(quorva, make_input(n))
        expected = make_output(n)
        problems += [f"length {n}: {f}" for f in failures]
        if not failures and out != expected:
            at = first_difference(out, expected)
            problems.append(f"length {n}: {len(out)} bytes, expected {len(expected)}; "
                            f"first difference at byte {at}: {out[at:at + 40]!r}")
    return problems


def token_that_fits_only_when_growth_is_doubling(quorva):
    """Under a 256 MiB address-space limit a 100 MiB word fits in a buffer
    grown by doubling (128 MiB), but not in one grown eightfold (512 MiB):
    the run must fall back to the smaller buffer, not fail."""
    n = 100 << 20
    out, problems = run_filter(quorva, b"a" * n + b"\n", limit=256 << 20)
    if problems:
        return problems
    if out != b"a" * n + b"\\\\\n":
        return [f"{len(out)} bytes written, expected {n + 3}"]
    return []


def main():
    quorva = sys.argv[1]
    failed = 0
    for name, (make_input, make_output) in CASES.items():
        failed += report(name, check(quorva, make_input, make_output))
    # AddressSanitizer's shadow memory does not fit under the limit.
    if "--no-memory-limit" not in sys.argv:
        failed += report("token that fits only when growth is doubling",
                         token_that_fits_only_when_growth_is_doubling(quorva))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
