#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The style's regression tests in one engine: `l3build check -e ENGINE`
here (build.lua, testfiles/), on the style as the build stages it. l3build
cleans its work folder at every run, so each engine has a folder of its
own and the engines' entries run side by side. A failed test's differences
from its .tlg are printed, with the commands that would save it again (run
them only where the change is meant).

usage: check.py L3BUILD ENGINE STYLE WORK
"""
import glob
import os
import subprocess
import sys


def main():
    l3build, engine, style, work = sys.argv[1:5]
    here = os.path.dirname(os.path.abspath(__file__))
    env = dict(os.environ, QUORVA_STYLE=style, QUORVA_L3BUILD=work)
    proc = subprocess.run([l3build, "check", "--show-saves", "-e", engine], cwd=here, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          errors="replace")
    print(proc.stdout)
    if proc.returncode != 0:
        for diff in sorted(glob.glob(os.path.join(work, "test", "*.diff"))):
            print(f"--- {diff}")
            with open(diff, errors="replace") as f:
                print(f.read())
        # l3build's own advice above names the commands but not where they
        # run, nor on which style.
        print(f"The save commands above run in {here}, on the style in build/style "
              "(QUORVA_STYLE=FOLDER for another); save only after reading the differences, "
              "where the change is meant.")
    print(("pass " if proc.returncode == 0 else "FAIL ")
          + f"l3build check -e {engine}: the box logs and messages of testfiles/*.lvt")
    return 0 if proc.returncode == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
