#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The real judge: the filter's output on the page, with the companion style,
in pdfLaTeX, LuaLaTeX and XeLaTeX. The checks stand in the area modules of
this folder (every module but harness and run), each declared with
harness.check or harness.check_per_engine; this runs them.

usage: run.py --list
       run.py [--check NAME] QUORVA STYLE_DIR LATEXMKRC README FOLDER...

--list prints each check's NAME and its time limit in seconds, a check a
line; tests/CMakeLists.txt runs it at configure time and registers each as
the CTest entry latex.NAME with that limit, which runs --check NAME.

QUORVA is the filter (quorva-tex beside it), STYLE_DIR the style as the
build stages it, LATEXMKRC latex/latexmk/latexmkrc, README the README.md
whose code blocks some checks take as printed, and each FOLDER one whose
SDL files are set (a missing folder is skipped). Without --check every
check runs, one after the other. Each check works in a temporary folder of
its own, so that several can run at once. One check by hand, from the top
of the source tree with the build in build/:

    python3 tests/latex/run.py --check keys build/quorva build/style \\
        latex/latexmk/latexmkrc README.md examples tests/fixtures
"""
import importlib
import os
import pkgutil
import sys
import tempfile

if __name__ == "__main__":
    # Run as a script, Python puts this folder first on the path, where its
    # modules would be found by their bare names; the suite's modules are
    # found from tests/ instead, as the scripts there find them: testlib,
    # keywords, and this folder as the package latex.
    HERE = os.path.dirname(os.path.abspath(__file__))
    sys.path = [os.path.dirname(HERE)] + [p for p in sys.path if os.path.abspath(p) != HERE]

import latex
from latex.harness import CHECKS, Setup
from testlib import copy_style, sdl_files

USAGE = "usage: run.py --list | [--check NAME] QUORVA STYLE_DIR LATEXMKRC README FOLDER..."


def declare_checks():
    """Imports every area module, each of which declares its checks."""
    for area in pkgutil.iter_modules(latex.__path__):
        if area.name not in ("harness", "run"):
            importlib.import_module(f"latex.{area.name}")


def main(arguments):
    declare_checks()
    if arguments == ["--list"]:
        for name, declared in CHECKS.items():
            print(name, declared.timeout)
        return 0
    names = list(CHECKS)
    if arguments[:1] == ["--check"]:
        if len(arguments) < 2 or arguments[1] not in CHECKS:
            raise SystemExit(f"--check takes one of {', '.join(CHECKS)}")
        names, arguments = [arguments[1]], arguments[2:]
    if len(arguments) < 4:
        raise SystemExit(USAGE)
    quorva, style, rc, readme = (arguments[0], os.path.abspath(arguments[1]),
                                 os.path.abspath(arguments[2]), arguments[3])
    files = sdl_files(arguments[4:])
    texts = []
    for path in files:
        with open(path, "rb") as f:
            texts.append(f.read())
    failed = False
    for name in names:
        with tempfile.TemporaryDirectory(prefix=f"quorva-latex-{name}-") as work:
            copy_style(style, work)
            failed |= CHECKS[name].run(Setup(quorva, style, rc, readme, files, texts, work))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
