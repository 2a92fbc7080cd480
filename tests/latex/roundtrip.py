# SPDX-License-Identifier: MIT
"""The text on the page and where it stands.

- Every SDL file of the given folders, with and without -n, in the default,
  typewriter and leftnumbers styles, compiles without an error in pdflatex;
  so does a line over many tab stops.
- In the typewriter style every word starts at its input column, in each of
  pdflatex, lualatex and xelatex.
- Under -n the number of a last line without a line feed stands flush right
  like the others, with the style and in the README's plain tabbing.
- The text that pdftotext reads back from the page is the source, line by
  line, for every file, in each engine, default and typewriter, with and
  without numbers; no font lacks a character.
"""
import os

from latex.harness import (ENGINES, LAST_LINE, build, check, check_per_engine, filtered,
                           listings, round_trip, with_style, words)
from testlib import readme_block, report


TAB_LINE = b"\t".join(b"t%d" % k for k in range(40)) + b"\n"


# Words at tab-stop columns, with everything that is escaped or set in math
# or bold in front of them, aligned by blanks and by tabs; a line moves past
# stops that lie behind its indentation; letters of two bytes are one column
# each, and so are those of a line comment.
COLUMNS = """\
dcl my_var      Integer := a-b;         /* don't */     x
    state_x     <a> b|c         {bf} #1 $2      y
\tinput\tsig\t'it''s'\t~^\\\tz
endprocess      p_q r;          %_&_            w
Process q       AtLeast, x      a->b            v
                        from env to control     with x
Straße  grüße   é       ÉTAT    STATE   u
-- für  Größe   ÿ       Ü       if      t
""".encode()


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


def check_columns(pdf):
    """Every word of COLUMNS starts at left margin + column x one character."""
    # A row: the words whose boxes end within 3 pt of each other (a bold
    # font's box is not the regular one's).
    rows = []
    for x0, _, _, y1, w in sorted(words(pdf), key=lambda t: t[3]):
        if not rows or y1 - rows[-1][0] > 3:
            rows.append((y1, []))
        rows[-1][1].append((x0, w))
    lines = [sorted(row) for _, row in rows]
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


@check("compile_all", timeout=120)
def compile_all(s):
    """Every file, and a line over 40 tab stops, in each style, with and
    without numbers, compiles in pdflatex."""
    failed = False
    for options in ("", "typewriter", "leftnumbers"):
        for numbered in (False, True):
            name = f"all-{options or 'default'}-{'n' if numbered else 'plain'}"
            parts = [filtered(s.quorva, t, numbered) for t in s.texts + [TAB_LINE]]
            document = build(s.work, name, listings(s.work, name, parts), with_style(options))
            failed |= report(f"{len(s.files)} files and a line over 40 tab stops, "
                             f"style [{options}], {'-n' if numbered else 'no numbers'}",
                             document.problems)
    return failed


@check("columns", timeout=60, engines=ENGINES)
def columns(s, engine):
    document = build(s.work, "columns",
                     listings(s.work, "columns", [filtered(s.quorva, COLUMNS, False)]),
                     with_style("typewriter"), engine)
    return report(f"{engine}, typewriter: every word at its input column",
                  document.problems or check_columns(document.pdf))


def check_last_number(pdf):
    """The numbers 1 to 3 of LAST_LINE stand flush right, one above the other,
    the last one on the line of its text."""
    found = words(pdf)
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


@check("last_line", timeout=60)
def last_line_numbers(s):
    """A last line without a line feed, under -n, in the style and in the
    README's plain tabbing environment."""
    listing = filtered(s.quorva, LAST_LINE, True)
    failed = False
    for options in ("", "typewriter", "leftnumbers"):
        name = f"last-{options or 'default'}"
        document = build(s.work, name, listings(s.work, name, [listing]), with_style(options))
        failed |= report(f"style [{options}]: the number of a last line without a line feed "
                         "stands flush right",
                         document.problems or check_last_number(document.pdf))
    with open(os.path.join(s.work, "last-plain-0.tex"), "wb") as f:
        f.write(listing)
    tabbing = readme_block(s.readme, "latex", "\\begin{tabbing}").replace("{spec}", "{FILE}")
    document = build(s.work, "last-plain", tabbing.replace("FILE", "last-plain-0"),
                     "\\pagestyle{empty}\n")
    failed |= report("README's plain tabbing: the number of a last line without a line feed "
                     "stands flush right", document.problems or check_last_number(document.pdf))
    return failed


# LuaLaTeX sets all the files at about a third of pdfLaTeX's speed.
@check_per_engine("roundtrip", timeout={"pdflatex": 120, "lualatex": 240, "xelatex": 120})
def round_trips(s, engine):
    failed = False
    for options in ("", "typewriter"):
        for numbered in (False, True):
            failed |= report(f"{engine}, style [{options}], "
                             f"{'-n' if numbered else 'no numbers'}: the text read "
                             "back from the page is the source",
                             round_trip(s, s.texts, s.files, engine, options, numbered))
    # The keys that change where the text stands, and an excerpt, change
    # nothing of what is read back.
    keyed_options = ("highlightlines={1-3,6},linelabels={here=2},numbersep=2em,"
                     "xleftmargin=1em,gobble=2,keywordstyle=\\color{blue}\\bfseries,"
                     "firstline=2,lastline=40")
    failed |= report(f"{engine}, style [{keyed_options}], -n: the text read back is the "
                     "source's lines 2 to 40",
                     round_trip(s, s.texts, s.files, engine, keyed_options, True,
                                "\\usepackage{xcolor}\n", (2, 40)))
    return failed
