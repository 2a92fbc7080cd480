#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""CTAN's archive, as package/ctan.cmake writes it from this build folder:
unpacked alone, with no TEXINPUTS, its manual's source compiles in its
folder (twice, for the references) into a manual of the same number of
pages as the build's, whose text holds the listings of its examples.

usage: ctan.py CMAKE BUILD_DIR SOURCE_DIR
"""
import os
import re
import subprocess
import sys
import tempfile

from testlib import report


def main():
    cmake, build, source = sys.argv[1:4]
    problems = []
    subprocess.run([cmake, "--build", build, "--target", "manual"], check=True,
                   capture_output=True)
    with tempfile.TemporaryDirectory(prefix="quorva-ctan-") as work:
        archive = os.path.join(work, "quorva.zip")
        subprocess.run([cmake, f"-DSOURCE={source}", f"-DBUILD={build}", f"-DOUT={archive}",
                        "-P", os.path.join(source, "package", "ctan.cmake")], check=True)
        subprocess.run([cmake, "-E", "tar", "xf", archive], cwd=work, check=True)
        folder = os.path.join(work, "quorva")
        env = {k: v for k, v in os.environ.items() if k != "TEXINPUTS"}
        for _ in range(2):
            proc = subprocess.run(["pdflatex", "-interaction=nonstopmode", "-halt-on-error",
                                   "quorva-doc.tex"], cwd=folder, env=env, capture_output=True)
        if proc.returncode != 0:
            log = proc.stdout.decode(errors="replace")
            problems.append(f"pdflatex quorva-doc.tex in the unpacked archive: status "
                            f"{proc.returncode}: {re.findall(r'^!.*$', log, re.M)[:3]}")
        else:
            def pages(pdf):
                info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
                return int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))
            built = pages(os.path.join(build, "doc", "quorva.pdf"))
            made = pages(os.path.join(folder, "quorva-doc.pdf"))
            if made != built:
                problems.append(f"{made} pages, the build's manual {built}")
            text = subprocess.run(["pdftotext", "-raw", os.path.join(folder, "quorva-doc.pdf"),
                                   "-"], capture_output=True, text=True).stdout
            if "nextstate off;" not in text:
                problems.append("the example's listing is not in the manual's text")
    return 1 if report("the CTAN archive's manual compiles from the archive alone",
                       problems) else 0


if __name__ == "__main__":
    sys.exit(main())
