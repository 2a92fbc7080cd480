#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""CTAN's archive, as the build's `ctan' target has l3build make it
(package/ctan.cmake, tests/l3build/build.lua):

- it holds one folder, quorva/, with exactly the README, the licence, the
  style's files as the build stages them, latexmkrc, pandoc's filter
  quorva-pandoc.lua, the manual's source
  and the manual (quorva.pdf), and the manual's examples' sources with the
  listings the filter wrote for them; each file but the manual as its
  source or the build has it;
- unpacked alone, with no TEXINPUTS, its manual's source compiles in its
  folder (twice, for the references) into a manual of the same number of
  pages as the build's and the archive's, whose text holds the listings of
  its examples.

usage: ctan.py CMAKE BUILD_DIR SOURCE_DIR
"""
import glob
import os
import re
import subprocess
import sys
import tempfile
import zipfile

from testlib import report


def expected_files(build, source):
    """Each file the archive's quorva/ must hold, with the file it must
    equal (None for the manual, which l3build sets afresh)."""
    files = {"README.md": os.path.join(source, "README.md"),
             "LICENSE": os.path.join(source, "LICENSE"),
             "latexmkrc": os.path.join(source, "latex", "latexmk", "latexmkrc"),
             "quorva-pandoc.lua": os.path.join(source, "latex", "pandoc", "quorva-pandoc.lua"),
             "quorva-doc.tex": os.path.join(source, "doc", "quorva-doc.tex"),
             "quorva.pdf": None}
    for path in glob.glob(os.path.join(build, "style", "*")):
        files[os.path.basename(path)] = path
    examples = glob.glob(os.path.join(source, "doc", "examples", "*.pr"))
    examples.append(os.path.join(source, "examples", "crossing.pr"))
    for path in examples:
        name = os.path.basename(path)
        files[name] = path
        listing = name[:-len(".pr")] + ".tex"
        files[listing] = os.path.join(build, "doc", "manual", listing)
    return files


def pages(pdf):
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
    return int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))


def main():
    cmake, build, source = sys.argv[1:4]
    problems = []
    proc = subprocess.run([cmake, "--build", build, "--target", "ctan"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          errors="replace")
    if proc.returncode != 0:
        print(proc.stdout[-6000:])
        report("the CTAN archive is made", [f"cmake --build {build} --target ctan: status "
                                            f"{proc.returncode} (output above)"])
        return 1
    archive = os.path.join(build, "quorva.zip")
    expected = expected_files(build, source)
    with tempfile.TemporaryDirectory(prefix="quorva-ctan-") as work:
        with zipfile.ZipFile(archive) as z:
            names = [n for n in z.namelist() if not n.endswith("/")]
            z.extractall(work)
        held = {n[len("quorva/"):] for n in names if n.startswith("quorva/")}
        outside = sorted(n for n in names if not n.startswith("quorva/"))
        if outside:
            problems.append(f"files outside quorva/: {outside}")
        if held - expected.keys():
            problems.append(f"files it should not hold: {sorted(held - expected.keys())}")
        if expected.keys() - held:
            problems.append(f"files it lacks: {sorted(expected.keys() - held)}")
        folder = os.path.join(work, "quorva")
        for name in sorted(held & expected.keys()):
            if expected[name] is None:
                continue
            with open(os.path.join(folder, name), "rb") as a, open(expected[name], "rb") as b:
                if a.read() != b.read():
                    problems.append(f"quorva/{name} is not {expected[name]}")
        env = {k: v for k, v in os.environ.items() if k != "TEXINPUTS"}
        for _ in range(2):
            proc = subprocess.run(["pdflatex", "-interaction=nonstopmode", "-halt-on-error",
                                   "quorva-doc.tex"], cwd=folder, env=env, capture_output=True)
        if proc.returncode != 0:
            log = proc.stdout.decode(errors="replace")
            problems.append(f"pdflatex quorva-doc.tex in the unpacked archive: status "
                            f"{proc.returncode}: {re.findall(r'^!.*$', log, re.M)[:3]}")
        else:
            built = pages(os.path.join(build, "doc", "quorva.pdf"))
            made = pages(os.path.join(folder, "quorva-doc.pdf"))
            if made != built:
                problems.append(f"{made} pages, the build's manual {built}")
            if "quorva.pdf" in held and pages(os.path.join(folder, "quorva.pdf")) != built:
                problems.append(f"the archive's quorva.pdf has "
                                f"{pages(os.path.join(folder, 'quorva.pdf'))} pages, "
                                f"the build's manual {built}")
            text = subprocess.run(["pdftotext", "-raw", os.path.join(folder, "quorva-doc.pdf"),
                                   "-"], capture_output=True, text=True).stdout
            if "nextstate off;" not in text:
                problems.append("the example's listing is not in the manual's text")
    return 1 if report("the CTAN archive holds what it should, and its manual compiles from "
                       "the archive alone", problems) else 0


if __name__ == "__main__":
    sys.exit(main())
