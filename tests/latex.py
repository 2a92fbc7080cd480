#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The real judge: the filter's output on the page, with the companion style.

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
- Bytes that are not text show as marks, with a warning for each line, and
  nothing else is lost.
- Loading the style leaves the body's fonts alone (article, IEEEtran, acmart).
- babel's ngerman and French, and polyglossia, change nothing in a listing.
- tabs=N sets exactly N stops, for the document and for one listing: a line
  on N stops sets, each word at its stop, and one on N + 1 sets its last
  word a blank after the last stop's, with a warning; a line wider than TeX
  can set is cut there, with a warning, and the listing goes on.
- Odd and hostile input (soft hyphens, U+FFFD, bytes that are not UTF-8, NUL,
  CRLF, characters the fonts lack) sets, copies as the source, and each line
  with a mark is named once by a warning; the fallback font sets what the
  block's font lacks, in one column in the typewriter mode.
- A listing of 90 lines in a breakable tcolorbox and in mdframed breaks
  across pages inside the frame: every line once, in order; the frame's
  rules and background on every page, the numbers inside it.
- \\quorvafile under full, restricted and no shell escape: every name of a
  table set literally or refused with a clear error, none (nor the
  document's name) ever run by a shell, no file written; FILE.tex, the
  missing source, the failed run, -output-directory; latexmk following a
  change of the source with shell escape and without.

usage: latex.py [--check NAME] QUORVA STYLE_DIR LATEXMKRC README FOLDER...
(a missing folder is skipped). Without --check every check runs, one after
the other. Each check works in a temporary folder of its own, so that several
can run at once; tests/CMakeLists.txt registers each as the CTest entry
latex.NAME, from its @check line below.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import zlib

from testlib import (copy_style, readme_block, report, run_filter, sdl_files,
                     with_program_on_path)

CHECKS = {}


def check(name, timeout, **arguments):
    """Declares the function below as check NAME, called with a Setup and
    arguments. CMake reads the declarations as lines of this file, without
    Python, and registers latex.NAME with a time limit of timeout seconds: a
    declaration stands on one line, as @check("NAME", timeout=SECONDS, ...).
    The time limits are about twenty times what a check takes on the machine
    the suite is developed on, and no less than 60 s: that machine's speed
    varies by a factor of two, the checks run side by side, and a loaded
    machine must not turn a slow check into a failed one."""
    def declare(function):
        if name in CHECKS:
            raise SystemExit(f"check {name} declared twice")
        CHECKS[name] = lambda setup: function(setup, **arguments)
        return function
    return declare


class Setup:
    """What a check is given: the filter, the style's folder, the README, the
    SDL files with their texts, and its own folder to work in, which holds a
    copy of the style's files."""

    def __init__(self, quorva, style, rc, readme, files, texts, work):
        self.quorva, self.style, self.rc, self.readme = quorva, style, rc, readme
        self.files, self.texts, self.work = files, texts, work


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


def filtered(quorva, data, numbered):
    out, problems = run_filter(quorva, data, ["-n"] if numbered else [])
    if problems:
        raise SystemExit(f"quorva failed: {problems}")
    return out


ENGINES = ("pdflatex", "lualatex", "xelatex")


class Document:
    """A compiled document: the problems found (a failed run, an error, a
    character missing from a font), its PDF and its log."""

    def __init__(self, work, name, problems):
        self.problems = problems
        self.pdf = os.path.join(work, name + ".pdf")
        # The log folds its lines at 79 characters.
        self.log = "".join(read_log(work, name))
        # The package's messages as one text each: the "(quorva)" that starts
        # each of their continued lines left out.
        self.messages = re.sub(r"\(quorva\)\s*", " ", self.log)

    def words(self):
        """The words of its pages, as words() gives them; none if it failed."""
        return words(self.pdf) if not self.problems else []


def build(work, name, body, preamble="", engine="pdflatex", documentclass="article",
          classoptions="", args=()):
    """Compiles \\documentclass[classoptions]{documentclass}, then preamble,
    then body as the document, as NAME.tex in work; returns the Document."""
    options = f"[{classoptions}]" if classoptions else ""
    with open(os.path.join(work, name + ".tex"), "w") as f:
        f.write(f"\\documentclass{options}{{{documentclass}}}\n{preamble}"
                f"\\begin{{document}}\n{body}\n\\end{{document}}\n")
    proc = subprocess.run([engine, "-interaction=nonstopmode", "-halt-on-error", *args, name],
                          cwd=work, capture_output=True)
    log = read_log(work, name)
    errors = ["\n    ".join(log[i:i + 4]) for i, line in enumerate(log) if line.startswith("!")]
    problems = []
    if proc.returncode != 0:
        problems.append(f"{engine} exit status {proc.returncode}")
    problems += errors[:10]
    problems += [line for line in log if line.startswith("Missing character")][:10]
    return Document(work, name, problems)


def with_style(options="", preamble=""):
    """preamble, then the style loaded with options, and pages without a
    number, which would read back as a line of text."""
    keys = f"[{options}]" if options else ""
    return f"{preamble}\\usepackage{keys}{{quorva}}\n\\pagestyle{{empty}}\n"


def listings(work, name, parts, between=None):
    """A body that sets each part (a filter output), written to NAME-K.tex, by
    \\quorvainput; between(k) is text put before part k."""
    body = []
    for k, text in enumerate(parts):
        part = f"{name}-{k}"
        with open(os.path.join(work, part + ".tex"), "wb") as f:
            f.write(text)
        if between:
            body.append(between(k))
        body.append(f"\\quorvainput{{{part}}}")
    return "\n".join(body)


def read_log(work, name):
    with open(os.path.join(work, name + ".log"), "rb") as f:
        return f.read().decode("utf-8", errors="replace").split("\n")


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


def raw_text(pdf):
    """The text of the pages in the order of the PDF's content (pdftotext -raw)."""
    return subprocess.run(["pdftotext", "-raw", "-enc", "UTF-8", pdf, "-"], capture_output=True,
                          check=True).stdout.decode("utf-8")


def words(pdf):
    """(xMin, yMin, xMax, yMax, text) of every word on the pages, in points."""
    xml = subprocess.run(["pdftotext", "-bbox", pdf, "-"], capture_output=True,
                         check=True).stdout.decode()
    return [(float(x0), float(y0), float(x1), float(y1), w) for x0, y0, x1, y1, w in
            re.findall(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" '
                       r'yMax="([\d.]+)">([^<]*)</word>', xml)]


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


@check("columns", timeout=60)
def columns(s):
    failed = False
    for engine in ENGINES:
        document = build(s.work, "columns",
                         listings(s.work, "columns", [filtered(s.quorva, COLUMNS, False)]),
                         with_style("typewriter"), engine)
        failed |= report(f"{engine}, typewriter: every word at its input column",
                         document.problems or check_columns(document.pdf))
    return failed


LAST_LINE = b"process p;\n  stop;\nendprocess p;"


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


# Round trip: the text that pdftotext reads back from the page against the
# source. A page wide enough that no line leaves it: long lines are another
# matter.
WIDE_PAGE = "\\usepackage[paperwidth=120cm,paperheight=40cm,margin=1cm]{geometry}\n"
FILE_MARK = "QUORVAFILE"


def source_lines(data):
    """The lines of a source as a copy from the page may give them: runs of
    blanks and tabs as one blank, no blanks at either end, no blank lines, and
    no carriage return of a CRLF line end."""
    lines = []
    for line in data.decode("utf-8", errors="replace").split("\n"):
        line = re.sub(r"[ \t]+", " ", line.removesuffix("\r")).strip(" ")
        if line:
            lines.append(line)
    return lines


def page_lines(text, numbered, left):
    """The lines pdftotext -raw read, numbers taken off, the same way."""
    lines = []
    for line in text.replace("\f", "\n").split("\n"):
        line = re.sub(r"[ \t]+", " ", line).strip(" ")
        if numbered:
            line = re.sub(r"^\d+( |$)", "", line) if left else re.sub(r"(^| )\d+$", "", line)
        if line:
            lines.append(line)
    return lines


def marked_listings(pdf, numbered=True, left=False):
    """{k: the lines of listing k's text on the page, numbers taken off}, of a
    document that puts the line FILE_MARK k before listing k; {} where there
    is no PDF."""
    if not os.path.exists(pdf):
        return {}
    pieces = re.split(rf"^{FILE_MARK}(\d+)$", raw_text(pdf).replace("\f", "\n"), flags=re.M)
    return {int(k): page_lines(body, numbered, left)
            for k, body in zip(pieces[1::2], pieces[2::2])}


def first_difference(lines, expected):
    """Where the lines read from the page first differ from the source's."""
    at = next((i for i, (a, b) in enumerate(zip(lines, expected)) if a != b),
              min(len(lines), len(expected)))
    return (f"line {at + 1} of the text reads back as "
            f"{lines[at] if at < len(lines) else None!r}, "
            f"expected {expected[at] if at < len(expected) else None!r}")


def excerpt(data, first, last):
    """Lines first to last of a source (counted from 1), as the listing's
    excerpt shows them."""
    return b"\n".join(data.split(b"\n")[first - 1:last]) + b"\n"


def round_trip(s, texts, names, engine, options, numbered, preamble="", lines_shown=None):
    """One document of all texts in engine, style [options]; each listing's
    text on the page must equal its source, or the lines_shown (first,
    last) of it."""
    tag = (re.sub(r"\W+", "-", options) or "default")[:40]
    name = f"trip-{engine}-{tag}-{'n' if numbered else 'plain'}"
    if preamble:
        name += "-" + re.sub(r"\W+", "", preamble)
    parts = [filtered(s.quorva, t, numbered) for t in texts]
    document = build(s.work, name,
                     listings(s.work, name, parts, lambda k: f"\\noindent {FILE_MARK}{k}\n"),
                     with_style(options, WIDE_PAGE + preamble), engine)
    problems = document.problems
    if problems:
        return problems
    got = marked_listings(document.pdf, numbered, "leftnumbers" in options)
    shown = 0
    for k, (data, path) in enumerate(zip(texts, names)):
        expected = source_lines(excerpt(data, *lines_shown) if lines_shown else data)
        lines = got.get(k, page_lines("", numbered, "leftnumbers" in options))
        if lines != expected and len(problems) >= 8:
            shown += 1
        elif lines != expected:
            problems.append(f"{path}: {first_difference(lines, expected)}")
    if shown:
        problems.append(f"and {shown} more files")
    return problems


# LuaLaTeX sets all the files at about a third of pdfLaTeX's speed.
@check("roundtrip.pdflatex", timeout=120, engine="pdflatex")
@check("roundtrip.lualatex", timeout=240, engine="lualatex")
@check("roundtrip.xelatex", timeout=120, engine="xelatex")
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


# Bytes that are not text, each to show as one mark (U+FFFD when copied):
# Latin-1 letters, a UTF-8 start cut short, control bytes, a NUL.
BAD_BYTES = (b"process caf\xe9;\n"
             b"  task s := 'gr\xfc\xdf' // 'x\xe2\x82';\n"
             b"  output ring\x07, tab\x0b, del\x7f, nul\x00;\n"
             b"endprocess \xe9{x};\r\n")


def bad_byte_count(data):
    """The bytes that are neither part of a UTF-8 character nor a tab or
    line feed (nor the carriage return of a CRLF line end)."""
    count, i = 0, 0
    while i < len(data):
        for n in (1, 2, 3, 4):
            try:
                ch = data[i:i + n].decode("utf-8")
                break
            except UnicodeDecodeError:
                ch = None
        if ch is None:
            count, i = count + 1, i + 1
            continue
        if (ch < " " and ch not in "\t\n" or ch == "\x7f") and data[i:i + 2] != b"\r\n":
            count += 1
        i += n
    return count


def bad_bytes_shown(s, engine, options):
    """The marks stand where the bad bytes stood, one package warning names
    each line that has them, and the rest of the text copies unchanged."""
    name = f"bad-{engine}-{options or 'default'}"
    document = build(s.work, name,
                     listings(s.work, name, [filtered(s.quorva, BAD_BYTES, False)]),
                     with_style(options), engine)
    problems = document.problems
    if problems:
        return problems
    text = raw_text(document.pdf)
    lines = page_lines(text, False, False)
    marks = sum(line.count("\ufffd") for line in lines)
    wanted = {bad_byte_count(BAD_BYTES)}
    if marks not in wanted:
        problems.append(f"{marks} marks on the page, expected {wanted}")
    kept = [re.sub(r"\ufffd", "", line) for line in lines]
    expected = [re.sub(r"\ufffd", "", line) for line in source_lines(
        re.sub(rb"[\x00-\x08\x0b-\x1f\x7f]", b"", BAD_BYTES.replace(b"\r\n", b"\n")))]
    if kept != expected:
        problems.append(f"the text around the marks reads back as {kept}, expected {expected}")
    warned = sorted({int(m) for m in re.findall(r"Line (\d+) of \S+ holds a byte",
                                              document.log)})
    if warned != [1, 2, 3, 4]:
        problems.append(f"warnings name the lines {warned}, expected 1 to 4")
    return problems


@check("bad_bytes", timeout=60)
def bad_bytes(s):
    failed = False
    for engine in ENGINES:
        for options in ("", "typewriter"):
            failed |= report(f"{engine}, style [{options}]: bytes that are not text show "
                             "as marks, and nothing else is lost",
                             bad_bytes_shown(s, engine, options))
    return failed


@check("unsettable", timeout=60)
def unsettable_character(s):
    """pdfLaTeX: a character that LaTeX cannot set in T1 (a lambda) is a mark
    with its own warning that names it, not an error; it copies as itself."""
    with open(os.path.join(s.work, "unset-0.tex"), "wb") as f:
        f.write(filtered(s.quorva, "task x := \u03bb;\n".encode(), False))
    document = build(s.work, "unset", "\\quorvainput{unset-0}", with_style())
    problems = document.problems
    got = " ".join(w[4] for w in document.words())
    if not problems and (got != "task x := \u03bb;" or not re.search(
            r"Line 1 of unset-0 holds U\+03BB, a character that\s*\(quorva\)\s*pdfLaTeX "
            r"cannot set; it is shown as a mark", document.log)):
        problems.append(f"reads back as {got!r}; the warning is missing or wrong")
    return report("pdflatex: a character LaTeX cannot set is a mark with a warning", problems)


# Odd and hostile input: each case is a source, the lines its listing must
# read back as, and the lines that the warnings must name, with what they say
# each holds ("a byte" or the character's U+ code). The cases are set as the
# listings of one document, in each engine, default and typewriter.
HOSTILE = [
    ("soft hyphen", "a \u00ad b;\n".encode(), ["a \u00ad b;"], []),
    ("replacement character", "x := '\ufffd';\n".encode(), ["x := '\ufffd';"], [(1, "U+FFFD")]),
    ("one mark per byte that is not part of a character",
     b"a\x80 b x\xa7y a\xc0\xaf b abc\xed\xa0\x80 def \xe0\x80\xaf ab\xe2\x82\n",
     ["a\ufffd b x\ufffdy a\ufffd\ufffd b abc\ufffd\ufffd\ufffd def \ufffd\ufffd\ufffd ab\ufffd\ufffd"],
     [(1, "a byte")]),
    ("a NUL beside a character", b"a\xc3\xa9 b \x00 cd\ne\n", ["a\u00e9 b \ufffd cd", "e"],
     [(1, "a byte")]),
    ("a blank beside a carriage return", b"ab \rcd e\r f  \r g;\n", ["ab cd e f g;"], []),
    ("lines counted in a CRLF file", b"a;\r\nb;\r\nc\x80;\r\n", ["a;", "b;", "c\ufffd;"],
     [(3, "a byte")]),
    ("a line that ends in a cut character", b"a\xe2\nb\x80\n", ["a\ufffd", "b\ufffd"],
     [(1, "a byte"), (2, "a byte")]),
    ("characters the font lacks", "l1 \u03bb;\nl2 \u0416;\nl3 \u4e2d;\nl4 \U0001f600;\n".encode(),
     ["l1 \u03bb;", "l2 \u0416;", "l3 \u4e2d;", "l4 \U0001f600;"],
     [(1, "U+03BB"), (2, "U+0416"), (3, "U+4E2D"), (4, "U+1F600")]),
    ("symbols of the fallback font", "a \u2122 b \u2026 c;\n".encode(), ["a \u2122 b \u2026 c;"], []),
    ("an ellipsis between letters", "a\u2026b;\n".encode(), ["a\u2026b;"], []),
]
HOSTILE_MARK = "QUORVACASE"


def warned_lines(messages):
    """{listing: [(line, what)]} of the warnings for marks in a document's
    messages."""
    found = {}
    for line, name, what in re.findall(
            r"Line (\d+) of (\S+) holds (a byte|U\+[0-9A-F]+)", messages):
        found.setdefault(name, []).append((int(line), what))
    return found


def hostile_set(s, engine, options, cases, name, numbered, preamble=""):
    """The cases as listings of one document, from the filter with -n or
    without: the problems of the run, of the text read back and of the
    warnings."""
    parts = [filtered(s.quorva, source, numbered) for _, source, _, _ in cases]
    document = build(s.work, name,
                     listings(s.work, name, parts, lambda k: f"\\noindent {HOSTILE_MARK}{k}\n"),
                     with_style(options, WIDE_PAGE + preamble), engine)
    if document.problems:
        return document.problems, document
    pieces = re.split(rf"^{HOSTILE_MARK}(\d+)$", raw_text(document.pdf).replace("\f", "\n"),
                      flags=re.M)
    got = {int(k): body for k, body in zip(pieces[1::2], pieces[2::2])}
    warned = warned_lines(document.messages)
    problems = []
    for k, (title, _, expected, warnings) in enumerate(cases):
        lines = page_lines(got.get(k, ""), numbered, False)
        if lines != expected:
            problems.append(f"{title}: {first_difference(lines, expected)}")
        if warned.get(f"{name}-{k}", []) != warnings:
            problems.append(f"{title}: the warnings name {warned.get(f'{name}-{k}', [])}, "
                            f"expected {warnings}")
    return problems, document


@check("hostile", timeout=120)
def hostile(s):
    failed = False
    # The warnings count the listing's lines whether or not the filter
    # numbered them.
    for engine in ENGINES:
        for options, numbered in (("", True), ("typewriter", False)):
            problems, _ = hostile_set(s, engine, options, HOSTILE,
                                      f"hostile-{engine}-{options or 'default'}", numbered)
            failed |= report(f"{engine}, style [{options}], {'-n' if numbered else 'no -n'}: "
                             "odd and hostile input sets, and copies as the source, with a "
                             "warning for each mark", problems)
    return failed


# Characters the block's font lacks: from the fallback font, in one column
# in the typewriter mode (the words after them stand where those after
# "xyz" do), or a mark with a warning. pdfLaTeX's fallback is Latin Modern
# Roman (the trademark sign); LuaLaTeX and XeLaTeX are given DejaVu Sans
# Mono, which has Greek and Cyrillic but no CJK.
FALLBACK = "a\u03bbb c;\nxyz c;\na\u0416b c;\na\u4e2db c;\na\u2026b c;\na\u2122b c;\n"
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
FALLBACK_CELLS = [
    ("pdflatex", "", [1, 3, 4], "LMRoman"),
    ("lualatex", "\\usepackage{fontspec}\n", [4], "DejaVuSansMono"),
    ("xelatex", "\\usepackage{fontspec}\n", [4], "DejaVuSansMono")]


@check("fallback", timeout=120)
def fallback(s):
    if not os.path.exists(DEJAVU):
        return report("the fallback font", [f"{DEJAVU} is missing (Debian: fonts-dejavu-core)"])
    with open(os.path.join(s.work, "fallback-0.tex"), "wb") as f:
        f.write(filtered(s.quorva, FALLBACK.encode(), False))
    failed = False
    for engine, preamble, marked, font in FALLBACK_CELLS:
        options = "typewriter" + ("" if engine == "pdflatex"
                                  else ",fallbackfont=\\fontspec{DejaVu Sans Mono}")
        document = build(s.work, f"fallback-{engine}", "\\quorvainput{fallback-0}",
                         with_style(options, preamble), engine)
        problems = document.problems
        if not problems:
            lines = page_lines(raw_text(document.pdf), False, False)
            if lines != source_lines(FALLBACK.encode()):
                problems.append(f"the page reads {lines}")
            after = [round(w[0], 1) for w in document.words() if w[4] == "c;"]
            if len(set(after)) != 1:
                problems.append(f"the words after the characters stand at x {after}")
            warned = [line for line, _ in warned_lines(document.messages).get("fallback-0", [])]
            if warned != marked:
                problems.append(f"warnings for the lines {warned}, expected {marked}")
            fonts = subprocess.run(["pdffonts", document.pdf], capture_output=True,
                                   text=True).stdout
            if font not in fonts:
                problems.append(f"no {font} among the page's fonts: {fonts}")
        failed |= report(f"{engine}, typewriter: a character the font lacks comes from the "
                         "fallback font, one column wide, or is a mark", problems)
    return failed


# A generated line of 20,000 columns, its words at tab stops: far more
# stops than a listing has, and wider than TeX's dimensions reach.
WIDE_LINE = (b"process p;\n" + b" ".join(b"word%d  " % k for k in range(2000))[:20000]
             + b"\nendprocess;\n")


# A line of words a blank apart, wider than TeX's dimensions: no gap, so no
# tab move, for the line to be cut at.
BLANK_LINE = (b"process p;\n" + b" ".join(b"word%d" % k for k in range(450))
              + b"\nendprocess;\n")


def word_numbers(lines):
    return [int(w) for line in lines for w in re.findall(r"\bword(\d+)\b", line)]


@check("blank_line", timeout=120)
def blank_line(s):
    """A line of 450 words a blank apart, some 20000 pt wide, in each engine:
    with breaklines every word on the page, in order, the line's parts after
    its numbered first; without, the line kept up to a blank as far as TeX
    can set it (seen through a \\resizebox), with the warning, and the
    listing going on."""
    failed = False
    for engine in ENGINES:
        name = f"blank-{engine}"
        with open(os.path.join(s.work, name + "-0.tex"), "wb") as f:
            f.write(filtered(s.quorva, BLANK_LINE, True))
        document = build(s.work, name + "-broken", f"\\quorvainput[breaklines]{{{name}-0}}",
                         with_style(), engine)
        problems = list(document.problems)
        if not problems:
            lines = page_lines(raw_text(document.pdf), False, False)
            found = word_numbers(lines)
            if found != list(range(450)):
                problems.append(f"{len(found)} words, expected 450 in order: {found[:5]}...")
            if lines[0] != "process p; 1" or not lines[1].startswith("word0 ") \
                    or not lines[1].endswith(" 2") or lines[-1] != "endprocess; 3":
                problems.append(f"the lines read {[l[:30] for l in lines[:2]]} ... {lines[-1:]}")
            if "wider than TeX can set" in document.messages:
                problems.append("a warning that the line was cut")
        failed |= report(f"{engine}: breaklines breaks a 20000 pt line of blanks, every "
                         "word kept", problems)
        body = (f"\\resizebox{{\\linewidth}}{{!}}{{\\parbox{{15500pt}}{{"
                f"\\quorvainput{{{name}-0}}}}}}")
        document = build(s.work, name + "-cut", body, with_style("", "\\usepackage{graphicx}\n"),
                         engine)
        problems = list(document.problems)
        if not problems:
            lines = page_lines(raw_text(document.pdf), True, False)
            found = word_numbers(lines)
            if not found or found != list(range(len(found))) or len(found) < 250:
                problems.append(f"kept {len(found)} words: {found[:3]}...{found[-3:]}")
            if "endprocess;" not in lines:
                problems.append("the listing does not go on")
            if not re.search(rf"Line 2 of {name}-0 is wider than TeX can set",
                             document.messages):
                problems.append("no warning that line 2 is cut")
        failed |= report(f"{engine}: without breaklines the line kept up to a blank as far "
                         "as TeX can set it, with the warning", problems)
    return failed


@check("wide_line", timeout=60)
def wide_line(s):
    failed = False
    for engine in ENGINES:
        for options in ("", "tabs=3000"):
            name = f"wide-{engine}-{'more' if options else 'default'}"
            document = build(s.work, name,
                             listings(s.work, name, [filtered(s.quorva, WIDE_LINE, True)]),
                             with_style(options), engine)
            problems = document.problems
            if not problems:
                lines = page_lines(raw_text(document.pdf), True, False)
                if lines[:1] != ["process p;"] or not lines[1].startswith("word0 word1 word2") \
                        or "endprocess;" not in lines:
                    problems.append(f"the page reads {[line[:40] for line in lines]}")
                log = document.messages
                for said, wanted in (("goes past the last of its", not options),
                                     ("is wider than TeX can set", True)):
                    if bool(re.search(rf"Line 2 of {name}-0 {said}", log)) != wanted:
                        problems.append(f"the log {'lacks' if wanted else 'has'} "
                                        f"'Line 2 ... {said}'")
            failed |= report(f"{engine}, style [{options}]: a line of 20,000 columns sets as "
                             "far as TeX can, with a warning, and the listing goes on", problems)
    return failed


# The text around a listing: the same space after it whatever the end of
# its source, the paragraph going on after it unless a blank line follows.
AROUND = [("with a final line feed", b"process p;\nendprocess;\n"),
          ("without one", b"process p;\nendprocess;")]


def after_listing(s, engine, source, name, blank):
    """(x, y) of the word After, which follows the listing of source, on the
    next line or after a blank line."""
    document = build(s.work, name,
                     listings(s.work, name, [filtered(s.quorva, source, True)])
                     + ("\n\n" if blank else "\n") + "After.", with_style(), engine)
    if document.problems:
        return document.problems
    found = [(round(w[0], 1), round(w[1], 1)) for w in document.words() if w[4] == "After."]
    return found[0] if found else ["no After. on the page"]


@check("around", timeout=60)
def around(s):
    failed = False
    for engine in ENGINES:
        places = {}
        for k, (title, source) in enumerate(AROUND):
            for blank in (False, True):
                places[title, blank] = after_listing(s, engine, source,
                                                     f"around-{engine}-{k}-{int(blank)}", blank)
        problems = [p for place in places.values() if isinstance(place, list) for p in place]
        if not problems:
            (x0, y0), (x1, y1) = places[AROUND[0][0], False], places[AROUND[1][0], False]
            if (x0, y0) != (x1, y1):
                problems.append(f"after a source {AROUND[0][0]} the text stands at {(x0, y0)}, "
                                f"{AROUND[1][0]} at {(x1, y1)}")
            indented = places[AROUND[0][0], True][0]
            if not indented > x0:
                problems.append(f"the text after a blank line starts at x {indented}, "
                                f"not indented from {x0}")
        failed |= report(f"{engine}: the same space after a listing whatever its source's end, "
                         "and the paragraph goes on after it unless a blank line follows",
                         problems)
    return failed


# The environment in the document: its first line is read as the listing
# reads its bytes (XeTeX's encoding and LuaTeX's filter are set before it is
# read), with keys and without, and the document's own text after it is read
# as before.
ENVIRONMENT = "task x := \u00bbcaf\u00e9\u00ab \x80;\n".encode("utf-8").replace(b"\xc2\x80", b"\x80")


@check("environment", timeout=60)
def environment(s):
    failed = False
    text = filtered(s.quorva, ENVIRONMENT, True)
    for engine in ENGINES:
        body = (b"Stra\xc3\x9fe.\n\\begin{quorva}\n" + text + b"\\end{quorva}\n"
                b"\\begin{quorva}[typewriter]\n" + text + b"\\end{quorva}\nStra\xc3\x9fe.\n")
        name = f"environment-{engine}"
        with open(os.path.join(s.work, name + "-body.tex"), "wb") as f:
            f.write(body)
        document = build(s.work, name, f"\\input{{{name}-body}}", with_style(), engine)
        problems = document.problems
        if not problems:
            lines = page_lines(raw_text(document.pdf), True, False)
            line = "task x := \u00bbcaf\u00e9\u00ab \ufffd;"
            if lines != ["Stra\u00dfe.", line, line, "Stra\u00dfe."]:
                problems.append(f"the page reads {lines}")
        failed |= report(f"{engine}: the environment reads its first line as a listing, and "
                         "the document's text after it as before", problems)
    return failed


# The environment inside another command's argument, whose text was read
# before the listing's characters were set up: its quotes and commas are
# still straight and apart.
QUOTES = "task caf\u00e9 := 'don''t', \"a\" ,, `b`;\n".encode()


@check("argument", timeout=60)
def argument(s):
    failed = False
    text = filtered(s.quorva, QUOTES, False).decode()
    for engine in ENGINES:
        for documentclass, body in (
                ("article", f"\\noindent\\parbox{{\\linewidth}}{{\\begin{{quorva}}\n{text}"
                            f"\\end{{quorva}}}}\n\n\\noindent\\textbf{{\\parbox{{\\linewidth}}"
                            f"{{\\begin{{quorva}}[typewriter]\n{text}\\end{{quorva}}}}}}\n"),
                ("beamer", f"\\begin{{frame}}\n\\begin{{quorva}}\n{text}\\end{{quorva}}\n"
                           f"\\begin{{quorva}}[typewriter]\n{text}\\end{{quorva}}\n\\end{{frame}}\n")):
            document = build(s.work, f"argument-{engine}-{documentclass}", body, with_style(),
                             engine, documentclass)
            problems = document.problems
            if not problems:
                lines = page_lines(raw_text(document.pdf), False, False)
                if lines != source_lines(QUOTES) * 2:
                    problems.append(f"the page reads {lines}")
            failed |= report(f"{engine}, {documentclass}: the environment in a command's argument "
                             "keeps quotes and commas as they are", problems)
    return failed


# fit measures a listing unseen before it sets it: the measuring keeps no
# line, or a long listing fills TeX's memory (which one of 16,000 lines did).
FIT_LONG = b"".join(b"    task x%d := x%d + 1;  /* wide enough to be made smaller to fit */\n"
                    % (k, k) for k in range(16000))


@check("fit_sizes", timeout=240)
def fit_sizes(s):
    """fit on 150 listings of 17 widths, a column apart, in
    pdflatex and lualatex: the sizes fit picks are quarter points, so the
    log names at most 17 of them (10 pt down to fitminsize's 6), each
    listing's text is on the page, no font fails to load, and no listing
    is warned about as wider than \\linewidth after fit has set it."""
    failed = False
    # 17 widths, from one that fits at 9 pt to one that needs 6.5 pt.
    widths = [62 + k % 17 for k in range(150)]
    texts = [b"process p;\n  task " + b"x" * w + b";\nendprocess;\n" for w in widths]
    for engine in ("pdflatex", "lualatex"):
        name = f"fitsizes-{engine}"
        parts = [filtered(s.quorva, t, True) for t in texts]
        body = listings(s.work, name, parts)
        document = build(s.work, name, body, with_style("fit"), engine)
        problems = list(document.problems)
        sizes = set(re.findall(r"set at ([\d.]+)pt to fit", document.messages))
        if not sizes or len(sizes) > 17:
            problems.append(f"{len(sizes)} sizes: {sorted(sizes, key=float)[:20]}")
        if any(float(x) * 4 != int(float(x) * 4) for x in sizes):
            problems.append(f"sizes that are not quarter points: {sorted(sizes)[:10]}")
        if "not loaded" in document.messages:
            problems.append("a font was not loaded")
        if "wider than \\linewidth" in document.messages:
            problems.append("fit's own result warned as wider than \\linewidth")
        if not problems:
            text = raw_text(document.pdf)
            missing = [k for k, w in enumerate(widths)
                       if not re.search(rf"(?<!x)x{{{w}}};", text)]
            if missing:
                problems.append(f"listings missing from the page: {missing[:10]}")
        failed |= report(f"{engine}: fit on 150 listings picks {len(sizes)} sizes, quarter "
                         "points, every listing set", problems)
    return failed


@check("fit_long", timeout=120)
def fit_long(s):
    with open(os.path.join(s.work, "fitlong-0.tex"), "wb") as f:
        f.write(filtered(s.quorva, FIT_LONG, True))
    failed = False
    for engine in ("pdflatex", "xelatex"):
        document = build(s.work, f"fitlong-{engine}", "\\quorvainput[fit]{fitlong-0}",
                         with_style(), engine)
        problems = document.problems or (
            [] if "fitlong-0 set at" in document.messages
            else ["the log does not say the listing was set smaller"])
        failed |= report(f"{engine}: fit sets a listing of 16,000 lines", problems)
    return failed


# The listing keys, each measured on the page. SOURCE's line k (1 to 20)
# is indented 8 columns, but lines 1 and 20, which are not, and holds words
# at tab stops; line 12 is far wider than a page.
SOURCE = b"".join(
    (b"process p%d;  /* c */\n" % k if k in (1, 20) else
     b"        task x%d := y;  /* c%d */\n" % (k, k) if k != 12 else
     b"        task " + b" + ".join(b"name%d" % j for j in range(60)) + b";\n")
    for k in range(1, 21))
COLUMN = 5.25 * 72 / 72.27  # a character of Latin Modern Mono at 10 pt, in PDF points


def gray_rows(pdf, work, ys, x):
    """The grey level (0 black, 255 white) of the page at x, in points, at
    each height ys (points from the top), as pdftoppm renders it at 72 dpi."""
    base = os.path.join(work, "rows")
    subprocess.run(["pdftoppm", "-r", "72", "-gray", "-f", "1", "-l", "1", pdf, base],
                   check=True)
    name = next(n for n in os.listdir(work) if n.startswith("rows") and n.endswith(".pgm"))
    with open(os.path.join(work, name), "rb") as f:
        data = f.read()
    os.remove(os.path.join(work, name))
    fields = data.split(maxsplit=4)
    width = int(fields[1])
    pixels = fields[4]
    return [pixels[int(y) * width + int(x)] for y in ys]


def rows_of(found):
    """{y: [(x, word)]} of the words on a page, a row being the words whose
    boxes end within 3 pt of each other (a bold font's box is not the
    regular one's)."""
    rows = []
    for x0, _, _, y1, w in sorted(found, key=lambda t: t[3]):
        if not rows or y1 - rows[-1][0] > 3:
            rows.append((y1, []))
        rows[-1][1].append((x0, w))
    return {y: sorted(r) for y, r in rows}


def write_source(s, name, numbered=True):
    """NAME-0.tex, SOURCE as the filter writes it."""
    with open(os.path.join(s.work, name + "-0.tex"), "wb") as f:
        f.write(filtered(s.quorva, SOURCE, numbered))


def keyed(s, name, options, preamble="", body=None, documentclass="article", engine="pdflatex",
          numbered=True, runs=1):
    """SOURCE set with the listing keys options; the Document."""
    write_source(s, name, numbered)
    text = body or f"\\quorvainput[{options}]{{{name}-0}}"
    for _ in range(runs):
        document = build(s.work, name, text, with_style("", preamble), engine, documentclass)
    return document


def excerpt_problems(s):
    problems = []
    for options, first, last in (("firstline=5,lastline=8", 5, 8), ("firstline=18", 18, 20),
                                 ("lastline=3", 1, 3)):
        document = keyed(s, f"excerpt-{first}-{last}", options, WIDE_PAGE)
        if document.problems:
            return document.problems
        lines = page_lines(raw_text(document.pdf), False, False)
        expected = [f"{line} {k}" for k, line in
                    enumerate(source_lines(SOURCE), 1) if first <= k <= last]
        if lines != expected:
            problems.append(f"{options}: {first_difference(lines, expected)}")
    return problems


def gobble_problems(s):
    """gobble=4 moves every word of the indented lines 4 columns left, the
    tab stops with them; autogobble takes off the 8 of an excerpt."""
    got = {}
    for options in ("typewriter", "typewriter,gobble=4", "typewriter,firstline=2,lastline=5,"
                    "autogobble"):
        document = keyed(s, f"gobble-{len(got)}", options, WIDE_PAGE)
        if document.problems:
            return document.problems
        got[options] = {w[4]: w[0] for w in document.words()}
    plain, gobbled, auto = got.values()
    problems = [f"gobble=4: {w} at x {gobbled[w]:.1f}, not {plain[w] - 4 * COLUMN:.1f}"
                for w in ("x2", "c2", "x3", "c3")
                if abs(gobbled[w] - (plain[w] - 4 * COLUMN)) > 0.3]
    if abs(gobbled["process"] - plain["process"]) > 0.3:
        problems.append("gobble=4 moved a line that has no indentation")
    if abs(auto["task"] - plain["process"]) > 0.3:
        problems.append(f"autogobble: the excerpt starts at x {auto['task']:.1f}, "
                        f"not at the margin {plain['process']:.1f}")
    return problems


def highlight_problems(s):
    """A grey band behind lines 2 and 4 to 5, right of their text, and none
    behind lines 1 and 3."""
    document = keyed(s, "highlight", "firstline=1,lastline=6,highlightlines={2,4-5}")
    if document.problems:
        return document.problems
    rows = list(rows_of(document.words()).items())[:6]
    # Right of the comments, left of the numbers: a place no text covers.
    x = max(r[-2][0] for _, r in rows) + 30
    ys = [y - 2 for y, _ in rows]
    grays = gray_rows(document.pdf, s.work, ys, x)
    lit = [k + 1 for k, g in enumerate(grays) if g < 250]
    return [] if lit == [2, 4, 5] else [f"bands behind the lines {lit} (grey {grays}), "
                                         "expected 2, 4 and 5"]


def label_problems(s):
    """\\ref of a line label gives its number; with hyperref its link's
    destination is on that line."""
    body = ("\\quorvainput[linelabels={init=7, last=9},lastline=10]{labels-0}\n\n"
            "See QQ\\ref{init}QQ and QQ\\ref{last}QQ.")
    document = keyed(s, "labels", "", "\\usepackage{hyperref}\n", body, runs=2)
    if document.problems:
        return document.problems
    text = raw_text(document.pdf)
    problems = [] if "QQ7QQ and QQ9QQ" in text else [f"the references read {text[-60:]!r}"]
    dests = subprocess.run(["pdfinfo", "-dests", document.pdf], capture_output=True,
                           text=True).stdout
    found = re.findall(r"\[ XYZ\s+[\d.]+\s+([\d.]+) null\s*\] \"quorva\.\d+\.7\"", dests)
    rows = rows_of(document.words())
    line7 = next((y for y, r in rows.items() if any(w == "x7" for _, w in r)), None)
    # pdfinfo counts from the page's foot, pdftotext from its head (792 pt).
    if not found or line7 is None or abs((792 - float(found[0])) - line7) > 25:
        problems.append(f"the destination of line 7 is {found}, the line at {line7}")
    return problems


def margin_problems(s):
    """numbersep and xleftmargin: a number numbersep left of its line, the
    text xleftmargin right of the margin; in two columns the numbers of the
    right column stay in it."""
    problems = []
    base = keyed(s, "margin-0", "numbers=left,lastline=3")
    moved = keyed(s, "margin-1", "numbers=left,lastline=3,numbersep=12pt,xleftmargin=20pt")
    if base.problems or moved.problems:
        return base.problems + moved.problems
    b, m = ({w[4]: w for w in d.words()} for d in (base, moved))
    if abs(m["process"][0] - b["process"][0] - 20 * 72 / 72.27) > 0.3:
        problems.append(f"xleftmargin=20pt moved the text by {m['process'][0] - b['process'][0]:.2f}")
    if abs(m["process"][0] - m["1"][2] - 12 * 72 / 72.27) > 0.3:
        problems.append(f"numbersep=12pt: the number ends {m['process'][0] - m['1'][2]:.2f} "
                        "before the text")
    write_source(s, "margin-2")
    two = build(s.work, "margin-2", "\\mbox{}\\vfill\\break\n"
                "\\quorvainput[numbers=left,lastline=3]{margin-2-0}",
                with_style(), "pdflatex", "article", "twocolumn")
    if two.problems:
        return problems + two.problems
    words = two.words()
    column = min(w[0] for w in words if w[4] == "process")
    numbers = [w for w in words if w[4] in ("1", "2", "3") and w[1] < 700]
    # The right column starts half the text width and the gutter right of the left one.
    if not numbers or min(w[0] for w in numbers) < column - 40 or \
            min(w[0] for w in numbers) < 306:
        problems.append(f"two columns: the numbers stand at {[round(w[0]) for w in numbers]}, "
                        f"the text at {column:.0f}")
    return problems


def caption_problems(s):
    """A caption above its listing, numbered, referred to, listed; never
    alone at a page's foot; a float where it is placed."""
    problems = []
    body = ("\\quorvalistoflistings\n\\quorvainput[caption={First one},label={lst:one},"
            "lastline=3]{captions-0}\nSee LL\\ref{lst:one}LL.\n\n"
            "\\quorvainput[caption={Second one},float=b,lastline=2]{captions-0}\n")
    document = keyed(s, "captions", "", "\\usepackage{hyperref}\n", body=body, runs=2)
    if document.problems:
        return document.problems
    dests = subprocess.run(["pdfinfo", "-dests", document.pdf], capture_output=True,
                           text=True).stdout
    if '"quorvalisting.1"' not in dests:
        problems.append(f"hyperref has no destination for listing 1: {dests}")
    lines = page_lines(raw_text(document.pdf), True, False)
    for wanted in ("Listing 1: First one", "LL1LL", "Listing 2: Second one"):
        if wanted not in lines and not any(wanted in line for line in lines):
            problems.append(f"no {wanted!r} on the page: {lines}")
    if not any(re.match(r"1 First one \.[ .]*$", line) for line in lines):
        problems.append(f"the list of listings lacks the first: {lines[:4]}")
    if lines.index("Listing 1: First one") + 1 < len(lines) and \
            not lines[lines.index("Listing 1: First one") + 1].startswith("process p1;"):
        problems.append("the caption is not right above its listing")
    # A float asked for inside a box is set where it stands, with a warning.
    boxed = keyed(s, "boxed", "", body="\\fbox{\\parbox{.8\\linewidth}{\\quorvainput[caption={In a box},"
                  "float,lastline=2]{boxed-0}}}")
    if boxed.problems or "boxed-0: no float inside a box" not in boxed.messages:
        problems.append(f"a float in a box: {boxed.problems or 'no warning'}")
    # Room at the page's foot for the caption and one line: both go over.
    foot = keyed(s, "foot", "", body="\\vspace*{\\dimexpr\\textheight-4\\baselineskip\\relax}\n"
                 "\\quorvainput[caption={At the foot},lastline=4]{foot-0}")
    if foot.problems:
        return problems + foot.problems
    pages = raw_text(foot.pdf).split("\f")
    on = [k for k, page in enumerate(pages) if "At the foot" in page]
    first = [k for k, page in enumerate(pages) if "process p1;" in page]
    if on != first:
        problems.append(f"the caption is on page {on}, the listing's first line on {first}")
    return problems


# Keyword styles: switches, and commands that take the keyword as their
# argument; each colours the whole keyword.
KEYWORD_STYLES = ["\\color{blue}\\bfseries", "\\textcolor{blue}", "\\color{blue}\\textbf"]


def keywordstyle_problems(s):
    """keywordstyle's colour in the page's content, over the whole keyword,
    for each style of the table; the typewriter mode's text in Latin Modern
    Mono Light and its keywords in the bold."""
    problems = []
    for k, style in enumerate(KEYWORD_STYLES):
        document = keyed(s, f"kwstyle{k}", f"lastline=2,keywordstyle={style},typewriter",
                         "\\usepackage{xcolor}\n")
        if document.problems:
            return document.problems
        with open(document.pdf, "rb") as f:
            data = f.read()
        content = b"".join(zlib.decompress(m)
                           for m in re.findall(rb"stream\r?\n(.*?)endstream", data, re.S)
                           if m[:1] == b"x")
        if not re.search(rb"0 0 1 rg[^()]{0,200}\(process\)", content, re.S):
            problems.append(f"keywordstyle={style}: the keyword is not blue as a whole in "
                            "the page's content")
    document = keyed(s, "kwstyle", "lastline=2,typewriter")
    fonts = subprocess.run(["pdffonts", document.pdf], capture_output=True, text=True).stdout
    for font in ("LMMonoLt10-Regular", "LMMonoLt10-Bold"):
        if font not in fonts:
            problems.append(f"no {font} among the fonts: {fonts}")
    return problems


def breaklines_problems(s):
    """breaklines: every part of the long line inside \\linewidth, its words
    in their order, the number once, with the first part, the mark not in
    the copy; the other lines as they were. In article, and in IEEEtran,
    whose club and widow penalties bar a paragraph's breaks."""
    problems = []
    for documentclass in ("article", "IEEEtran"):
        problems += [f"{documentclass}: {p}" for p in breaklines_in(s, documentclass)]
    return problems


# A line that breaks in two in an IEEEtran column, in the paragraph after a
# heading, where LaTeX sets \clubpenalty to 10000: the parts' one break is
# what that penalty bars in a paragraph.
TWO_PARTS = (b"process p;\n        task name0 := beta + gamma + delta + epsilon + zeta + eta"
             b" + theta + iota + kappa;\nendprocess;\n")


def breaklines_in(s, documentclass):
    if documentclass == "IEEEtran":
        with open(os.path.join(s.work, "two-0.tex"), "wb") as f:
            f.write(filtered(s.quorva, TWO_PARTS, True))
        document = build(s.work, "two", "\\section{A}\nText.\n\\quorvainput[breaklines]{two-0}",
                         with_style(),
                         "pdflatex", documentclass)
        if document.problems:
            return document.problems
        words = document.words()
        numbers = [w for w in words if w[4] == "2"]
        first = [w for w in words if w[4] == "name0"]
        lines = page_lines(raw_text(document.pdf), True, False)
        # The heading and its text, then the listing's three lines in four.
        if len(lines) != 6 or not numbers or not first or abs(first[0][3] - numbers[0][3]) > 3:
            return [f"a line of two parts: {lines}, its number {numbers[:1]} not beside "
                    f"its first part {first[:1]}"]
        return []
    document = keyed(s, f"breaklines-{documentclass}", "breaklines,firstline=11,lastline=13",
                     documentclass=documentclass)
    if document.problems:
        return document.problems
    words = document.words()
    # The numbers end at the right edge of \\linewidth.
    edge = max(w[2] for w in words if re.fullmatch(r"\d+", w[4]))
    problems = [f"{w[4]} ends at x {w[2]:.1f}, past the text's right edge {edge:.1f}"
                for w in words if w[2] > edge + 0.5]
    lines = page_lines(raw_text(document.pdf), True, False)
    joined = " ".join(lines)
    expected = " ".join(source_lines(SOURCE)[10:13])
    if re.sub(r"\s+", "", joined) != re.sub(r"\s+", "", expected):
        problems.append(f"the parts read {joined[:120]!r}...")
    numbers = [w for w in words if w[4] == "12"]
    first = [w for w in words if w[4] == "name0"]
    if len(numbers) != 1 or not first or abs(first[0][3] - numbers[0][3]) > 3:
        problems.append(f"line 12's number {[(round(w[0]), round(w[3])) for w in numbers]} "
                        "is not once, beside its first part")
    if len(lines) < 5:
        problems.append(f"the long line did not break: {len(lines)} lines")
    if "\u21aa" in joined:
        problems.append("the continuation mark is in the copy")
    return problems


def paths_problems(s):
    """The keys with the environment, with \\quorvafile (from the FILE.tex that
    quorva-tex wrote) and for the whole document."""
    with open(os.path.join(s.work, "paths.pr"), "wb") as f:
        f.write(SOURCE)
    subprocess.run([companion(s), "paths.pr", "paths.tex"], cwd=s.work, check=True)
    text = filtered(s.quorva, SOURCE, True).decode()
    body = ("\\begin{quorva}[caption={In the document},firstline=3,lastline=4,highlightlines=3]\n"
            + text + "\\end{quorva}\n"
            "\\quorvafile[caption={From the file},firstline=5,lastline=6]{paths.pr}\n")
    document = build(s.work, "paths-doc", body, with_style("breaklines,numbersep=2em"), "pdflatex")
    if document.problems:
        return document.problems
    lines = page_lines(raw_text(document.pdf), True, False)
    source = source_lines(SOURCE)
    expected = ["Listing 1: In the document", *source[2:4], "Listing 2: From the file", *source[4:6]]
    return [] if lines == expected else [f"the page reads {lines}, expected {expected}"]


LISTING_KEYS = [("firstline and lastline: only those source lines, with their numbers",
                 excerpt_problems),
                ("gobble and autogobble: the columns move left by exactly that", gobble_problems),
                ("highlightlines: a band behind exactly those lines", highlight_problems),
                ("linelabels: \\ref gives the line's number, the link goes to the line",
                 label_problems),
                ("numbersep and xleftmargin; left numbers in two columns", margin_problems),
                ("caption, label, float, the list of listings; a caption never alone",
                 caption_problems),
                ("keywordstyle in colour; typewriter text light, keywords bold",
                 keywordstyle_problems),
                ("breaklines: the parts inside the line, the number with the first",
                 breaklines_problems),
                ("the keys with the environment, \\quorvafile and for the document",
                 paths_problems)]


# Values that a key does not take, each with the words of the style's error
# (after "FILE: KEY=VALUE:").
BAD_VALUES = [
    ("tabs", "-1", "less than 1"), ("tabs", "0", "less than 1"),
    ("tabs", "abc", "not a whole number"), ("tabs", "3x", "not a whole number"),
    ("tabs", "1.5", "not a whole number"),
    ("tabs", "2147483647", "more than nine digits, beyond what a listing can use"),
    ("firstline", "0", "less than 1"), ("firstline", "-2", "less than 1"),
    ("firstline", "x", "not a whole number"), ("lastline", "0", "less than 1"),
    ("lastline", "-1", "less than 1"), ("lastline", "3x", "not a whole number"),
    ("gobble", "-4", "less than 0"), ("gobble", "x", "not a whole number"),
    ("highlightlines", "{5-3}", "not a list of lines and ranges"),
    ("highlightlines", "{0}", "not a list of lines and ranges"),
    ("highlightlines", "{x}", "not a list of lines and ranges"),
    ("highlightlines", "{1-}", "not a list of lines and ranges"),
    ("highlightlines", "{1-2-3}", "not a list of lines and ranges"),
    ("linelabels", "{a#b=3}", "not a list of NAME=LINE"),
    ("linelabels", "{init}", "not a list of NAME=LINE"),
    ("linelabels", "{x=y}", "not a list of NAME=LINE"),
    ("linelabels", "{x=0}", "not a list of NAME=LINE"),
    ("fitminsize", "abc", "not a size in points"), ("fitminsize", "0", "not above 0"),
    ("fitminsize", "1.2.3", "not a size in points"),
    ("caption", "{a # b}", "a # in text is written \\#"),
    ("label", "{x#y}", "a # in text is written \\#"),
    ("numbers", "top", "not one of numbers's values"),
    ("encoding", "ascii", "not one of encoding's values"),
    ("typewriter", "maybe", "neither true nor false"),
    ("fit", "1", "neither true nor false"), ("breaklines", "yes", "neither true nor false"),
    ("autogobble", "on", "neither true nor false"),
]


# Keys that name lines the listing (of 20) does not have: each a warning
# with these words, and the lines shown.
PAST_END = [
    ("firstline=10,lastline=5", "firstline=10 is after lastline=5; the listing is empty", 0),
    ("firstline=30", "firstline=30 is past its last line, 20; the listing is empty", 0),
    ("lastline=30", "lastline=30 is past its last line, 20 (has the source changed?)", 20),
    ("highlightlines={18-30}", "highlightlines names line 30, past its last line, 20", 20),
    ("linelabels={z=999}", "linelabels names line 999, past its last line, 20", 20),
]


@check("key_values", timeout=180)
def key_values(s):
    """Every key with values it does not take, each in a listing of its own,
    in each engine: an error that names the listing, the key and the value,
    no other error, and every listing's text on the page all the same (the
    key keeps the value it had)."""
    failed = False
    for engine in ENGINES:
        write_source(s, f"values-{engine}")
        body = "\n".join(f"\\noindent {FILE_MARK}{k}\\par\n"
                         f"\\quorvainput[{key}={value}]{{values-{engine}-0}}"
                         for k, (key, value, _) in enumerate(BAD_VALUES))
        name = f"values-{engine}"
        with open(os.path.join(s.work, name + ".tex"), "w") as f:
            f.write(f"\\documentclass{{article}}\n{with_style()}{WIDE_PAGE}"
                    f"\\begin{{document}}\n{body}\n\\end{{document}}\n")
        proc = subprocess.run([engine, "-interaction=nonstopmode", name], cwd=s.work,
                              capture_output=True, timeout=120)
        log = "".join(read_log(s.work, name))
        flat = " ".join(re.sub(r"\(quorva\)", " ", log).split())
        errors = re.findall(r"^! (.*)$", log, re.M)
        problems = [] if os.path.exists(os.path.join(s.work, name + ".pdf")) else \
            [f"{engine}: no PDF, status {proc.returncode}"]
        for key, value, words in BAD_VALUES:
            shown = value.strip("{}")
            ours = f"Package quorva Error: values-{engine}-0: {key}={shown}: {words}"
            if ours not in flat:
                problems.append(f"{key}={value}: no error saying {ours!r}")
        others = [e for e in errors if not e.startswith("Package quorva Error")]
        if others:
            problems.append(f"other errors: {others[:5]}")
        if not problems:
            expected = source_lines(SOURCE)
            for k, lines in marked_listings(os.path.join(s.work, name + ".pdf")).items():
                if lines != expected:
                    key, value, _ = BAD_VALUES[k]
                    problems.append(f"{key}={value}: the listing reads "
                                    f"{first_difference(lines, expected)}")
        failed |= report(f"{engine}: {len(BAD_VALUES)} bad values, each an error that names "
                         "the key, every listing set", problems)
        name = f"past-{engine}"
        body = "\n".join(f"\\noindent {FILE_MARK}{k}\\par\n"
                         f"\\quorvainput[{keys}]{{values-{engine}-0}}"
                         for k, (keys, _, _) in enumerate(PAST_END))
        document = build(s.work, name, body, with_style() + WIDE_PAGE, engine)
        flat = " ".join(re.sub(r"\(quorva\)", " ", "".join(read_log(s.work, name))).split())
        problems = list(document.problems)
        shown = marked_listings(document.pdf)
        for k, (keys, words, count) in enumerate(PAST_END):
            if f"Package quorva Warning: values-{engine}-0: {words}" not in flat:
                problems.append(f"{keys}: no warning saying {words!r}")
            if len([x for x in shown.get(k, []) if x]) != count:
                problems.append(f"{keys}: {len(shown.get(k, []))} lines shown, expected {count}")
        failed |= report(f"{engine}: excerpts, highlights and labels past the end warned",
                         problems)
        # Large numbers of stops, for the document and listing by listing: no
        # more registers than the page can use, and every listing set.
        body = "\n".join(f"\\noindent {FILE_MARK}{k}\\par\n"
                          f"\\quorvainput[tabs={n}]{{values-{engine}-0}}"
                          for k, n in enumerate((33000, 100000, 16000, 17000, 999999999)))
        document = build(s.work, f"manytabs-{engine}", body,
                         with_style("tabs=100000") + WIDE_PAGE, engine)
        problems = list(document.problems)
        if not problems:
            for k, lines in marked_listings(document.pdf).items():
                expected = source_lines(SOURCE)
                if lines != expected:
                    problems.append(f"listing {k}: {first_difference(lines, expected)}")
        failed |= report(f"{engine}: tabs=100000 for the document, 33000 to 999999999 for "
                         "listings: every listing set, no error", problems)
    return failed


# A short listing whose one line is wider than a column of a two-column
# page and narrower than the page, and a long one, taller than any page.
WIDE_FLOAT = b"process wide;\n  task " + b" + ".join(b"term%d" % k for k in range(8)) \
    + b";\nendprocess wide;\n"
TALL_FLOAT = b"".join(b"task line%d;\n" % k for k in range(1, 101))


@check("floats", timeout=120)
def floats(s):
    """float=* and *t across both columns of a two-column page, H where the
    listing stands, and a floating listing taller than the page set where it
    stands, broken across pages, with a warning; in each engine."""
    failed = False
    for engine in ENGINES:
        name = f"floats-{engine}"
        for k, text in enumerate((WIDE_FLOAT, TALL_FLOAT)):
            with open(os.path.join(s.work, f"{name}-{k}.tex"), "wb") as f:
                f.write(filtered(s.quorva, text, True))
        body = ("\\quorvalistoflistings\n"
                "BEFORE \\quorvainput[caption={Across},float=*]{" + name + "-0}\n"
                "\\quorvainput[caption={Across at the top},float=*t]{" + name + "-0}\n"
                "MIDDLE\n\n\\quorvainput[caption={Here},float=H]{" + name + "-0}\n\n"
                "AFTER\n\n\\quorvainput[caption={Tall},float]{" + name + "-1}\n\nEND")
        for _ in range(2):  # the list of listings
            document = build(s.work, name, body, with_style(), engine, "article", "twocolumn")
        problems = list(document.problems)
        messages = document.messages
        for bad in ("Float too large", "Too many unprocessed floats", "Unknown float option"):
            if bad in messages:
                problems.append(f"LaTeX says {bad!r}")
        if f"{name}-1: taller than the page, it cannot float; it is set where it stands" \
                not in " ".join(messages.split()):
            problems.append("no warning that the tall listing cannot float")
        if not problems:
            text = raw_text(document.pdf)
            words = document.words()
            half = max(w[2] for w in words) / 2
            terms = [w for w in words if w[4].startswith("term7")]
            if len(terms) < 3 or not all(w[0] > half for w in terms):
                problems.append(f"the wide listings' last terms are not in the right "
                                f"column's half of the page: {terms}")
            order = re.findall(r"BEFORE|MIDDLE|Here|AFTER|Tall|END", text)
            if "MIDDLE" in order and "AFTER" in order:
                between = order[order.index("MIDDLE"):order.index("AFTER")]
                if "Here" not in between:
                    problems.append(f"float=H not between MIDDLE and AFTER: {order}")
            lines = [int(n) for n in re.findall(r"\bline(\d+);", text)]
            if lines != list(range(1, 101)):
                problems.append(f"the tall listing's lines: {lines[:5]}... ({len(lines)})")
            for caption in ("Across", "Across at the top", "Here", "Tall"):
                if not re.search(rf"Listing \d+: {caption}\b", text):
                    problems.append(f"no caption {caption!r}")
        failed |= report(f"{engine}: float=*, *t, H and a float taller than the page",
                         problems)
    return failed


@check("listing_keys", timeout=120)
def listing_keys(s):
    failed = False
    for title, problems in LISTING_KEYS:
        failed |= report(title, problems(s))
    return failed


# Languages that change characters or their spacing: babel's ngerman makes "
# a shorthand, French spaces out ; : ! ? (babel in pdfTeX and LuaTeX,
# polyglossia in XeTeX and LuaTeX).
LANGUAGES = [("pdflatex", "\\usepackage[ngerman]{babel}\n"),
             ("pdflatex", "\\usepackage[french]{babel}\n"),
             ("lualatex", "\\usepackage[french]{babel}\n"),
             ("xelatex", "\\usepackage{polyglossia}\\setmainlanguage{french}\n"),
             ("lualatex", "\\usepackage{polyglossia}\\setmainlanguage{german}\n"),
             ("xelatex", "\\usepackage[ngerman]{babel}\n")]


@check("languages", timeout=120)
def languages(s):
    fixture = [t for t, f in zip(s.texts, s.files) if f.endswith("characters.pr")]
    failed = False
    for engine, preamble in LANGUAGES if fixture else []:
        for options in ("", "typewriter"):
            problems = round_trip(s, fixture, ["characters.pr"], engine, options, False,
                                  preamble)
            failed |= report(f"{engine}, {preamble.strip()}, style [{options}]: no "
                             "shorthand or punctuation spacing in the listing", problems)
    return failed


def body_fonts(s, documentclass, options, engine="pdflatex"):
    """The fonts of a page of body text, with the style loaded and without."""
    fonts = []
    for use in ("", f"\\usepackage[{options}]{{quorva}}\n"):
        name = f"body-{documentclass}-{options or 'default'}-{'style' if use else 'none'}"
        document = build(s.work, name, "Body text, \\textbf{bold} and \\texttt{typewriter}.",
                         use, engine, documentclass)
        if document.problems:
            return document.problems
        listing = subprocess.run(["pdffonts", document.pdf], capture_output=True,
                                 check=True).stdout.decode().split("\n")[2:]
        fonts.append(sorted({line.split()[0].split("+")[-1] + " " + line.split()[2]
                             for line in listing if line.strip()}))
    if fonts[0] != fonts[1]:
        return [f"body fonts without the style {fonts[0]}, with it {fonts[1]}"]
    return []


@check("fonts", timeout=60)
def fonts(s):
    failed = False
    for documentclass in ("article", "IEEEtran", "acmart"):
        for options in ("", "typewriter"):
            failed |= report(f"{documentclass}: the style [{options}] leaves the body's "
                             "fonts as they were", body_fonts(s, documentclass, options))
    return failed


# The style's keys, measured on the page.
def write_listings(s):
    """spec.tex, four numbered lines, and long.tex, whose second line is
    wider than a page, as the filter writes them."""
    for name, source in (("spec", LAST_LINE + b"\n  task x := 1;\n"),
                         ("long", b"process p;\n" + b"  task x := " + b"a + " * 40 + b"b;\n")):
        with open(os.path.join(s.work, name + ".tex"), "wb") as f:
            f.write(filtered(s.quorva, source, True))


def numbers_and_text(found):
    numbers = [w for w in found if re.fullmatch(r"\d+", w[4])]
    text = [w for w in found if not re.fullmatch(r"\d+", w[4])]
    return numbers, text


# The style's keys; the checks here set each of them.
KEYS = ("typewriter", "numbers", "leftnumbers", "tabs", "font", "numberfont", "fallbackfont",
        "keywordstyle", "firstline", "lastline", "gobble", "autogobble", "highlightlines",
        "highlightcolor", "linelabels", "numbersep", "xleftmargin", "caption", "label", "float",
        "nofloat", "breaklines", "fitminsize", "fit", "encoding")


def listed_keys(log):
    """The names of the keys that the error for an unknown key lists, in its
    order, their values left off; None if the log has no such list."""
    found = re.search(r"the keys are (.*?)\.\s*See the quorva package documentation", log)
    if not found:
        return None
    return [item.split("=")[0].strip()
            for item in re.split(r",\s*|\s+and\s+", re.sub(r"\(quorva\)\s*", " ", found[1]))]


@check("keys", timeout=60)
def keys(s):
    """Each key's effect on the page."""
    write_listings(s)
    checks = {}
    style = with_style()

    document = build(s.work, "key-none", "\\quorvainput[numbers=none]{spec}", style)
    numbers, _ = numbers_and_text(document.words())
    checks["numbers=none: no number on the page"] = document.problems or (
        [f"numbers on the page: {[w[4] for w in numbers]}"] if numbers else [])

    document = build(s.work, "key-left", "\\quorvainput[numbers=left]{spec}", style)
    numbers, text = numbers_and_text(document.words())
    checks["numbers=left: every number left of the text"] = document.problems or (
        [] if len(numbers) == 4 and max(w[2] for w in numbers) < min(w[0] for w in text)
        else [f"numbers {numbers}, text from x {min(w[0] for w in text)}"])

    document = build(s.work, "key-size",
                     "\\quorvainput{spec}\\newpage\\quorvainput[font=\\tiny]{spec}", style)
    found = document.words()
    heights = {}
    if not document.problems:
        half = len(found) // 2
        for which, part in (("normal", found[:half]), ("tiny", found[half:])):
            numbers, text = numbers_and_text(part)
            heights[which] = (max(w[3] - w[1] for w in numbers), max(w[3] - w[1] for w in text))
    checks["font=\\tiny: the numbers smaller too, and still smaller than the text"] = (
        document.problems or (
            [] if heights["tiny"][0] < heights["normal"][0]
            and heights["tiny"][0] < heights["tiny"][1]
            else [f"number and text heights {heights}"]))

    document = build(s.work, "key-unknown", "\\quorvainput[bogus=1]{spec}", style)
    listed = listed_keys(document.log)
    checks["an unknown key is an error that names it and lists every key, once"] = (
        ["no such error in the log"] if "Unknown key `bogus'" not in document.log or listed is None
        else [] if sorted(listed) == sorted(KEYS)
        else [f"the error lists {listed}; the keys are {list(KEYS)}"])

    document = build(s.work, "key-long", "\\quorvainput[typewriter]{long}", style)
    checks["a line wider than \\linewidth is named in a warning, with its excess"] = (
        document.problems or (
            [] if re.search(r"long: 1 line wider than \\linewidth;.*line 2, by [\d.]+pt",
                            document.log)
            else ["no such warning in the log"]))

    # The long line needs 3 pt: fitminsize lets fit go that far.
    document = build(s.work, "key-fit",
                     "\\noindent LEFT\\hfill RIGHT\\par"
                     "\\quorvainput[typewriter,fit,fitminsize=2.5]{long}"
                     "\\quorvainput[typewriter,fit]{spec}", style, documentclass="IEEEtran")
    found = document.words()
    edge = [w[2] for w in found if w[4] == "RIGHT"]
    past = [w for w in found if edge and w[2] > edge[0] + 0.5]
    checks["fit: a wide listing stays inside an IEEEtran column, and the log says its size"] = (
        document.problems or ([] if edge and not past and "long set at" in document.log
                              else [f"words past the column's edge {edge}: {past[:5]}"]))
    # The rounds that measure the listing at larger sizes are never on the page.
    checks["fit: the log reports no overfull line of a listing that fits"] = document.problems or (
        [] if "Overfull \\hbox" not in document.log
        else re.findall(r"Overfull \\hbox \([\d.]+pt too wide\)", document.log)[:3])
    document = build(s.work, "key-fitmin", "\\quorvainput[typewriter,fit]{long}", style,
                     documentclass="IEEEtran")
    checks["fit: no smaller than fitminsize, 6 pt, and a warning that says so"] = (
        document.problems or ([] if "long set at 6pt" in document.log and re.search(
            r"long: fit stops at fitminsize=6pt;\s*\S*\s*the listing is still wider",
            document.log) else ["no size of 6 pt and warning in the log"]))
    failed = False
    for title, problems in checks.items():
        failed |= report(title, problems)
    return failed


def tab_line(stops):
    """A line whose words stand at tab stops 0 to stops - 1: it needs that
    many stops."""
    return b"\t".join(b"t%d" % k for k in range(stops)) + b"\n"


# tabs=N sets the stops 0 to N - 1. The key is given to the package, to the
# listing or to neither (the default, 256); a line that needs one stop more
# than that sets its last word a blank after the one before, not over it,
# and the log says so.
# (package keys, listing keys, stops the line needs, whether it has them)
TABS = [("", "", 256, True), ("", "", 257, False),
        ("tabs=20", "", 20, True), ("tabs=20", "", 21, False),
        ("", "tabs=20", 20, True), ("", "tabs=20", 21, False),
        ("tabs=300", "", 270, True), ("", "tabs=300", 270, True)]
# Room for 300 stops of 4 em.
TABS_PAGE = "\\usepackage[paperwidth=400cm,paperheight=10cm,margin=1cm]{geometry}\n"


# The distance of two stops, 4 em, in the PDF's points (1/72 in): 40 pt (1/72.27 in)
# in article's 10 pt.
STOP = 40 * 72 / 72.27


def at_stops(found, stops, have):
    """The words of tab_line(stops) read back in order, each at its stop,
    one STOP right of the one before, as far as the have stops go; a word
    beyond them a blank after the word before it."""
    got = [w[4] for w in found]
    if got != [f"t{k}" for k in range(stops)]:
        return [f"the page reads {len(got)} words, {got[:3]} ... {got[-3:]}"]
    off = [(w[4], w[0]) for k, w in enumerate(found[:have])
           if abs(w[0] - found[0][0] - STOP * k) > 0.5]
    off += [(w[4], w[0]) for before, w in zip(found[have - 1:], found[have:])
            if not 1 < w[0] - before[2] < 6]
    return [f"words not at their places (x from {found[0][0]}): {off[:5]}"] if off else []


@check("tabs", timeout=60)
def tabs(s):
    failed = False
    for k, (package, listing, stops, enough) in enumerate(TABS):
        name = f"tabs-{k}"
        with open(os.path.join(s.work, name + "-0.tex"), "wb") as f:
            f.write(filtered(s.quorva, tab_line(stops), False))
        document = build(s.work, name, f"\\quorvainput[{listing}]{{{name}-0}}",
                         with_style(package, TABS_PAGE))
        have = stops if enough else stops - 1
        problems = document.problems or at_stops(document.words(), stops, have)
        warned = re.search(rf"Line 1 of {name}-0 goes past the last of its {have} tab stops",
                           document.log)
        if not problems and bool(warned) == enough:
            problems.append("the log says the line goes past the last stop" if enough else
                            "the log does not say that the line goes past the last stop")
        failed |= report(f"\\usepackage[{package}]{{quorva}}, \\quorvainput[{listing}]: a line "
                         f"on {stops} tab stops sets, "
                         + ("every word at its stop" if enough else
                            "its last word a blank after the last stop's, with a warning"),
                         problems)
    return failed


@check("latin1", timeout=60)
def latin1(s):
    """encoding=latin1 reads a Latin-1 file's letters as themselves."""
    source = "process café; /* grüße, Straße */\n".encode("latin-1")
    failed = False
    for engine in ENGINES:
        name = f"latin1-{engine}"
        with open(os.path.join(s.work, name + "-0.tex"), "wb") as f:
            f.write(filtered(s.quorva, source, False))
        document = build(s.work, name, f"\\quorvainput[encoding=latin1]{{{name}-0}}",
                         with_style(), engine)
        got = " ".join(w[4] for w in document.words())
        failed |= report(f"{engine}: encoding=latin1 reads Latin-1 letters",
                         document.problems or ([] if got == source.decode("latin-1").strip()
                                               else [f"reads back as {got!r}"]))
    return failed


# \quorvafile: the source read through quorva-tex, by TeX's piped input, in
# each shell escape mode; names taken literally, and nothing a name or the
# document's name holds run by a shell.
SHELL_MODES = {"full": "-shell-escape", "restricted": "-shell-restricted",
               "off": "-no-shell-escape"}


def companion(s):
    """quorva-tex, which the build puts beside the filter."""
    return os.path.join(os.path.dirname(os.path.abspath(s.quorva)), "quorva-tex")


def pr_source(k):
    return f"process file{k};\n  task x := {k};\nendprocess file{k};\n".encode()


def tex_env(s, listed=None):
    """The environment of a run: quorva-tex on the PATH, and, where listed is
    a folder, a texmf.cnf there (first on TEXMFCNF) that adds quorva-tex to the
    programs that restricted shell escape runs. Environment variables that a
    name of the table spells ($b) are unset: TeX's lookup would expand them."""
    env = with_program_on_path(companion(s))
    env.pop("b", None)
    if listed:
        commands = subprocess.run(["kpsewhich", "-var-value", "shell_escape_commands"],
                                  capture_output=True, text=True, check=True).stdout.strip()
        os.makedirs(listed, exist_ok=True)
        with open(os.path.join(listed, "texmf.cnf"), "w") as f:
            f.write(f"shell_escape_commands = {commands.rstrip(',')},quorva-tex\n")
        env["TEXMFCNF"] = listed + os.pathsep
    return env


class Run:
    """One run of TeX on a document: its log, the text of its pages by
    listing (FILE_MARK k before listing k), and the problems that no run may
    have: a file named pwned anywhere under the work folder, a file written
    beside the document that is not TeX's own."""

    def __init__(self, s, folder, name, body, engine, mode, env, preamble="", outdir=None,
                 args=()):
        with open(os.path.join(folder, name + ".tex"), "w", encoding="utf-8") as f:
            f.write("\\documentclass{article}\n\\usepackage{quorva}\n\\pagestyle{empty}\n"
                    f"{WIDE_PAGE}{preamble}\\begin{{document}}\n{body}\n\\end{{document}}\n")
        before = set(os.listdir(folder))
        args = [*args, f"-output-directory={outdir}"] if outdir else list(args)
        self.proc = subprocess.run([engine, "-interaction=nonstopmode", "-recorder",
                                    SHELL_MODES[mode], *args, name],
                                   cwd=folder, env=env, capture_output=True, timeout=240)
        where = os.path.join(folder, outdir) if outdir else folder
        if "-no-pdf" in args:
            # XeTeX's own run of its PDF driver goes through a shell, which
            # would read the document's name: the driver is run here without.
            subprocess.run(["xdvipdfmx", "-q", "-o", name + ".pdf", name + ".xdv"], cwd=where,
                           env=env, capture_output=True, timeout=240)
        self.lines = read_log(where, name)
        self.log = "".join(self.lines)
        self.flat = " ".join(re.sub(r"\(quorva\)", " ", self.log).split())
        self.pdf = os.path.join(where, name + ".pdf")
        self.problems = []
        pwned = [os.path.join(root, n) for root, _, names in os.walk(s.work)
                 for n in names if n == "pwned"]
        if pwned:
            self.problems.append(f"a command ran: {pwned}")
            for path in pwned:
                os.remove(path)
        tex_own = {name + e for e in (".aux", ".log", ".pdf", ".fls", ".xdv")}
        written = sorted(set(os.listdir(folder)) - before - tex_own - {outdir})
        if written:
            self.problems.append(f"files written beside the document: {written}")

    def errors(self):
        return re.findall(r"^! (.*)$", self.log, re.M)

    def listings(self, numbered=True):
        """The lines of each listing's text on the page, numbers taken off."""
        return marked_listings(self.pdf, numbered)


# Names, as \quorvafile is given them and as the file is called, that must be
# set; among them names that a shell would take for commands. The blank
# before each: \quorvafile takes its argument with # $ & ^ _ ~ as characters.
SET_NAMES = [("spec.pr", "spec.pr"), ("a b.pr", "a b.pr"), ("it's.pr", "it's.pr"),
             ("a$b.pr", "a$b.pr"), ("a;b&c.pr", "a;b&c.pr"), ("50\\%.pr", "50%.pr"),
             ("a\\#b.pr", "a#b.pr"), ("c#d.pr", "c#d.pr"), ("a\\string~b.pr", "a~b.pr"),
             ("c~d.pr", "c~d.pr"), ("a_b^c.pr", "a_b^c.pr"), ("Grüße.pr", "Grüße.pr"),
             ("sub/dir/x.pr", "sub/dir/x.pr"), ("$(touch pwned)x.pr", "$(touch pwned)x.pr"),
             ("`touch pwned`x.pr", "`touch pwned`x.pr"),
             ("'; touch pwned; '.pr", "'; touch pwned; '.pr"),
             ("./|touch pwned", "|touch pwned"), ("x\\{y\\}.pr", "x{y}.pr")]
# Names that are refused, each with the words of its error; the file is there.
REFUSED_NAMES = [('"; touch pwned; ".pr', "a file whose name holds a double quote"),
                 ('a"b.pr', "a file whose name holds a double quote"),
                 ("|touch pwned", "starts with | is a command"),
                 ("missing.pr", "No file `missing.pr' (TeX looked for it where it finds "
                                "\\input files)")]
# A few of them for the engines and modes that do not take the whole table.
SOME_NAMES = [0, 1, 3, 11, 13, 14]


def write_sources(folder, names):
    """Each file of names (a list of (written, on disk)) with its own text."""
    for k, (_, disk) in enumerate(names):
        path = os.path.join(folder, disk)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(pr_source(k))


def names_set(s, engine, mode, names, env, tag, preamble="", outdir=None):
    """One document of every name: each listing's text on the page is its
    source's, with no error, no command run and no file written."""
    folder = os.path.join(s.work, f"names-{tag}")
    os.makedirs(folder, exist_ok=True)
    copy_style(s.style, folder)
    write_sources(folder, names)
    if outdir:
        os.makedirs(os.path.join(folder, outdir), exist_ok=True)
    body = "\n".join(f"\\noindent {FILE_MARK}{k}\\par\n\\quorvafile{{{written}}}"
                     for k, (written, _) in enumerate(names))
    run = Run(s, folder, "doc", body, engine, mode, env, preamble, outdir)
    problems = run.problems + run.errors()[:5]
    got = run.listings()
    for k, (written, _) in enumerate(names):
        expected = source_lines(pr_source(k))
        if got.get(k) != expected:
            problems.append(f"\\quorvafile{{{written}}}: the page reads {got.get(k)}, "
                            f"expected {expected}")
    return problems


def names_refused(s, engine, mode, env, tag):
    """Each refused name in a document of its own: its error, nothing set,
    nothing run, nothing written."""
    folder = os.path.join(s.work, f"refused-{tag}")
    os.makedirs(folder, exist_ok=True)
    copy_style(s.style, folder)
    write_sources(folder, [(n, n) for n, _ in REFUSED_NAMES if not n.startswith("missing")])
    problems = []
    for k, (written, words) in enumerate(REFUSED_NAMES):
        run = Run(s, folder, f"doc{k}", f"\\quorvafile{{{written}}}", engine, mode, env)
        problems += run.problems
        if words not in run.flat:
            problems.append(f"\\quorvafile{{{written}}}: no error saying {words!r}; "
                            f"the errors: {run.errors()[:3]}")
        if "process" in " ".join(sum(run.listings().values(), [])):
            problems.append(f"\\quorvafile{{{written}}}: a listing is set")
    return problems


@check("quorvafile_names.pdflatex", timeout=120, engine="pdflatex", table=None)
@check("quorvafile_names.lualatex", timeout=120, engine="lualatex", table=SOME_NAMES)
@check("quorvafile_names.xelatex", timeout=120, engine="xelatex", table=SOME_NAMES)
def quorvafile_names(s, engine, table):
    """Full shell escape: the names set or refused, and a hostile \\jobname."""
    if not os.path.exists(companion(s)):
        return report("\\quorvafile", [f"{companion(s)} is not built"])
    names = SET_NAMES if table is None else [SET_NAMES[k] for k in table]
    env = tex_env(s)
    failed = report(f"{engine}, full shell escape: {len(names)} names set literally, "
                    "none run", names_set(s, engine, "full", names, env, engine))
    failed |= report(f"{engine}, full shell escape: names refused with a clear error",
                     names_refused(s, engine, "full", env, engine))
    folder = os.path.join(s.work, f"job-{engine}")
    os.mkdir(folder)
    copy_style(s.style, folder)
    write_sources(folder, [("spec.pr", "spec.pr")])
    job = "d$(touch pwned)"
    run = Run(s, folder, job, f"\\noindent {FILE_MARK}0\\par\n\\quorvafile{{spec.pr}}", engine,
              "full", env, args=["-no-pdf"] if engine == "xelatex" else [])
    problems = run.problems + run.errors()[:3]
    if run.listings().get(0) != source_lines(pr_source(0)):
        problems.append(f"the page reads {run.listings()}")
    failed |= report(f"{engine}, full shell escape: a document named {job}.tex runs nothing",
                     problems)
    return failed


@check("quorvafile_restricted", timeout=180)
def quorvafile_restricted(s):
    """Restricted shell escape, with quorva-tex listed in a local texmf.cnf
    (TEXMFCNF) in each engine; and not listed: FILE.tex, the log saying why
    (a warning only where it is older than its source), or the error when
    it is missing."""
    if not os.path.exists(companion(s)):
        return report("\\quorvafile", [f"{companion(s)} is not built"])
    failed = False
    listed = tex_env(s, os.path.join(s.work, "cnf"))
    for engine in ENGINES:
        failed |= report(f"{engine}, restricted shell escape, quorva-tex listed: names set, "
                         "none run", names_set(s, engine, "restricted",
                                               [SET_NAMES[k] for k in SOME_NAMES], listed,
                                               f"restricted-{engine}"))
    env = tex_env(s)
    for engine in ENGINES:
        folder = os.path.join(s.work, f"unlisted-{engine}")
        os.mkdir(folder)
        copy_style(s.style, folder)
        write_sources(folder, [("a b.pr", "a b.pr")])
        said = ("Restricted shell escape does not run quorva-tex: it is not in "
                "shell_escape_commands (the manual says how to list it); taking a b.tex "
                "instead")
        run = Run(s, folder, "missing", "\\quorvafile{a b.pr}", engine, "restricted", env)
        problems = list(run.problems)
        if "No file a b.tex." not in run.lines or "Cannot set a b.pr: there is no a b.tex, " \
                "and quorva-tex was not run (shell escape restricted)" not in run.flat:
            problems.append(f"without a b.tex: no error and No file line; {run.errors()[:2]}")
        # What the filter wrote of another text: the page tells which was read.
        with open(os.path.join(folder, "a b.tex"), "wb") as f:
            f.write(filtered(s.quorva, pr_source(7), True))
        run = Run(s, folder, "taken", f"\\noindent {FILE_MARK}0\\par\\quorvafile{{a b.pr}}",
                  engine, "restricted", env)
        problems += run.problems + run.errors()[:3]
        if run.listings().get(0) != source_lines(pr_source(7)):
            problems.append(f"with a b.tex: the page reads {run.listings()}")
        # A current a b.tex, as latexmk with the rc leaves it: the log says
        # why it is taken, and no warning is given.
        if f"Package quorva Info: {said}" not in run.flat:
            problems.append("with a b.tex: the log does not say why it is taken")
        if "Package quorva Warning" in run.flat:
            problems.append("with a current a b.tex: a warning")
        failed |= report(f"{engine}, restricted shell escape, quorva-tex not listed: a "
                         "current FILE.tex taken, saying so in the log only, or the error",
                         problems)
    return failed


@check("quorvafile", timeout=120)
def quorva_file(s):
    """Without shell escape FILE.tex is taken, with a warning where the source
    is newer; missing, an error that names the remedies and LaTeX's No file
    line. A missing source, a failed run, a \\quorvacommand with blanks and a
    quote, and -output-directory."""
    if not os.path.exists(companion(s)):
        return report("\\quorvafile", [f"{companion(s)} is not built"])
    env = tex_env(s)
    failed = False
    folder = os.path.join(s.work, "off")
    os.mkdir(folder)
    copy_style(s.style, folder)
    write_sources(folder, [("sub/a b.pr", "sub/a b.pr")])
    body = f"\\noindent {FILE_MARK}0\\par\\quorvafile{{sub/a b.pr}}"
    run = Run(s, folder, "doc", body, "pdflatex", "off", env)
    problems = run.problems
    for words in ("Cannot set sub/a b.pr: there is no sub/a b.tex",
                  "Run LaTeX with -shell-escape, list quorva-tex in shell_escape_commands, "
                  "or first run in a shell (latexmk with the latexmkrc of quorva does): "
                  "quorva-tex 'sub/a b.pr' 'sub/a b.tex' (the line above, as it stands)"):
        if words not in run.flat:
            problems.append(f"no error saying {words!r}: {run.errors()[:2]}")
    if "No file sub/a b.tex." not in run.lines:
        problems.append("no `No file sub/a b.tex.' line in the log")
    time.sleep(1.1)  # file times in whole seconds
    subprocess.run([companion(s), "sub/a b.pr", "sub/a b.tex"], cwd=folder, check=True)
    run = Run(s, folder, "doc", body, "pdflatex", "off", env)
    problems += run.problems + run.errors()[:3]
    if run.listings().get(0) != source_lines(pr_source(0)) or "is newer than" in run.flat:
        problems.append(f"with sub/a b.tex: the page reads {run.listings()}")
    time.sleep(1.1)
    with open(os.path.join(folder, "sub", "a b.pr"), "ab") as f:
        f.write(b"\n")
    run = Run(s, folder, "doc", body, "pdflatex", "off", env)
    if "sub/a b.pr is newer than sub/a b.tex; make it again, in a shell with: quorva-tex " \
            "'sub/a b.pr' 'sub/a b.tex' (the line above, as it stands)" not in run.flat:
        problems.append("a newer source: no warning")
    failed |= report("pdflatex, no shell escape: FILE.tex taken, newer or missing said",
                     problems)

    folder = os.path.join(s.work, "full")
    os.mkdir(folder)
    copy_style(s.style, folder)
    write_sources(folder, [("spec.pr", "spec.pr")])
    body = f"\\noindent {FILE_MARK}0\\par\\quorvafile{{spec.pr}}"
    problems = []
    for mode in ("full", "off"):
        run = Run(s, folder, "missing", "\\quorvafile{nothere.pr}", "pdflatex", mode, env)
        if "No file `nothere.pr' (TeX looked for it where it finds \\input files)" \
                not in run.flat:
            problems.append(f"{mode}: a missing source is {run.errors()[:2]}")
    failed |= report("a missing source is an error that says so", problems)

    # TeX and the shell, without quorva-tex.
    nowhere = dict(env, PATH=os.pathsep.join(os.path.dirname(shutil.which(program))
                                             for program in ("pdflatex", "sh")))
    run = Run(s, folder, "doc", body, "pdflatex", "full", nowhere)
    words = ("quorva-tex wrote nothing for spec.pr (full shell escape, command quorva-tex); "
             "to see why, run in a shell: quorva-tex spec.pr (the line above, as it stands)")
    failed |= report("full shell escape, quorva-tex not on the PATH: an error that names it",
                     run.problems + ([] if words in run.flat else [f"{run.errors()[:2]}"]))

    tools = os.path.join(folder, "it's my tools")
    os.mkdir(tools)
    os.symlink(companion(s), os.path.join(tools, "quorva-tex"))
    command = f"\\renewcommand\\quorvacommand{{{os.path.join(tools, 'quorva-tex')}}}\n"
    run = Run(s, folder, "doc", body, "pdflatex", "full", nowhere, command)
    problems = run.problems + run.errors()[:3]
    if run.listings().get(0) != source_lines(pr_source(0)):
        problems.append(f"the page reads {run.listings()}")
    failed |= report("\\quorvacommand, a path with a blank and a quote", problems)

    for engine in ENGINES:
        failed |= report(f"{engine}, -output-directory: the listing set, nothing written "
                         "beside the document",
                         names_set(s, engine, "full", [SET_NAMES[k] for k in (0, 1, 12)], env,
                                   f"outdir-{engine}", outdir="out"))
    return failed


# Names whose command a message prints for the user to run: pasted into a
# shell, the line runs quorva-tex on exactly that name and nothing else.
# (A command longer than the log's lines, 79 characters, is broken by TeX.)
PASTED_NAMES = ["q$(touch pwned).pr", "it's.pr", "a b.pr", "`touch pwned`x.pr",
                "x';p;'.pr", "Grüße.pr", "plain-name_1.pr"]


def printed_commands(lines):
    """The commands that the log's messages print, each the line before
    "(the line above, as it stands)", its "(quorva)" taken off."""
    found = []
    for k, line in enumerate(lines):
        if "(the line above, as it stands)" in line:
            before = [x for x in lines[:k] if x.strip()][-1]
            found.append(re.sub(r"^\(quorva\)\s*", "", before).rstrip("\n"))
    return found


@check("pasted_commands", timeout=120)
def pasted_commands(s):
    """Without shell escape, each missing listing's error prints the command
    that makes it, quoted for a shell: run by sh as it stands, it makes that
    listing, runs nothing else, and shlex reads it back as the three words;
    in each engine."""
    failed = False
    for engine in ENGINES:
        folder = os.path.join(s.work, f"pasted-{engine}")
        os.mkdir(folder)
        copy_style(s.style, folder)
        names = [(n, n) for n in PASTED_NAMES]
        write_sources(folder, names)
        body = "\n".join(f"\\quorvafile{{{n}}}" for n in PASTED_NAMES)
        run = Run(s, folder, "doc", body, engine, "off", tex_env(s))
        problems = list(run.problems)
        commands = printed_commands(run.lines)
        if len(commands) != len(PASTED_NAMES):
            problems.append(f"{len(commands)} commands printed, expected {len(PASTED_NAMES)}: "
                            f"{commands}")
        for name, command in zip(PASTED_NAMES, commands):
            base = name[:-len(".pr")]
            try:
                read_back = shlex.split(command)
            except ValueError as error:
                read_back = str(error)
            if read_back != ["quorva-tex", name, base + ".tex"]:
                problems.append(f"{name}: the command {command!r} reads as {read_back}")
                continue
            subprocess.run(["sh", "-c", command], cwd=folder, env=tex_env(s), check=False,
                           capture_output=True)
            made = os.path.join(folder, base + ".tex")
            if not os.path.exists(made):
                problems.append(f"{name}: {command!r} made no {base}.tex")
            else:
                os.remove(made)
        pwned = [n for n in os.listdir(folder) if "pwned" in n and not n.endswith(".pr")]
        if pwned:
            problems.append(f"a pasted command ran another: {pwned}")
        failed |= report(f"{engine}: the commands that the messages print run as they "
                         "stand, and only them", problems)
    return failed


def latexmk_follows(s, folder_name, command, source, options, env):
    """latexmk with the rc file on a document of command, run twice with
    source rewritten in between: the problems if the page does not show the
    source's word each time. Returns (problems, the folder)."""
    folder = os.path.join(s.work, folder_name)
    os.mkdir(folder)
    copy_style(s.style, folder)
    with open(os.path.join(folder, "doc.tex"), "w") as f:
        f.write("\\documentclass{article}\n\\usepackage{quorva}\n\\begin{document}\n"
                f"{command}\n\\end{{document}}\n")
    problems = []
    for word in (b"first", b"second"):
        with open(os.path.join(folder, source), "wb") as f:
            f.write(b"process " + word + b";\n")
        proc = subprocess.run(["latexmk", "-pdf", *options, "-r",
                               s.rc, "doc.tex"], cwd=folder,
                              env=env, capture_output=True)
        text = subprocess.run(["pdftotext", "-raw", "doc.pdf", "-"], cwd=folder,
                              capture_output=True).stdout
        if proc.returncode != 0 or word not in text:
            problems.append(f"latexmk status {proc.returncode}, the page has {text[:60]!r}, "
                            f"expected {word!r}")
        time.sleep(1.1)  # file times in whole seconds
    return problems, folder


def latexmk_quorvafile(s, shell):
    """latexmk with the rc file and \\quorvafile{spec.pr}: the page follows a
    change of the source, with shell escape (the recorder lists the source)
    and without it (the rc file makes spec.tex)."""
    engine = "pdflatex -shell-escape %O %S" if shell == "full" else "pdflatex %O %S"
    problems, folder = latexmk_follows(s, "mkfile-" + shell, "\\quorvafile{spec.pr}", "spec.pr",
                                       [f"-pdflatex={engine}"], tex_env(s))
    made = os.path.exists(os.path.join(folder, "spec.tex"))
    if made != (shell == "off"):
        problems.append(f"spec.tex {'made' if made else 'not made'}")
    # TeX Live's default restricted shell escape, the listing made by the rc:
    # nothing to warn about.
    warnings = [line for line in read_log(folder, "doc") if "quorva Warning" in line]
    if warnings:
        problems.append(f"the last run warns: {warnings[:2]}")
    return problems


def latexmk_rule(s, extension):
    """latexmk with the style's rc file makes spec.tex from spec.EXTENSION,
    and again when that source changes."""
    return latexmk_follows(s, "mk-" + extension, "\\quorvainput{spec}", "spec." + extension,
                           [], with_program_on_path(s.quorva))[0]


@check("latexmk", timeout=120)
def latexmk(s):
    failed = False
    for extension in ("pr", "sdl"):
        failed |= report(f"latexmk with latex/latexmk/latexmkrc makes the listing from .{extension}, "
                         "and again after a change", latexmk_rule(s, extension))
    for shell in ("full", "off"):
        failed |= report(f"latexmk, \\quorvafile, {shell} shell escape: the page follows a "
                         "change of the source", latexmk_quorvafile(s, shell))
    return failed


# A source with letters beyond ASCII, named so too.
BEYOND_ASCII = "process café;\n  task größe := 'été';\nendprocess café;\n"


@check("declarations", timeout=120)
def declarations(s):
    """The style under expl3's check-declarations, every kind of listing in
    one document, with full shell escape and without, in each engine: no
    error (a variable used before it is declared is one); and under shell
    escape \\quorvafile of a source named and written beyond ASCII copies as
    its text (the name's hex form once overwrote the copy's)."""
    if not os.path.exists(companion(s)):
        return report("\\quorvafile", [f"{companion(s)} is not built"])
    failed = False
    for engine in ENGINES:
        for mode in ("full", "off"):
            folder = os.path.join(s.work, f"declared-{engine}-{mode}")
            os.mkdir(folder)
            copy_style(s.style, folder)
            with open(os.path.join(folder, "café.pr"), "w", encoding="utf-8") as f:
                f.write(BEYOND_ASCII)
            with open(os.path.join(folder, "café.tex"), "wb") as f:
                f.write(filtered(s.quorva, BEYOND_ASCII.encode(), True))
            with open(os.path.join(folder, "doc.tex"), "w", encoding="utf-8") as f:
                f.write("\\PassOptionsToPackage{enable-debug}{expl3}\n\\RequirePackage{expl3}\n"
                        "\\ExplSyntaxOn\\debug_on:n{check-declarations}\\ExplSyntaxOff\n"
                        "\\documentclass{article}\n\\usepackage{quorva}\n\\begin{document}\n"
                        "\\quorvafile[caption={A},highlightlines={2},linelabels={a=2},"
                        "breaklines,fit]{café.pr}\n"
                        "\\quorvafile[autogobble,typewriter]{café.pr}\n"
                        "See \\quorvainline{nextstate idle;}.\n"
                        "\\begin{quorva}[numbers=left]\n{\\bf state} x;\\`\\footnotesize1\\\\\n"
                        "\\end{quorva}\n\\end{document}\n")
            proc = subprocess.run([engine, "-interaction=nonstopmode", SHELL_MODES[mode], "doc"],
                                  cwd=folder, env=tex_env(s), capture_output=True, timeout=120)
            log = "".join(read_log(folder, "doc"))
            problems = re.findall(r"^! (.*)$", log, re.M)[:5]
            if not problems:
                text = raw_text(os.path.join(folder, "doc.pdf"))
                for words in ("process café;", "task größe := 'été';"):
                    if words not in text:
                        problems.append(f"the page does not copy as {words!r}: "
                                        f"{text[:120]!r}")
            failed |= report(f"{engine}, shell escape {mode}: no undeclared variable, the "
                             "text beyond ASCII copied", problems)
    return failed


# What a document can make latexmk with the rc file do: (the document's
# body, the files beside it and elsewhere, the file that must stay as it was,
# the rc's words on latexmk's output). TeX itself writes none of these names
# (openout_any = p), so the rc makes none of them, removes none, and says why.
OLD_LISTING = b"% a listing made earlier\n"
RC_CASES = [
    ("\\typeout{No file {work}/victim/protocol.tex.}",
     {"victim/protocol.pr": b"process p;\n", "victim/protocol.tex": OLD_LISTING},
     "victim/protocol.tex",
     "quorva (latexmkrc): not making '{work}/victim/protocol.tex' from "
     "'{work}/victim/protocol.pr': an absolute name, which TeX does not write "
     "(openout_any = p)"),
    ("\\typeout{No file ../victim/notes.tex.}",
     {"victim/notes.pr": b"process p;\n", "victim/notes.tex": OLD_LISTING},
     "victim/notes.tex",
     "quorva (latexmkrc): not making '../victim/notes.tex' from '../victim/notes.pr': "
     "a '..' component, which TeX does not write (openout_any = p)"),
    ("\\quorvainput{../common/spec}",
     {"common/spec.pr": b"process p;\n", "common/spec.tex": OLD_LISTING},
     "common/spec.tex",
     "quorva (latexmkrc): not making '../common/spec.tex' from '../common/spec.pr': "
     "a '..' component, which TeX does not write (openout_any = p)"),
    ("\\typeout{No file .hidden.tex.}",
     {"doc/.hidden.pr": b"process p;\n"}, None,
     "quorva (latexmkrc): not making '.hidden.tex' from '.hidden.pr': a hidden file, "
     "which TeX does not write"),
]


@check("latexmk_refusals", timeout=180)
def latexmk_refusals(s):
    """latexmk with the rc file, a document that names listings TeX could
    not write, each source newer than its listing, in each engine: the rc
    runs nothing for them, leaves every file as it was, and says why."""
    failed = False
    for engine, option in (("pdflatex", "-pdf"), ("lualatex", "-pdflua"),
                           ("xelatex", "-pdfxe")):
        for k, (body, files, kept, words) in enumerate(RC_CASES):
            work = os.path.join(s.work, f"rc-{engine}-{k}")
            folder = os.path.join(work, "doc")
            os.makedirs(folder)
            copy_style(s.style, folder)
            for path, data in files.items():
                os.makedirs(os.path.dirname(os.path.join(work, path)), exist_ok=True)
                with open(os.path.join(work, path), "wb") as f:
                    f.write(data)
            source = [p for p in files if p.endswith(".pr")][0]
            later = time.time() + 5  # the source newer than its listing
            os.utime(os.path.join(work, source), (later, later))
            with open(os.path.join(folder, "doc.tex"), "w") as f:
                f.write("\\documentclass{article}\n\\usepackage{quorva}\n"
                        f"\\begin{{document}}\nx{body.replace('{work}', work)}\n"
                        "\\end{document}\n")
            before = {os.path.relpath(os.path.join(r, n), work)
                      for r, _, names in os.walk(work) for n in names}
            proc = subprocess.run(["latexmk", option, "-interaction=nonstopmode", "-r",
                                   s.rc, "doc.tex"],
                                  cwd=folder, env=tex_env(s), capture_output=True, timeout=120)
            output = " ".join((proc.stdout + proc.stderr).decode(errors="replace").split())
            problems = []
            if words.replace("{work}", work) not in output:
                problems.append(f"latexmk's output does not say "
                                f"{words.replace('{work}', work)!r}")
            if kept is not None:
                path = os.path.join(work, kept)
                if not os.path.exists(path):
                    problems.append(f"{kept} was removed")
                else:
                    with open(path, "rb") as f:
                        if f.read() != OLD_LISTING:
                            problems.append(f"{kept} was changed")
            made = sorted(os.path.relpath(os.path.join(r, n), work)
                          for r, _, names in os.walk(work) for n in names
                          if n.endswith(".tex")
                          and os.path.relpath(os.path.join(r, n), work) not in before)
            if made:
                problems.append(f"made: {made}")
            failed |= report(f"{engine}, latexmk with the rc: {body.split('{')[0]}"
                             f"{{{body.split('{', 1)[1]} makes nothing, keeps {kept}, and "
                             "says why", problems)
    return failed


# Files that a document reads through the companion where TeX itself may not
# read them, with the settings under which TeX may not: (the name, the
# environment's settings, what the companion must say).
SECRET = b"the secret is swordfish\n"
COMPANION_READS = [
    ("{work}/secret.pr", {"openin_any": "p"},
     "an absolute name, which TeX may not read (openin_any = p)"),
    ("../secret.pr", {"openin_any": "p"},
     "a '..' component, which TeX may not read (openin_any = p)"),
    (".secret.pr", {"openin_any": "r"}, "a dot file, which TeX may not read (openin_any = r)"),
    ("/proc/self/environ", {"QUORVA_SECRET": "swordfish"},
     "not a regular file (a view of the system, on proc)"),
]


@check("companion_reads", timeout=180)
def companion_reads(s):
    """A document that runs quorva-tex itself, through \\input|"..." under
    restricted shell escape with quorva-tex listed, on files TeX may not
    read under the run's settings (and the environment, which no setting
    lets TeX read): TeX's \\IfFileExists says no, the page holds no word of
    the file, and the companion's refusal is on TeX's terminal (the
    command's standard error); in each engine."""
    failed = False
    for engine in ENGINES:
        for k, (name, settings, words) in enumerate(COMPANION_READS):
            work = os.path.join(s.work, f"reads-{engine}-{k}")
            folder = os.path.join(work, "doc")
            os.makedirs(folder)
            copy_style(s.style, folder)
            for path in ("secret.pr", "doc/.secret.pr"):
                with open(os.path.join(work, path), "wb") as f:
                    f.write(SECRET)
            env = tex_env(s, os.path.join(work, "cnf"))
            env.update(settings)
            hexname = name.replace("{work}", work).encode().hex()
            body = (f"\\IfFileExists{{{name.replace('{work}', work)}}}{{TeX reads it}}{{}}"
                    f"\\par\\begin{{tabbing}}\\csname @@input\\endcsname"
                    f"|\"quorva-tex --hex {hexname}\" \\end{{tabbing}}")
            run = Run(s, folder, "doc", body, engine, "restricted", env)
            text = raw_text(run.pdf) if os.path.exists(run.pdf) else ""
            problems = list(run.problems)
            if "swordfish" in text or "secret" in text:
                problems.append(f"the page shows the file: {text[:80]!r}")
            if "TeX reads it" in text and not name.startswith("/proc"):
                problems.append("TeX's own \\IfFileExists finds it: the settings do not "
                                "hold")
            said = " ".join((run.proc.stdout + run.proc.stderr).decode(errors="replace").split())
            if words not in said:
                problems.append(f"no refusal {words!r} on TeX's terminal")
            failed |= report(f"{engine}: \\input|\"quorva-tex {name}\" under "
                             f"{settings}: nothing read, the refusal logged", problems)
    return failed


# The classes of the field: each compiles listings without an error.
CLASSES = [("article", "", "pdflatex"), ("report", "", "pdflatex"),
           ("IEEEtran", "", "pdflatex"), ("acmart", "sigconf", "pdflatex"),
           ("acmart", "sigconf,nonacm", "pdflatex"),
           ("llncs", "", "pdflatex"), ("elsarticle", "", "pdflatex"),
           ("beamer", "", "pdflatex"), ("IEEEtran", "", "lualatex"),
           ("beamer", "", "lualatex")]


@check("classes", timeout=60)
def classes(s):
    """Listings, with a caption, in each class of the field, after the list
    of listings: the caption in the class's own words around "Listing 1",
    the list's title, and the listing's text on the page."""
    write_listings(s)
    failed = False
    for documentclass, options, engine in CLASSES:
        if documentclass == "beamer":
            body = ("\\begin{frame}\n\\quorvainput[font=\\tiny,caption={Spec here}]{spec}\n"
                    "\\end{frame}\n"
                    "\\begin{frame}[fragile]\n\\quorvainput[typewriter,fit]{long}\n\\end{frame}")
        else:
            # The list of listings first, where a class's own \\@starttoc
            # (acmart's takes a title too) must not take the listing for one.
            body = ("\\quorvalistoflistings\n\\quorvainput[caption={Spec here}]{spec}"
                    "\\quorvainput[typewriter,fit,caption={Long},float]{long}")
        name = f"class-{documentclass}-{engine}"
        document = build(s.work, name, body, "\\usepackage{quorva}\n", engine, documentclass,
                         options)
        problems = document.problems
        if not problems:
            words = document.words()
            text = raw_text(document.pdf)
            if not any(w[4] == "endprocess" for w in words):
                problems.append("no listing on the page")
            # Beamer's captions have no number.
            number = "" if documentclass == "beamer" else "1"
            if not re.search(rf"(?i)listing\s*{number}\W*\s*spec here", text):
                problems.append(f"no caption 'Listing {number} ... Spec here' on the page")
            if documentclass != "beamer" and not re.search(r"(?i)list\s*of\s*listings", text):
                problems.append("no title 'List of Listings' on the page")
        failed |= report(f"{documentclass}{f'[{options}]' if options else ''}, {engine}: "
                         "listings with captions compile", problems)
    return failed


# Frames and backgrounds: a listing of 90 numbered lines in a breakable
# tcolorbox and in mdframed, set low on its first page, so that it runs over
# a whole page onto a third. The rules are 3 pt wide, grey 0.5, and the
# background grey 0.9: at 72 dpi a rule is at least two whole pixels of its
# grey, and neither grey is the text's black nor the page's white.
FRAMED = (b"process framed;\n"
          + b"".join(b"%stask x%d := x%d + 1;  /* in the frame */\n"
                     % (b" " * (4 + 4 * (k % 3)), k, k) for k in range(2, 90))
          + b"endprocess framed;\n")
FRAME_GREY, BACK_GREY = 127, 230
FRAME_COLOURS = ("\\usepackage{xcolor}\n\\definecolor{frame}{gray}{0.5}\n"
                 "\\definecolor{back}{gray}{0.9}\n")
# (name, the style file TeX must find, preamble, begin, end)
FRAMES = [("tcolorbox", "tcolorbox.sty", "\\usepackage[breakable]{tcolorbox}\n",
           "\\begin{tcolorbox}[breakable,colframe=frame,colback=back,boxrule=3pt]",
           "\\end{tcolorbox}"),
          ("mdframed", "mdframed.sty", "\\usepackage{mdframed}\n",
           "\\begin{mdframed}[linecolor=frame,backgroundcolor=back,linewidth=3pt]",
           "\\end{mdframed}")]
# Numbers on the right, at the box's \linewidth, and on the left, which
# need the text moved into the box by xleftmargin to stay inside the frame.
FRAMED_KEYS = ["", "numbers=left,xleftmargin=2.5em"]


def page_words(pdf):
    """words(), page by page."""
    xml = subprocess.run(["pdftotext", "-bbox", pdf, "-"], capture_output=True,
                         check=True).stdout.decode()
    return [[(float(x0), float(y0), float(x1), float(y1), w) for x0, y0, x1, y1, w in
             re.findall(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" '
                        r'yMax="([\d.]+)">([^<]*)</word>', page)]
            for page in xml.split("<page ")[1:]]


def grey_pages(pdf, work, name):
    """Each page as pdftoppm renders it in grey at 72 dpi, a pixel a point:
    (width, pixels), row after row, 0 black and 255 white."""
    base = os.path.join(work, name + "-grey")
    subprocess.run(["pdftoppm", "-r", "72", "-gray", pdf, base], check=True)
    pages = []
    for file in sorted(n for n in os.listdir(work) if n.startswith(name + "-grey-")):
        with open(os.path.join(work, file), "rb") as f:
            fields = f.read().split(maxsplit=4)
        os.remove(os.path.join(work, file))
        pages.append((int(fields[1]), fields[4]))
    return pages


def grey_column(page, x, top, bottom):
    """The pixels of column x of a page from grey_pages, rows top to bottom."""
    width, pixels = page
    return pixels[top * width + x:bottom * width + x:width]


def grey_row(page, y, left, right):
    """The pixels of row y of a page from grey_pages, columns left to right."""
    width, pixels = page
    return pixels[y * width + left:y * width + right + 1]


def share(pixels, grey):
    """The share of pixels (bytes) within 12 of grey."""
    near = range(max(grey - 12, 0), min(grey + 13, 256))
    return sum(pixels.count(g) for g in near) / len(pixels)


def framed_problems(document, work, name, left):
    """The listing's text read back is FRAMED, every line once, numbered 1
    to 90 in order, over two pages or more; on each of them the frame's
    rules stand left and right of every line, over all its lines' height,
    with the background between rule and text; the frame's top is above the
    first line, its foot below the last; the numbers stand flush, right
    inside the right rule or left of the text."""
    problems = []
    texts = raw_text(document.pdf).split("\f")
    lines, numbers, on = [], [], []
    for k, text in enumerate(texts):
        got = page_lines(text, True, left)
        lines += got
        numbers += [int(m) for m in re.findall(r"^(\d+) " if left else r" (\d+)$",
                                               text, re.M)]
        if got:
            on.append(k)
    expected = source_lines(FRAMED)
    if lines != expected:
        problems.append(first_difference(lines, expected))
    if numbers != list(range(1, len(expected) + 1)):
        problems.append(f"the numbers read {numbers[:5]} ... {numbers[-5:]}, "
                        f"{len(numbers)} of them")
    if len(on) < 2:
        problems.append(f"the listing is on page {on} only: it does not break")
    found = page_words(document.pdf)
    pages = grey_pages(document.pdf, work, name)
    edges, flush = [], []
    for k in on:
        page, here = pages[k], found[k]
        width, height = page[0], len(page[1]) // page[0]
        x0, x1 = min(w[0] for w in here), max(w[2] for w in here)
        top, bottom = int(min(w[1] for w in here)), int(max(w[3] for w in here)) + 1
        rules = [x for x in range(width)
                 if share(grey_column(page, x, top, bottom), FRAME_GREY) > 0.9]
        before, after = [x for x in rules if x < x0], [x for x in rules if x > x1]
        if not before or not after:
            problems.append(f"page {k + 1}: no rule of the frame's grey over the lines' height "
                            f"(y {top} to {bottom}) " + ("left of the text, which starts at "
                                                         f"x {x0:.1f}" if not before else
                                                         f"right of the text, which ends at "
                                                         f"x {x1:.1f}") + f"; rules at {rules}")
            continue
        edges.append((before[0], after[-1]))
        inside = (before[-1] + int(x0)) // 2
        if share(grey_column(page, inside, top, bottom), BACK_GREY) < 0.9:
            problems.append(f"page {k + 1}: no background between the rule and the text "
                            f"(at x {inside})")
        ends = []
        if k == on[0]:
            ends.append(("top rule above the first line", range(top)))
        if k == on[-1]:
            ends.append(("foot rule below the last line", range(bottom, height)))
        for what, ys in ends:
            if not any(share(grey_row(page, y, before[0], after[-1]), FRAME_GREY) > 0.9
                       for y in ys):
                problems.append(f"page {k + 1}: no {what}")
        figures = [w for w in here if re.fullmatch(r"\d+", w[4])]
        text = [w for w in here if not re.fullmatch(r"\d+", w[4])]
        flush += [w[2] for w in figures]
        if left and figures and max(w[2] for w in figures) >= min(w[0] for w in text):
            problems.append(f"page {k + 1}: a number reaches into the text")
        if not left and figures and after[0] - max(w[2] for w in figures) > 20:
            problems.append(f"page {k + 1}: the numbers end at x "
                            f"{max(w[2] for w in figures):.1f}, far from the right rule at "
                            f"{after[0]}: \\linewidth is not the box's")
    if len({a for a, _ in edges}) > 1 or len({b for _, b in edges}) > 1:
        problems.append(f"the rules stand at different places on the pages: {edges}")
    if flush and max(flush) - min(flush) > 0.5:
        problems.append(f"the numbers' right edges range from x {min(flush):.1f} to "
                        f"{max(flush):.1f}")
    return problems


@check("frames", timeout=120)
def frames(s):
    """A long listing in a breakable tcolorbox and in mdframed, in pdfLaTeX
    and LuaLaTeX, numbers right and left."""
    missing = [sty for _, sty, _, _, _ in FRAMES
               if subprocess.run(["kpsewhich", sty], capture_output=True).returncode != 0]
    if missing:
        return report("frames: a listing in tcolorbox and in mdframed",
                      [f"TeX finds no {name} (Debian: texlive-latex-extra)" for name in missing])
    with open(os.path.join(s.work, "framed-0.tex"), "wb") as f:
        f.write(filtered(s.quorva, FRAMED, True))
    failed = False
    for engine in ("pdflatex", "lualatex"):
        for frame, _, preamble, begin, end in FRAMES:
            for keys in FRAMED_KEYS:
                name = f"framed-{engine}-{frame}-{'left' if keys else 'right'}"
                document = build(s.work, name, f"\\vspace*{{20\\baselineskip}}\n{begin}\n"
                                 f"\\quorvainput[{keys}]{{framed-0}}\n{end}",
                                 with_style("", FRAME_COLOURS + preamble), engine)
                failed |= report(f"{engine}, {frame}, [{keys}]: 90 lines over the pages, each "
                                 "once, inside the frame and on its background on every page",
                                 document.problems
                                 or framed_problems(document, s.work, name, bool(keys)))
    return failed


# \quorvainline: SDL inside a sentence, measured against the listing that the
# filter writes for the same text, set by the style: the same text on the
# page and when copied, the same words bold, the same glyphs.
def bold_words(pdf):
    """(text, bold words) of each line of the pages, top to bottom: the
    line's words and those of them that stand in a bold font. pdftohtml
    (poppler's, as pdftotext) gives the runs of text with their fonts, which
    pdffonts names in full (a subset's tag is its own); a bold font's name
    says Bold or Demi. None if pdftohtml is missing."""
    import html
    if not shutil.which("pdftohtml"):
        return None
    listing = subprocess.run(["pdffonts", pdf], capture_output=True, text=True,
                             check=True).stdout.split("\n")[2:]
    names = [line.split()[0] for line in listing if line.strip()]
    xml = subprocess.run(["pdftohtml", "-xml", "-i", "-q", "-stdout", pdf], capture_output=True,
                         check=True).stdout.decode("utf-8", errors="replace")
    bold = {}
    for font, family in re.findall(r'<fontspec id="(\d+)"[^>]* family="([^"]*)"', xml):
        full = next((n for n in names if n.split("+")[0] == family.split("+")[0]), family)
        bold[font] = bool(re.search(r"Bold|Demi", full))
    lines = []
    for page in re.split(r"<page ", xml)[1:]:
        runs = sorted((float(top) + float(height) / 2, float(left), font, text)
                      for top, left, height, font, text in re.findall(
                          r'<text top="([\d.-]+)" left="([\d.-]+)" width="[\d.-]+" '
                          r'height="([\d.-]+)" font="(\d+)">(.*?)</text>', page))
        rows = []
        for middle, left, font, text in runs:
            if not rows or middle - rows[-1][0] > 6:
                rows.append((middle, []))
            rows[-1][1].append((left, font, html.unescape(re.sub(r"<[^>]*>", "", text))))
        for _, row in rows:
            row.sort()
            lines.append((" ".join(" ".join(text for _, _, text in row).split()),
                          [w for _, font, text in row if bold.get(font) for w in text.split()]))
    return lines


def inline_lines(texts):
    """A body that sets each text by \\quorvainline in braces, a line each."""
    return "\n".join(f"\\noindent\\quorvainline{{{t}}}\\par" for t in texts)


def listing_lines(s, name, texts):
    """A body that sets the filter's output of each text as one listing, each
    text run through the filter alone, so that no mode runs on from one to
    the next."""
    with open(os.path.join(s.work, name + ".tex"), "wb") as f:
        for t in texts:
            f.write(filtered(s.quorva, t.encode() + b"\n", False))
    return f"\\quorvainput{{{name}}}"


def inline_against_listing(s, engine, options, texts, name, preamble=""):
    """The texts as a listing and by \\quorvainline, each in a document of its
    own: the problems if a line's text read back from the page is not its
    source, or its bold words are not the listing's. Returns (problems,
    the listing's bold words)."""
    style = with_style(options, WIDE_PAGE + preamble)
    listed = build(s.work, name + "-listing", listing_lines(s, name + "-source", texts),
                   style, engine)
    inline = build(s.work, name + "-inline", inline_lines(texts), style, engine)
    problems = listed.problems + inline.problems
    if problems:
        return problems, []
    expected = [" ".join(t.split()) for t in texts]
    for what, document in (("listing", listed), ("inline", inline)):
        lines = page_lines(raw_text(document.pdf), False, False)
        if lines != expected:
            problems.append(f"{what}: {first_difference(lines, expected)}")
    reference, got = bold_words(listed.pdf), bold_words(inline.pdf)
    if reference is None:
        return problems + ["pdftohtml is missing (Debian: poppler-utils)"], []
    if len(reference) != len(texts) or len(got) != len(texts):
        return problems + [f"{len(reference)} lines of the listing and {len(got)} inline on the "
                           f"pages, for {len(texts)} texts"], []
    reference, got = [b for _, b in reference], [b for _, b in got]
    wrong = [f"{t!r}: bold {b} inline, {r} in the listing"
             for t, r, b in zip(texts, reference, got) if r != b]
    return problems + wrong[:8] + ([f"and {len(wrong) - 8} more"] if len(wrong) > 8 else []), \
        reference


def keyword_spellings():
    """The 399 spellings of the keywords, as tests/keywords.py tables them, and
    near misses of each keyword: parts in capitals, a letter more, a word or
    identifier it is part of."""
    import keywords
    spellings = (keywords.LOWER + [keywords.mixed(w) for w in keywords.LOWER]
                 + [w.upper() for w in keywords.LOWER])
    misses = []
    for w in keywords.LOWER:
        half = len(w) // 2
        near = [w.upper()[:half] + w[half:], keywords.mixed(w).swapcase(), w + "or", "x_" + w,
                w + "_1", w[:-1] + w[-1].upper(), "_" + w.upper()]
        misses.append(" ".join(n for n in near if n not in spellings))
    return spellings, misses


# The filter's modes inside one text: what opens or closes a string or a
# comment where, as the rule file has it.
INLINE_MODES = [
    "'it''s' process",
    "/* 'x */ process 'a' task",
    "*/ process /* stop */ task",
    "'a /* b' task */ stop",
    "-- 'x' /* process",
    "x--process; task---stop; a-process",
    "if(x)then;ENDIF;Process(y)",
    "process_1 _process process9 1process 2PROCESS",
    "' process",
    "/*/ process */ stop",
    "task/**/stop '' process",
]


@check("inline_keywords", timeout=180)
def inline_keywords(s):
    """Every spelling of every keyword, in code, in a string and in both
    kinds of comment, with near misses and the modes' edges: bold inline
    exactly where the filter's listing has it, in each engine, default and
    typewriter; and without the keywords' file, the error that says so."""
    spellings, misses = keyword_spellings()
    texts = ([f"{w} x{w} {w}x {w}_1 1{w}; '{w}' /* {w} */ -- {w}" for w in spellings]
             + misses + INLINE_MODES)
    failed = False
    for engine in ENGINES:
        for options in ("", "typewriter"):
            problems, reference = inline_against_listing(
                s, engine, options, texts, f"keywords-{engine}-{options or 'default'}")
            # The listing is the judge: each spelling bold there, where it is code.
            if not problems and [r[:1] for r in reference[:len(spellings)]] != \
                    [[w] for w in spellings]:
                problems.append("the listing does not set each spelling bold in code")
            failed |= report(f"{engine}, style [{options}]: {len(spellings)} keyword spellings, "
                             f"{len(misses)} lines of near misses and {len(INLINE_MODES)} of "
                             "modes: inline bold where the listing is, the same text", problems)
    folder = os.path.join(s.work, "no-keywords")
    os.mkdir(folder)
    copy_style(s.style, folder)
    if os.path.exists(os.path.join(folder, "quorva-keywords.tex")):
        os.remove(os.path.join(folder, "quorva-keywords.tex"))
    document = build(folder, "missing", "\\quorvainline{dcl x;}", with_style())
    said = document.messages
    failed |= report("without quorva-keywords.tex: an error that names it",
                     [] if "\\quorvainline cannot find quorva-keywords.tex, the list of keywords "
                     "that the build writes for the style" in said
                     else [f"the log says {document.problems[:2]}"])
    return failed


# Texts that hold every character LaTeX treats as special, the quotes and
# the ligatures, UTF-8, and braces that do not pair; each is set inline in
# braces, between delimiters, and in another command's argument (where TeX
# read it before: no % there, and braces that pair), and measured against
# its listing word by word: the same text, each word as wide and as far
# from the first as in the listing. (title, text, delimiter, the text as
# read in an argument, where it is set there: a blank after a command's
# name.)
INLINE_SPECIALS = [
    ("specials", "# $ % & ~ _ ^ \\ { } < > | - ' \" , x_y", "!", None),
    ("quotes and ligatures", "a<<b>>c ''d'' ,,e \"f\" `g` !`h ?`i ff fi fl a--b", "|",
     "a<<b>>c ''d'' ,,e \"f\" `g` !`h ?`i ff fi fl a--b"),
    ("braces that do not pair", "x := '}{'; y } z {", "|", None),
    ("a backslash before letters", "a\\b;c \\d{}", "!", "a\\b ;c \\d {}"),
    ("letters beyond ASCII", "task caf\u00e9 := 'Gr\u00fc\u00dfe, \u00e9t\u00e9';", "|",
     "task caf\u00e9 := 'Gr\u00fc\u00dfe, \u00e9t\u00e9';"),
]


def inline_forms(text, delimiter, argument):
    """(form, TeX, the text it sets) of each \\quorvainline form that can hold
    text: in braces where its braces pair, between delimiters, and inside
    \\mbox's argument."""
    forms = []
    if text.count("{") == text.count("}") and "}" not in text.split("{")[0]:
        forms.append(("braces", f"\\quorvainline{{{text}}}", text))
    forms.append(("delimiters", f"\\quorvainline{delimiter}{text}{delimiter}", text))
    if argument:
        forms.append(("argument", f"\\mbox{{\\quorvainline{{{text}}}}}", argument))
        forms.append(("argument, delimiters",
                      f"\\mbox{{\\quorvainline{delimiter}{text}{delimiter}}}", argument))
    return forms


def word_places(document):
    """(word, x from the line's first word, width) of each word, by line."""
    rows = []
    for x0, _, x1, y1, w in sorted(document.words(), key=lambda t: t[3]):
        if not rows or y1 - rows[-1][0] > 3:
            rows.append((y1, []))
        rows[-1][1].append((x0, x1, w))
    return [[(w, round(x0 - row[0][0], 1), round(x1 - x0, 1)) for x0, x1, w in sorted(row)]
            for _, row in rows]


def inline_specials_set(s, engine, options, name, preamble=""):
    texts = [t for _, t, _, _ in INLINE_SPECIALS]
    style = with_style(options, WIDE_PAGE + preamble)
    listed = build(s.work, name + "-listing", listing_lines(s, name + "-source", texts),
                   style, engine)
    cases = [(title, text, form, tex, sets) for title, text, delimiter, argument in INLINE_SPECIALS
             for form, tex, sets in inline_forms(text, delimiter, argument)]
    inline = build(s.work, name + "-inline",
                   "\n".join(f"\\noindent {tex}\\par" for _, _, _, tex, _ in cases), style,
                   engine)
    problems = listed.problems + inline.problems
    if problems:
        return problems
    reference = dict(zip(texts, word_places(listed)))
    places = word_places(inline)
    lines = page_lines(raw_text(inline.pdf), False, False)
    if len(places) != len(cases) or len(lines) != len(cases):
        return [f"{len(places)} lines on the page for {len(cases)} texts: {lines}"]
    for (title, text, form, _, sets), got, line in zip(cases, places, lines):
        if line != " ".join(sets.split()):
            problems.append(f"{title}, {form}: reads back as {line!r}, expected {sets!r}")
        elif sets == text and got != reference[text]:
            problems.append(f"{title}, {form}: the words stand as {got}, in the listing as "
                            f"{reference[text]}")
    return problems


@check("inline_specials", timeout=180)
def inline_specials(s):
    """Special characters, quotes and ligatures, in each engine and language;
    blanks in a row."""
    failed = False
    for engine in ENGINES:
        for options in ("", "typewriter"):
            failed |= report(f"{engine}, style [{options}]: special characters, quotes and "
                             "ligatures inline as in the listing, in braces, between "
                             "delimiters and in an argument",
                             inline_specials_set(s, engine, options,
                                                 f"specials-{engine}-{options or 'default'}"))
    for k, (engine, preamble) in enumerate(LANGUAGES):
        failed |= report(f"{engine}, {preamble.strip()}: no shorthand or punctuation spacing "
                         "inline", inline_specials_set(s, engine, "", f"specials-language-{k}",
                                                       preamble))
    # Blanks in a row are each a blank: x stands two blanks further right.
    document = build(s.work, "blanks", "\\noindent\\quorvainline{task x}\\par"
                     "\\noindent\\quorvainline{task   x}\\par", with_style())
    rows = word_places(document)
    gaps = [row[1][1] for row in rows if len(row) == 2]
    failed |= report("three blanks in a row are three blanks wide",
                     document.problems or ([] if len(gaps) == 2 and gaps[1] > gaps[0] + 3
                                           else [f"the second word at x {gaps}"]))
    return failed


# In a caption and a heading, with hyperref: where LaTeX sets them, in the
# list of figures and the table of contents (written to the .aux file and
# read back), and in the PDF's bookmarks, the plain text; and in
# \MakeUppercase's argument, as in a running head, not made capitals.
MOVING_BODY = """\\tableofcontents
\\listoffigures
\\section{Set by \\quorvainline{dcl x Integer;} here}
\\begin{figure}[h]
\\centering X
\\caption{The \\quorvainline{process p; 'task'} and \\quorvainline[typewriter] !a{b}c ~d\\e f!.}
\\end{figure}
\\section{Between \\quorvainline|stop 'go'| there}
\\noindent\\MakeUppercase{Made capitals \\quorvainline{dcl up;}}
"""
# Each text on the page twice: in its heading or caption and in its list.
MOVING_TEXTS = ["dcl x Integer;", "process p; 'task'", "a{b}c ~d\\e f", "stop 'go'"]
MOVING_BOOKMARKS = ["Set by dcl x Integer; here", "Between stop 'go' there"]


def bookmarks(work, name):
    """The bookmarks' titles that hyperref wrote to NAME.out, decoded."""
    titles = []
    with open(os.path.join(work, name + ".out"), encoding="latin-1") as f:
        for escaped in re.findall(r"^\\BOOKMARK \[\d+\]\[-?\]\{[^}]*\}\{(.*)\}\{[^}]*\}% \d+$",
                                  f.read(), re.M):
            raw = re.sub(r"\\(\d{3})", lambda m: chr(int(m.group(1), 8)), escaped)
            titles.append(raw.encode("latin-1").decode("utf-16"))
    return titles


# A beamer frame reads its body as an argument, a fragile one from a file.
FRAME_BODY = """\\begin{frame}{Frame \\quorvainline{process p;}}
\\quorvainline{dcl x := 'it''s'; -- stop} and \\quorvainline|a{b}~c|
\\end{frame}
\\begin{frame}[fragile]{Fragile \\quorvainline{task t;}}
\\quorvainline{dcl y % # {} '"'} and \\quorvainline|a{b ~c| d
\\end{frame}
"""
FRAME_LINES = ["Frame process p;", "dcl x := 'it''s'; -- stop and a{b}~c",
               "Fragile task t;", "dcl y % # {} '\"' and a{b ~c d"]
FRAME_BOLD = [["process"], ["dcl"], ["task"], ["dcl"]]


@check("inline_moving", timeout=180)
def inline_moving(s):
    """In captions and headings, with hyperref and without; in beamer frames."""
    failed = False
    for engine in ENGINES:
        for hyperref in (False, True):
            name = f"moving-{engine}-{'hyperref' if hyperref else 'plain'}"
            preamble = with_style("", "\\usepackage{hyperref}\n" if hyperref else "")
            for _ in range(2):
                document = build(s.work, name, MOVING_BODY, preamble, engine)
            problems = document.problems
            if not problems:
                flat = " ".join(page_lines(raw_text(document.pdf), False, False))
                for text in MOVING_TEXTS:
                    if flat.count(text) != 2:
                        problems.append(f"{text!r} stands {flat.count(text)} times on the page, "
                                        "expected in its heading or caption and in its list")
                if "MADE CAPITALS dcl up;" not in flat:
                    problems.append("\\MakeUppercase made the text capitals too")
                if hyperref and bookmarks(s.work, name) != MOVING_BOOKMARKS:
                    problems.append(f"the bookmarks read {bookmarks(s.work, name)}")
                bold = [b for line, b in bold_words(document.pdf) or [] if "'task'" in line]
                if bold != [["process"], ["process"]]:
                    problems.append(f"the caption and its line in the list bold {bold}")
            failed |= report(f"{engine}{', hyperref' if hyperref else ''}: in a caption and a "
                             "heading, on the page and in the lists"
                             + (", and in the bookmarks" if hyperref else ""), problems)
        document = build(s.work, f"frame-{engine}", FRAME_BODY, "\\usepackage{quorva}\n", engine,
                         "beamer")
        problems = document.problems
        if not problems:
            lines = page_lines(raw_text(document.pdf), False, False)
            bold = [b for _, b in bold_words(document.pdf) or [] if b]
            if lines != FRAME_LINES or bold != FRAME_BOLD:
                problems.append(f"the frames read {lines}, bold {bold}")
        failed |= report(f"{engine}, beamer: in a frame and a fragile one, and their titles",
                         problems)
    return failed


# \quorvainline at its limits, read from the document: braces that never
# close (the text ends at an empty line, or at the end of the file, with an
# error, and the document goes on), and texts wider than TeX can set in one
# box (set in pieces, with a warning). (title, TeX, what the page reads
# for it, the first line of the error it gives.) The cases stand in one
# document, in a row, each followed by a paragraph of its own; the one that
# the end of the file ends comes last.
LIMITS_EMPTY_LINE = "Package quorva Error: The text of \\quorvainline ends at an empty line"
LIMITS_FILE_END = "Package quorva Error: The text of \\quorvainline ends at the end of the file"
LIMITS_TEXT = "".join(f"dcl x{k} := {k}; " for k in range(1000))[:10000]
LIMITS_WORD = "abcdefghij" * 1000
INLINE_LIMITS = [
    ("a brace that does not close", "Before \\quorvainline{a { b} after.\n\nNext 1.",
     "Before a { b} after. Next 1.", LIMITS_EMPTY_LINE),
    ("an opening brace alone", "Before \\quorvainline{{} after.\n\nNext 2.",
     "Before {} after. Next 2.", LIMITS_EMPTY_LINE),
    ("a brace that does not close, over two lines",
     "Before \\quorvainline{a { b\n   c} after.\n\nNext 3.", "Before a { b c} after. Next 3.",
     LIMITS_EMPTY_LINE),
    ("a closing brace too many (which ends the text)",
     "Before \\quorvainline{a}b} after.\n\nNext 4.", "Before ab after. Next 4.", "Too many }'s."),
    ("braces that close, over two lines",
     "Before \\quorvainline{dcl {x\n  y} z} after.\n\nNext 5.", "Before dcl {x y} z after. Next 5.",
     None),
    ("in a tabular's cell, its & after the text",
     "\\begin{tabular}{ll}\\quorvainline{a{b}c} & d\\\\ e & f\\end{tabular}\n\nNext 6.",
     "a{b}c d e f Next 6.", None),
    ("10,000 characters", f"Before \\quorvainline|{LIMITS_TEXT}| after.\n\nNext 7.",
     f"Before {LIMITS_TEXT} after. Next 7.", None),
    ("a word of 10,000 characters", f"Before \\quorvainline|{LIMITS_WORD}| after.\n\nNext 8.",
     f"Before {LIMITS_WORD} after. Next 8.", None),
    ("a brace that does not close before the end of the file",
     "Before \\quorvainline{a { b} after.\nThe last line.", "Before a { b} after. The last line.",
     LIMITS_FILE_END),
]
LIMITS_WIDE = (r"The text of \\quorvainline is \d+pt wide, wider than TeX can set in one box; "
               r"it is set in pieces that break across lines")


def limits_pattern(sets):
    """The page's text for sets: its words a blank apart, a word longer than
    a line perhaps broken at the lines' ends."""
    return " ".join(" ?".join(map(re.escape, word)) if len(word) > 80 else re.escape(word)
                    for word in sets.split())


@check("inline_limits", timeout=60)
def inline_limits(s):
    """Each case of INLINE_LIMITS in each engine: the page reads every text
    and the paragraph after it, in order, every page with its number; the log
    has each case's error, in order, and no other, and for each of the two
    wide texts the warning."""
    failed = False
    body = "\n\n".join(tex for _, tex, _, _ in INLINE_LIMITS)
    for engine in ENGINES:
        name = f"limits-{engine}"
        with open(os.path.join(s.work, name + ".tex"), "w") as f:
            f.write(f"\\documentclass{{article}}\n\\usepackage{{quorva}}\n"
                    f"\\begin{{document}}\n{body}\n\\end{{document}}\n")
        try:
            status = subprocess.run([engine, "-interaction=nonstopmode", name], cwd=s.work,
                                    capture_output=True, timeout=40).returncode
        except subprocess.TimeoutExpired:
            status = "none: it ran for 40 s and was stopped"
        document = Document(s.work, name, [])
        problems = [] if os.path.exists(document.pdf) and "Output written" in document.log else \
            [f"no PDF, status {status}"]
        errors = [line[2:] for line in read_log(s.work, name) if line.startswith("! ")]
        wanted = [error for _, _, _, error in INLINE_LIMITS if error]
        if errors != wanted:
            problems.append(f"the log's errors are {errors}, expected {wanted}")
        ours = sum(1 for error in wanted if error.startswith("Package quorva"))
        if document.messages.count(" without its closing }.") != ours:
            problems.append(f"not {ours} errors that end 'without its closing }}.'")
        if len(re.findall(LIMITS_WIDE, document.messages)) != 2:
            problems.append("not two warnings that a text is wider than TeX can set in one box")
        if os.path.exists(document.pdf):
            pages = [p.strip("\n").split("\n") for p in raw_text(document.pdf).split("\f")
                     if p.strip()]
            numbers = [lines[-1] for lines in pages]
            if numbers != [str(k + 1) for k in range(len(pages))]:
                problems.append(f"the pages' last lines are {[n[:20] for n in numbers]}, "
                                "not their numbers")
            flat = " ".join(" ".join(line for lines in pages for line in lines[:-1]).split())
            at = 0
            for title, _, sets, _ in INLINE_LIMITS:
                found = re.compile(limits_pattern(sets)).match(flat, at)
                if not found or flat[found.end():found.end() + 1] not in ("", " "):
                    problems.append(f"{title}: the page reads {flat[at:at + 60]!r}..., expected "
                                    f"{sets[:60]!r}...")
                    break
                at = found.end() + 1
            else:
                if at < len(flat):
                    problems.append(f"the page goes on with {flat[at:at + 60]!r}")
        failed |= report(f"{engine}: braces that never close end the text at an empty line or "
                         "the file's end, with the error; texts of 10,000 characters set in "
                         "pieces, with the warning; every text and the paragraph after it on "
                         "the page, and every page's number", problems)
    return failed


def main():
    arguments = sys.argv[1:]
    names = list(CHECKS)
    if arguments[:1] == ["--check"]:
        if len(arguments) < 2 or arguments[1] not in CHECKS:
            raise SystemExit(f"--check takes one of {', '.join(CHECKS)}")
        names, arguments = [arguments[1]], arguments[2:]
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
            failed |= CHECKS[name](Setup(quorva, style, rc, readme, files, texts, work))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
