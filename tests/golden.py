#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs tables of golden cases through the real quorva binary.

usage: golden.py QUORVA TABLE...

A table is plain text; a case is a run of lines, cases are separated by blank
lines, and lines starting with "#" are comments.

    == name             the case's name, first line of the case
    $ ARGS              the arguments, as shell words ('' is an empty one);
                        no "$" line: no arguments
    ! stdin=closed      standard input closed; also stdin=directory,
                        stdout=full (standard output is /dev/full) and
                        stdout=closed
    < TEXT              one line of standard input: TEXT and a line feed
    > TEXT              one line of standard output: TEXT and a line feed
    2> TEXT             one line of standard error: TEXT and a line feed
    ? N                 the exit status (default 0)

Inside TEXT, "@" starts an escape: @s a space, @t a tab, @r a carriage return,
@0 a NUL, @xHH the byte HH, @@ an at sign, and @. at the very end of a line: no
line feed after it. Trailing blanks are refused, so that an editor that strips
them cannot change a case unseen. A case without "<" lines has empty input;
without ">" lines it expects no output at all.
"""
import os
import re
import shlex
import subprocess
import sys

from testlib import report

ESCAPE = re.compile(rb"@(x[0-9A-Fa-f]{2}|[st0r@.])")
NAMED = {b"s": b" ", b"t": b"\t", b"0": b"\0", b"r": b"\r", b"@": b"@"}


def decode(text, where):
    if text != text.rstrip(b" \t"):
        raise ValueError(f"{where}: trailing blank; write it as @s")
    out = bytearray()
    pos = 0
    newline = True
    for m in ESCAPE.finditer(text):
        out += text[pos:m.start()]
        code = m.group(1)
        if code == b".":
            if m.end() != len(text):
                raise ValueError(f"{where}: @. must end the line")
            newline = False
        elif code.startswith(b"x"):
            out.append(int(code[1:], 16))
        else:
            out += NAMED[code]
        pos = m.end()
    rest = text[pos:]
    if b"@" in rest:
        raise ValueError(f"{where}: unknown escape in {text!r}")
    out += rest
    if newline:
        out += b"\n"
    return bytes(out)


def parse(path):
    cases = []
    case = None
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    for number, line in enumerate(lines, 1):
        where = f"{path}:{number}"
        if line.startswith(b"#"):
            continue
        if line.strip() == b"":
            case = None
            continue
        if line.startswith(b"== "):
            case = {"name": line[3:].decode(), "where": where, "args": [],
                    "when": set(), "in": b"", "out": b"", "err": b"", "status": 0}
            cases.append(case)
            continue
        if case is None:
            raise ValueError(f"{where}: a case starts with '== name'")
        tag, _, text = line.partition(b" ")
        if tag == b"$":
            case["args"] = shlex.split(text.decode())
        elif tag == b"!":
            case["when"].update(text.decode().split())
        elif tag in (b"<", b">", b"2>"):
            key = {b"<": "in", b">": "out", b"2>": "err"}[tag]
            case[key] += decode(text, where)
        elif tag == b"?":
            case["status"] = int(text)
        else:
            raise ValueError(f"{where}: unknown line {line!r}")
    return cases


def run(quorva, case):
    when = case["when"]
    unknown = when - {"stdin=closed", "stdin=directory", "stdout=full", "stdout=closed"}
    if unknown:
        raise ValueError(f"{case['where']}: unknown condition {sorted(unknown)}")
    stdin = subprocess.PIPE
    stdout = subprocess.PIPE
    preexec = None
    opened = []
    if "stdin=directory" in when:
        stdin = os.open("/", os.O_RDONLY)
        opened.append(stdin)
    closed = [fd for fd, name in ((0, "stdin=closed"), (1, "stdout=closed")) if name in when]
    if 0 in closed:
        stdin = subprocess.DEVNULL
    if 1 in closed:
        stdout = subprocess.DEVNULL
    if closed:
        preexec = lambda: [os.close(fd) for fd in closed]
    if "stdout=full" in when:
        stdout = os.open("/dev/full", os.O_WRONLY)
        opened.append(stdout)
    try:
        proc = subprocess.Popen([quorva] + case["args"], stdin=stdin,
                                stdout=stdout, stderr=subprocess.PIPE,
                                preexec_fn=preexec)
        out, err = proc.communicate(case["in"] if stdin == subprocess.PIPE else None,
                                    timeout=60)
    finally:
        for fd in opened:
            os.close(fd)
    return proc.returncode, out or b"", err


def main():
    quorva, tables = sys.argv[1], sys.argv[2:]
    failed = total = 0
    for table in tables:
        for case in parse(table):
            total += 1
            status, out, err = run(quorva, case)
            problems = []
            if status != case["status"]:
                problems.append(f"exit status {status}, expected {case['status']}")
            if not case["when"] & {"stdout=full", "stdout=closed"} and out != case["out"]:
                problems.append(f"stdout\n    got      {out!r}\n    expected {case['out']!r}")
            if err != case["err"]:
                problems.append(f"stderr\n    got      {err!r}\n    expected {case['err']!r}")
            if problems:
                failed += report(f"{case['where']}: {case['name']}", problems)
    print(f"{total - failed} of {total} cases pass")
    return 1 if failed or total == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
