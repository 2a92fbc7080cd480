#!/usr/bin/env python3
"""The real judge: the filter's output typeset by pdflatex with the companion
style. Every SDL file of the given folders, with and without -n, in both the
default and the typewriter style, must compile without a single error; a line
over many tab stops too. In the typewriter style every word must start at its
input column on the rendered page. Under -n the number of a last line
without a line feed stands flush right like the others, with the style and in
the README's plain tabbing environment.

usage: latex.py QUORVA STYLE_DIR README FOLDER...   (a missing folder is skipped)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from testlib import report, run_filter, sdl_files

TAB_LINE = b"\t".join(b"t%d" % k for k in range(40)) + b"\n"

# Words at tab-stop columns, with everything that is escaped or set in math
# or bold in front of them, aligned by blanks and by tabs.
COLUMNS = b"""\
dcl my_var      Integer := a-b;         /* don't */     x
    state_x     <a> b|c         {bf} #1 $2      y
\tinput\tsig\t'it''s'\t~^\\\tz
endprocess      p_q r;          %_&_            w
Process q       AtLeast, x      a->b            v
"""


def filtered(quorva, data, numbered):
    out, problems = run_filter(quorva, data, ["-n"] if numbered else [])
    if problems:
        raise SystemExit(f"quorva failed: {problems}")
    return out


def compile_document(work, name, options, parts):
    body = []
    for k, text in enumerate(parts):
        part = f"{name}-{k}"
        with open(os.path.join(work, part + ".tex"), "wb") as f:
            f.write(text)
        body.append(f"\\quorvainput{{{part}}}")
    return run_pdflatex(work, name, "\\documentclass{article}\n"
                        f"\\usepackage[{options}]{{quorva}}\n"
                        "\\pagestyle{empty}\n\\begin{document}\n" + "\n".join(body)
                        + "\n\\end{document}\n")


def run_pdflatex(work, name, document):
    """Compiles the document as NAME.tex in work; the problems found."""
    with open(os.path.join(work, name + ".tex"), "w") as f:
        f.write(document)
    proc = subprocess.run(["pdflatex", "-interaction=nonstopmode", "-halt-on-error", name],
                          cwd=work, capture_output=True)
    with open(os.path.join(work, name + ".log"), "rb") as f:
        log = f.read().decode("latin-1").split("\n")
    errors = ["\n    ".join(log[i:i + 4]) for i, line in enumerate(log) if line.startswith("!")]
    problems = []
    if proc.returncode != 0:
        problems.append(f"pdflatex exit status {proc.returncode}")
    problems += errors[:10]
    return problems


def word_columns(text):
    """(line, column, word) for each blank-separated word of each input line."""
    result = []
    for number, line in enumerate(text.decode().split("\n")):
        col = 0
        word = ""
        start = 0
        for ch in line + " ":
            if ch in " \t":
                if word:
                    result.append((number, start, word))
                word = ""
                col = (col // 8 + 1) * 8 if ch == "\t" else col + 1
            else:
                if not word:
                    start = col
                word += ch
                col += 1
    return result


def words(pdf):
    """(xMin, yMin, xMax, yMax, text) of every word on the pages, in points."""
    xml = subprocess.run(["pdftotext", "-bbox", pdf, "-"], capture_output=True,
                         check=True).stdout.decode()
    return [(float(x0), float(y0), float(x1), float(y1), w) for x0, y0, x1, y1, w in
            re.findall(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" '
                       r'yMax="([\d.]+)">([^<]*)</word>', xml)]


def check_columns(work):
    """Every word of COLUMNS starts at left margin + column x one character."""
    rows = {}
    for x0, y0, _, _, w in words(os.path.join(work, "columns.pdf")):
        rows.setdefault(round(y0), []).append((x0, w))
    lines = [sorted(rows[y]) for y in sorted(rows)]
    expected = word_columns(COLUMNS)
    if len(lines) != COLUMNS.count(b"\n"):
        return [f"{len(lines)} lines of words on the page: {lines}"]
    left = lines[0][0][0]
    width = (lines[0][1][0] - left) / expected[1][1]
    problems = []
    for number, col, word in expected:
        want = left + col * width
        got = [x for x, w in lines[number] if abs(x - want) < 0.5]
        if not got:
            problems.append(f"line {number + 1}: {word!r} not at column {col} "
                            f"(x {want:.1f}; the line has {lines[number]})")
    return problems


LAST_LINE = b"process p;\n  stop;\nendprocess p;"


def readme_tabbing(readme):
    """The README's plain tabbing environment, as printed, around FILE."""
    with open(readme) as f:
        blocks = [b for b in re.findall(r"```latex\n(.*?)```", f.read(), re.S)
                  if "\\begin{tabbing}" in b]
    if len(blocks) != 1:
        raise SystemExit(f"{readme}: {len(blocks)} latex blocks with a tabbing, expected one")
    return blocks[0].replace("{spec}", "{FILE}")




