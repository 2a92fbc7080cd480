#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Real SDL text: every file of a corpus folder, with and without -n, exits 0
with nothing on standard error and one line terminator per input line feed;
under -n the numbers run 1 to N for N lines, a last line without a line feed
included.

usage: corpus.py QUORVA FOLDER...   (a missing folder is skipped)
"""
import re
import sys

from testlib import report, run_filter, sdl_files

PLAIN = re.compile(rb"\\\\\n")
NUMBERED = re.compile(rb"\\`\\footnotesize(\d+)(?:\\\\\n|$)")


def check(quorva, path):
    with open(path, "rb") as f:
        data = f.read()
    feeds = data.count(b"\n")
    lines = feeds + (1 if data and not data.endswith(b"\n") else 0)
    problems = []
    for args in ([], ["-n"]):
        out, failures = run_filter(quorva, data, args)
        if failures:
            problems += failures
            continue
        written = out.count(b"\n")
        if written != feeds:
            problems.append(f"{args}: {written} output lines for {feeds} line feeds")
        if args:
            numbers = [int(n) for n in NUMBERED.findall(out)]
            if numbers != list(range(1, lines + 1)):
                problems.append("-n: the line numbers do not run 1 to %d" % lines)
        elif len(PLAIN.findall(out)) != feeds:
            problems.append("every line must end with the plain terminator")
    return problems


def main():
    quorva, folders = sys.argv[1], sys.argv[2:]
    files = sdl_files(folders)
    failed = 0
    for path in sorted(files):
        problems = check(quorva, path)
        if problems:
            failed += report(path, problems)
    print(f"{len(files) - failed} of {len(files)} files pass")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
