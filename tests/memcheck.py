#!/usr/bin/env python3
"""valgrind's memcheck over a handful of inputs: no error, no leak.

usage: memcheck.py VALGRIND QUORVA EXAMPLES_DIR
"""
import glob
import os
import subprocess
import sys

valgrind, quorva, examples = sys.argv[1:4]
inputs = {os.path.basename(p): open(p, "rb").read() for p in sorted(glob.glob(examples + "/*.pr"))}
inputs.update({
    "empty": b"",
    "every byte": bytes(range(256)) * 4,
    "long word": b"x" * 300000 + b"\n",
    "long gap": b"a" + b" " * 150000 + b"b\t\t\tc\n",
    "no final line feed": b"/* if */ 'then' else",
})
failed = 0
for name, data in inputs.items():
    for args in ([], ["-n"], ["-x"]):
        proc = subprocess.run([valgrind, "-q", "--error-exitcode=99", "--leak-check=full",
                               "--errors-for-leak-kinds=definite,indirect", quorva] + args,
                              input=data, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if proc.returncode != 0 or proc.stderr:
            failed += 1
            print(f"FAIL {name} {args}: status {proc.returncode}\n{proc.stderr.decode()[:2000]}")
print(f"{len(inputs) * 3 - failed} of {len(inputs) * 3} runs clean")
sys.exit(1 if failed else 0)
