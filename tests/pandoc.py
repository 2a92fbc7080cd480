#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""pandoc's filter, latex/pandoc/quorva-pandoc.lua, run by pandoc on Markdown:

- to PDF with pdflatex: a fenced sdl block is a listing of the filter's
  output, with its caption (Markdown in it), its label (a \\ref to it gives
  its number) and its excerpt, its keywords bold and nothing else bold, the
  page reading as the source; inline sdl code is \\quorvainline, its
  keywords bold too, also where the text holds the first delimiter;
- other code blocks, and other output formats (HTML), are as pandoc sets
  them without the filter;
- a block whose key's braces do not pair, and a quorva that cannot run, stop
  pandoc with a message that says so.

usage: pandoc.py PANDOC QUORVA STYLE FILTER
"""
import os
import re
import subprocess
import sys
import tempfile

from latex.harness import page_lines, raw_text, source_lines
from latex.inline import bold_words
from testlib import report

SOURCE = """/* the lamp */
process lamp;
  dcl  presses Integer := 0;
  state off;
    input press;
      nextstate on;
endprocess lamp;
"""
KEYWORDS = ["process", "dcl", "state", "input", "nextstate", "endprocess"]

MARKDOWN = f"""# Notes

The lamp waits in `state off;`{{.sdl}} until `x := a|b;`{{.sdl}} comes, as
Listing \\ref{{lst:lamp}} shows.

```{{.sdl #lst:lamp caption="The *lamp*, from `lamp.pr`" firstline=2}}
{SOURCE}```

```python
print("state")
```
"""


def pandoc(tools, work, markdown, *args, env=None):
    with open(os.path.join(work, "in.md"), "w") as f:
        f.write(markdown)
    return subprocess.run([tools["pandoc"], "in.md", *args], cwd=work, capture_output=True,
                          text=True, timeout=240, env=env)


def pdf_problems(tools, work, env):
    proc = pandoc(tools, work, MARKDOWN, f"--lua-filter={tools['filter']}",
                  "--pdf-engine=pdflatex", "-o", "out.pdf", env=env)
    if proc.returncode != 0:
        return [f"pandoc: status {proc.returncode}: {proc.stderr[-800:]}"]
    pdf = os.path.join(work, "out.pdf")
    lines = page_lines(raw_text(pdf), False, False)
    expected = ["Notes", "The lamp waits in state off; until x := a|b; comes, as Listing 1 shows.",
                "Listing 1: The lamp, from lamp.pr",
                *[f"{line} {k}" for k, line in enumerate(source_lines(SOURCE.encode()), 1)
                  if k >= 2],
                'print("state")', "1"]
    problems = [] if lines == expected else [f"the page reads {lines}, expected {expected}"]
    bold = [b for _, words in bold_words(pdf) or [] for b in words]
    wanted = ["Notes", "state", *KEYWORDS[:-1], KEYWORDS[-1]]
    if bold != wanted:
        problems.append(f"bold: {bold}, expected {wanted}")
    return problems


def untouched_problems(tools, work, env):
    """HTML, and the python block in LaTeX, as pandoc writes them alone."""
    problems = []
    for to in ("html", "latex"):
        alone = pandoc(tools, work, MARKDOWN, "-t", to, env=env)
        filtered = pandoc(tools, work, MARKDOWN, "-t", to, f"--lua-filter={tools['filter']}",
                          env=env)
        if alone.returncode or filtered.returncode:
            problems.append(f"{to}: pandoc failed: {alone.stderr}{filtered.stderr}")
        elif to == "html" and alone.stdout != filtered.stdout:
            problems.append("the HTML differs with the filter")
        elif to == "latex":
            python = [b for b in re.findall(r"\\begin\{Shaded\}.*?\\end\{Shaded\}",
                                            alone.stdout, re.S) if "print" in b]
            if not python or python[0] not in filtered.stdout:
                problems.append("the python block is not as pandoc sets it")
    return problems


# Markdown that the filter must refuse, the environment it runs in, and the
# words of its message.
REFUSED = [
    ("```{.sdl caption=\"a {b\"}\nx;\n```\n", {}, "braces do not pair up"),
    ("```{.sdl}\nx;\n```\n", {"QUORVA": "/nonexistent/quorva"},
     "could not run /nonexistent/quorva -n on an sdl block"),
]


def refused_problems(tools, work, env):
    problems = []
    for markdown, extra, words in REFUSED:
        proc = pandoc(tools, work, markdown, "-t", "latex", f"--lua-filter={tools['filter']}",
                      env=dict(env, **extra))
        if proc.returncode == 0 or words not in proc.stderr:
            problems.append(f"{markdown!r}: status {proc.returncode}, said {proc.stderr!r}")
    return problems


def main():
    tools = dict(zip(("pandoc", "quorva", "style", "filter"), sys.argv[1:5]))
    env = dict(os.environ,
               PATH=os.path.dirname(os.path.abspath(tools["quorva"])) + os.pathsep
               + os.environ.get("PATH", ""),
               TEXINPUTS=tools["style"] + os.pathsep)
    failed = False
    with tempfile.TemporaryDirectory(prefix="quorva-pandoc-") as work:
        failed |= report("pandoc to PDF: an sdl block is a listing with its caption, label "
                         "and excerpt, inline sdl is \\quorvainline, keywords bold",
                         pdf_problems(tools, work, env))
        failed |= report("other code and other formats as pandoc sets them alone",
                         untouched_problems(tools, work, env))
        failed |= report("a key whose braces do not pair, and a quorva that cannot run: "
                         "pandoc stops with the filter's message",
                         refused_problems(tools, work, env))
    return failed


if __name__ == "__main__":
    sys.exit(1 if main() else 0)
