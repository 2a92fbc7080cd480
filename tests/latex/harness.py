# SPDX-License-Identifier: MIT
"""What the LaTeX checks share: their registry, the Setup each is given, the
engines, building a document with the style, and reading it back: the text
of its pages (pdftotext -raw), its words' places (pdftotext -bbox), its fonts
(pdffonts) and the package's messages in its log; with the comparisons of a
page's lines against a source that most checks make.

A check is a function of an area's module (tests/latex/*.py) declared with
@check or @check_per_engine; run.py lists and runs them.
"""
import collections
import os
import re
import subprocess

from testlib import run_filter

ENGINES = ("pdflatex", "lualatex", "xelatex")

# A check as run.py lists it for CMake and runs it: its time limit in
# seconds, and run(setup), True if it failed.
Check = collections.namedtuple("Check", "timeout run")
CHECKS = {}


def declare(name, timeout, run):
    if name in CHECKS:
        raise SystemExit(f"check {name} declared twice")
    CHECKS[name] = Check(timeout, run)


def in_turn(function, engines):
    """A run of function(setup, engine) for each of engines; True if one
    failed. Every engine runs, whatever the one before found."""
    def run(setup):
        failed = False
        for engine in engines:
            failed |= function(setup, engine)
        return failed
    return run


def check(name, timeout, engines=None):
    """Declares the function below as check NAME, which CTest runs as
    latex.NAME with a time limit of timeout seconds. Without engines it is
    called with a Setup; with engines, with a Setup and each of them in turn,
    within this one check.

    The time limits are about twenty times what a check takes on the machine
    the suite is developed on, and no less than 60 s: that machine's speed
    varies by a factor of two, the checks run side by side, and a loaded
    machine must not turn a slow check into a failed one."""
    def declaring(function):
        declare(name, timeout, function if engines is None else in_turn(function, engines))
        return function
    return declaring


def check_per_engine(name, timeout, engines=ENGINES):
    """Declares the function below, called with a Setup and an engine, as
    one check per engine, NAME.ENGINE; timeout is seconds, or a dictionary
    of them by engine."""
    def declaring(function):
        for engine in engines:
            limit = timeout[engine] if isinstance(timeout, dict) else timeout
            declare(f"{name}.{engine}", limit,
                    lambda setup, engine=engine: function(setup, engine))
        return function
    return declaring


class Setup:
    """What a check is given: the filter, the style's folder, the README, the
    SDL files with their texts, and its own folder to work in, which holds a
    copy of the style's files."""

    def __init__(self, quorva, style, rc, readme, files, texts, work):
        self.quorva, self.style, self.rc, self.readme = quorva, style, rc, readme
        self.files, self.texts, self.work = files, texts, work


def filtered(quorva, data, numbered):
    out, problems = run_filter(quorva, data, ["-n"] if numbered else [])
    if problems:
        raise SystemExit(f"quorva failed: {problems}")
    return out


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


def tex_errors(lines):
    """TeX's error messages among a log's lines (read_log's), each without
    its "! "."""
    return [line[2:] for line in lines if line.startswith("! ")]


def read_log(work, name):
    with open(os.path.join(work, name + ".log"), "rb") as f:
        return f.read().decode("utf-8", errors="replace").split("\n")


def raw_text(pdf):
    """The text of the pages in the order of the PDF's content (pdftotext -raw)."""
    return subprocess.run(["pdftotext", "-raw", "-enc", "UTF-8", pdf, "-"], capture_output=True,
                          check=True).stdout.decode("utf-8")


WORD = re.compile(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" '
                  r'yMax="([\d.]+)">([^<]*)</word>')


def page_words(pdf):
    """(xMin, yMin, xMax, yMax, text) of every word on the pages, in points,
    page by page (pdftotext -bbox)."""
    xml = subprocess.run(["pdftotext", "-bbox", pdf, "-"], capture_output=True,
                         check=True).stdout.decode()
    return [[(float(x0), float(y0), float(x1), float(y1), w)
             for x0, y0, x1, y1, w in WORD.findall(page)]
            for page in xml.split("<page ")[1:]]


def words(pdf):
    """page_words() of every page, in one list."""
    return [word for page in page_words(pdf) for word in page]


def pdffonts(pdf):
    """The lines of pdffonts's table of the fonts in the PDF, its heading
    left off: each line a font's name, type, encoding and so on."""
    table = subprocess.run(["pdffonts", pdf], capture_output=True, check=True).stdout.decode()
    return [line for line in table.split("\n")[2:] if line.strip()]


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


def text_problems(document, expected):
    """The document's problems, or where the lines of its pages (read as
    page_lines reads them, with no numbers) differ from expected."""
    if document.problems:
        return list(document.problems)
    lines = page_lines(raw_text(document.pdf), False, False)
    return [] if lines == expected else [first_difference(lines, expected)]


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


def warned_lines(messages):
    """{listing: [(line, what)]} of the warnings for marks in a document's
    messages."""
    found = {}
    for line, name, what in re.findall(
            r"Line (\d+) of (\S+) holds (a byte|U\+[0-9A-F]+)", messages):
        found.setdefault(name, []).append((int(line), what))
    return found


# Languages that change characters or their spacing: babel's ngerman makes "
# a shorthand, French spaces out ; : ! ? (babel in pdfTeX and LuaTeX,
# polyglossia in XeTeX and LuaTeX).
LANGUAGES = [("pdflatex", "\\usepackage[ngerman]{babel}\n"),
             ("pdflatex", "\\usepackage[french]{babel}\n"),
             ("lualatex", "\\usepackage[french]{babel}\n"),
             ("xelatex", "\\usepackage{polyglossia}\\setmainlanguage{french}\n"),
             ("lualatex", "\\usepackage{polyglossia}\\setmainlanguage{german}\n"),
             ("xelatex", "\\usepackage[ngerman]{babel}\n")]


# Sources that checks of several areas set: the last of LAST_LINE's lines
# has no line feed.
LAST_LINE = b"process p;\n  stop;\nendprocess p;"


def write_listings(s):
    """spec.tex, four numbered lines, and long.tex, whose second line is
    wider than a page, as the filter writes them."""
    for name, source in (("spec", LAST_LINE + b"\n  task x := 1;\n"),
                         ("long", b"process p;\n" + b"  task x := " + b"a + " * 40 + b"b;\n")):
        with open(os.path.join(s.work, name + ".tex"), "wb") as f:
            f.write(filtered(s.quorva, source, True))


def companion(s):
    """quorva-tex, which the build puts beside the filter."""
    return os.path.join(os.path.dirname(os.path.abspath(s.quorva)), "quorva-tex")
