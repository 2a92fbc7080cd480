#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The fuzz target's property checks, built without libFuzzer (check_properties),
over every SDL file below the folders.

usage: properties.py CHECK_PROPERTIES FOLDER...   (a missing folder is skipped)
"""
import subprocess
import sys

from testlib import report, sdl_files


def main():
    check, folders = sys.argv[1], sys.argv[2:]
    files = sdl_files(folders)
    problems = []
    if not files:
        problems.append("no SDL files in " + ", ".join(folders))
    else:
        sys.stdout.flush()  # the lines above before the program's own
        status = subprocess.run([check, *files]).returncode
        if status != 0:
            problems.append(f"check_properties: status {status}")
    return 1 if report(f"properties of {len(files)} files", problems) else 0


if __name__ == "__main__":
    sys.exit(main())
