#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A second run in one process against a fresh process: for each pair of runs,
the first leaves the filter's state where a fresh run never starts (a blank
as the last byte written, a mode open, columns and a held gap mid-line,
numbering on, a failed write, a grown scanner buffer), and the second, run
after it in the same process (run_twice), must give the output, messages and
status that quorva gives on it alone. The first run must give what quorva
gives too, or the pair would not set up the state it names.

usage: run_twice.py QUORVA RUN_TWICE
"""
import os
import subprocess
import sys
import tempfile

from testlib import report

# (what the first run leaves, first arguments, first input, where its output
# goes (None: a file), second arguments, second input)
PAIRS = [
    # The second run's CR is followed by a blank: "{}" goes before the CR
    # only after a blank written just before, which a fresh run has not.
    ("a blank as the last byte", [], b"a ", None, [], b"\r x\n"),
    ("a comment open", [], b"x /* open", None, [], b"process p;\nstate s;\n"),
    ("a string open", [], b"x := 'open", None, [], b"process p;\nstate s;\n"),
    ("a line comment open", [], b"x -- open", None, [], b"process p;\nstate s;\n"),
    # Any one layout counter left over changes these lines: the columns an
    # \hspace, the tab stops the move before y, the scanner's start of a
    # line the single leading blank of " x".
    ("columns mid-line", [], b"abc", None, [], b" x\n    x  y\n"),
    ("columns, tab stops and a held gap mid-line", [], b"ab  c   ", None, [],
     b"    x  y\n"),
    ("numbering", ["-n"], b"a\nb", None, [], b"c\nd\n"),
    ("a failed write", [], b"a\n", "/dev/full", [], b"b\n"),
    # Longer than the scanner's first buffer and than the output buffer: the
    # second run scans with the buffer grown under the first, after a flush
    # in mid-token.
    ("a 100 KB word", [], b"x " + b"a" * 100_000, None, [], b"b  c\n"),
]


def fresh(quorva, args, data, sink=None):
    """quorva alone on data: (output, messages, status); with a sink, a file
    that its output goes to, the output is None."""
    if sink is None:
        proc = subprocess.run([quorva, *args], input=data, capture_output=True, timeout=60)
        return proc.stdout, proc.stderr, proc.returncode
    with open(sink, "wb") as f:
        proc = subprocess.run([quorva, *args], input=data, stdout=f, stderr=subprocess.PIPE,
                              timeout=60)
    return None, proc.stderr, proc.returncode


def shown(data):
    """data as a problem line shows it: its start, and its length if longer."""
    return repr(data) if len(data) <= 160 else f"{data[:160]!r}... ({len(data)} bytes)"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def check_pair(quorva, run_twice, folder, pair):
    what, first_args, first, sink, second_args, second = pair
    first_input = os.path.join(folder, "first.in")
    first_output = sink or os.path.join(folder, "first.out")
    first_messages = os.path.join(folder, "first.err")
    with open(first_input, "wb") as f:
        f.write(first)
    proc = subprocess.run([run_twice, first_input, first_output, first_messages, *first_args,
                           "--", *second_args], input=second, capture_output=True, timeout=60)
    problems = []

    def compare(name, got, alone):
        if got != alone:
            problems.append(f"{name} {shown(got)}, alone {shown(alone)}")

    alone_output, alone_messages, alone_status = fresh(quorva, first_args, first, sink)
    if sink is not None and alone_status == 0:
        problems.append(f"quorva's run into {sink} did not fail: the pair sets up nothing")
    if sink is None:
        compare("first run's output", read(first_output), alone_output)
    compare("first run's messages", read(first_messages), alone_messages)

    alone_output, alone_messages, alone_status = fresh(quorva, second_args, second)
    compare("second run's output", proc.stdout, alone_output)
    compare("second run's messages", proc.stderr, alone_messages)
    if proc.returncode != alone_status:
        problems.append(f"second run's status {proc.returncode}, alone {alone_status}")
    return [f"after {what}: {p}" for p in problems]


def main():
    quorva, run_twice = sys.argv[1:3]
    problems = []
    for pair in PAIRS:
        with tempfile.TemporaryDirectory() as folder:
            problems += check_pair(quorva, run_twice, folder, pair)
    return 1 if report("a second run in one process as a fresh process", problems) else 0


if __name__ == "__main__":
    sys.exit(main())