def check_last_number(work, name):
    """The numbers 1 to 3 of LAST_LINE stand flush right, one above the other,
    the last one on the line of its text."""
    found = words(os.path.join(work, name + ".pdf"))
    numbers = {w: (x1, y1) for _, _, x1, y1, w in found if w in ("1", "2", "3")}
    if sorted(numbers) != ["1", "2", "3"]:
        return [f"the numbers on the page are {sorted(numbers)}, expected 1, 2, 3"]
    problems = []
    edges = {round(x1, 2) for x1, _ in numbers.values()}
    if len(edges) != 1:
        problems.append(f"the numbers' right edges differ: {numbers}")
    text_y = [y1 for _, _, _, y1, w in found if w == "endprocess"]
    if not text_y or abs(text_y[0] - numbers["3"][1]) > 1.5:
        problems.append(f"number 3 at y {numbers['3'][1]}, its line at {text_y}")
    return problems


def last_line_numbers(quorva, work, readme):
    """A last line without a line feed, under -n, in the style and in the
    README's plain tabbing environment."""
    listing = filtered(quorva, LAST_LINE, True)
    failed = False
    for options in ("", "typewriter", "leftnumbers"):
        name = f"last-{options or 'default'}"
        problems = compile_document(work, name, options, [listing])
        failed |= report(f"style [{options}]: the number of a last line without a line feed "
                         "stands flush right", problems or check_last_number(work, name))
    with open(os.path.join(work, "last-plain-0.tex"), "wb") as f:
        f.write(listing)
    problems = run_pdflatex(work, "last-plain",
                            "\\documentclass{article}\n\\pagestyle{empty}\n\\begin{document}\n"
                            + readme_tabbing(readme).replace("FILE", "last-plain-0")
                            + "\\end{document}\n")
    failed |= report("README's plain tabbing: the number of a last line without a line feed "
                     "stands flush right", problems or check_last_number(work, "last-plain"))
    return failed


def main():
    quorva, style, readme = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    files = sdl_files(sys.argv[4:])
    texts = []
    for path in files:
        with open(path, "rb") as f:
            texts.append(f.read())
    failed = False
    with tempfile.TemporaryDirectory() as work:
        shutil.copy(os.path.join(style, "quorva.sty"), work)
        for options in ("", "typewriter", "leftnumbers"):
            for numbered in (False, True):
                name = f"all-{options or 'default'}-{'n' if numbered else 'plain'}"
                parts = [filtered(quorva, t, numbered) for t in texts + [TAB_LINE]]
                problems = compile_document(work, name, options, parts)
                failed |= report(f"{len(files)} files and a line over 40 tab stops, "
                                 f"style [{options}], {'-n' if numbered else 'no numbers'}",
                                 problems)
        problems = compile_document(work, "columns", "typewriter",
                                    [filtered(quorva, COLUMNS, False)])
        if not problems:
            problems = check_columns(work)
        failed |= report("typewriter: every word at its input column", problems)
        failed |= last_line_numbers(quorva, work, readme)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
