#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The README's Makefile rule, as the README prints it: a good source gives
its listing; a run that fails leaves no target behind, so that the next make
tries again instead of taking an empty file for an up-to-date one.

usage: make_rule.py MAKE QUORVA README
"""
import os
import subprocess
import sys
import tempfile

from testlib import readme_block, report, with_program_on_path


def make(make_command, work, quorva, target):
    return subprocess.run([make_command, "--no-print-directory", target], cwd=work,
                          env=with_program_on_path(quorva), capture_output=True)


def main():
    make_command, quorva, readme = sys.argv[1:4]
    rule = readme_block(readme, "make")
    failed = False
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "Makefile"), "w") as f:
            f.write(rule)
        with open(os.path.join(work, "good.pr"), "wb") as f:
            f.write(b"process p;\n  stop;\nendprocess;\n")
        # A directory for standard input: the filter's read fails, status 2.
        os.mkdir(os.path.join(work, "bad.pr"))

        proc = make(make_command, work, quorva, "good.tex")
        problems = []
        with open(os.path.join(work, "good.pr"), "rb") as f:
            expected = subprocess.run([quorva, "-n"], stdin=f, capture_output=True).stdout
        if proc.returncode != 0:
            problems.append(f"make exit status {proc.returncode}: {proc.stderr[-300:]!r}")
        elif open(os.path.join(work, "good.tex"), "rb").read() != expected:
            problems.append("good.tex is not what quorva -n writes")
        failed |= report("the rule makes the listing of a good source", problems)

        problems = []
        for attempt in (1, 2):
            proc = make(make_command, work, quorva, "bad.tex")
            if proc.returncode == 0:
                problems.append(f"make {attempt}: exit status 0 for a failed run")
            if os.path.exists(os.path.join(work, "bad.tex")):
                problems.append(f"make {attempt}: bad.tex was left behind")
        failed |= report("a failed run leaves no target, and make tries again", problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
