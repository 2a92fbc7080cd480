#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""valgrind's memcheck over a handful of inputs: no error, no leak.

usage: memcheck.py VALGRIND QUORVA EXAMPLES_DIR
"""
import glob
import os
import subprocess
import sys

from testlib import report

INPUTS = {
    "empty": b"",
    "every byte": bytes(range(256)) * 4,
    "long word": b"x" * 300000 + b"\n",
    "long gap": b"a" + b" " * 150000 + b"b\t\t\tc\n",
    "a gap held past a moved token": b"a  b  c  \t\td\n",
    "no final line feed": b"/* if */ 'then' else",
}


def main():
    valgrind, quorva, examples = sys.argv[1:4]
    inputs = dict(INPUTS)
    for path in sorted(glob.glob(examples + "/*.pr")):
        with open(path, "rb") as f:
            inputs[os.path.basename(path)] = f.read()
    failed = 0
    for name, data in inputs.items():
        for args in ([], ["-n"], ["-x"]):
            proc = subprocess.run([valgrind, "-q", "--error-exitcode=99", "--leak-check=full",
                                   "--errors-for-leak-kinds=definite,indirect", quorva] + args,
                                  input=data, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            problems = []
            if proc.returncode != 0 or proc.stderr:
                problems.append(f"status {proc.returncode}\n{proc.stderr.decode()[:2000]}")
            failed += report(f"{name} {args}", problems)
    print(f"{len(inputs) * 3 - failed} of {len(inputs) * 3} runs clean")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
