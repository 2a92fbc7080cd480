#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The style's copy of the escape table, quorva-forms.tex as the build
writes it, against the filter itself: for every printable ASCII character,
the form the file gives it (itself where the file does not name it) is
what quorva writes for it between two letters. A table edited by hand or
written from a stale build fails here.

usage: tex_forms.py QUORVA FORMS
"""
import re
import sys

from testlib import report, run_filter

FORM = re.compile(r"^\\__quorva_form_of:nn \{ (\d+) \} \{ (.*) \}$")


def main():
    quorva, path = sys.argv[1:3]
    with open(path, encoding="ascii") as f:
        lines = f.read().split("\n")
    forms, problems = {}, []
    for line in lines:
        if not line or line.startswith("%") or line == "\\endinput":
            continue
        match = FORM.match(line)
        if not match:
            problems.append(f"a line that is not a form: {line!r}")
            continue
        forms[int(match.group(1))] = match.group(2).encode("ascii")
    if not forms:
        problems.append("no form at all")
    for byte in range(33, 127):
        form = forms.get(byte, bytes([byte]))
        out, failed = run_filter(quorva, b"x" + bytes([byte]) + b"x\n", [])
        expected = b"x" + form + b"x\\\\\n"
        if failed or out != expected:
            problems.append(f"{chr(byte)!r}: quorva writes {out!r}, the table gives {expected!r}"
                            + (f" ({failed})" if failed else ""))
    return report("quorva-forms.tex: every character's form is the filter's", problems)


if __name__ == "__main__":
    sys.exit(1 if main() else 0)
