# SPDX-License-Identifier: MIT
"""\\quorvainline: SDL inside a sentence, measured against the listing that the
filter writes for the same text, set by the style: the same text on the page
and when copied, the same words bold, the same glyphs; in each engine.

- Every keyword spelling in code, in a string and in both comments, with
  near misses and the modes' edges, bold exactly where the listing is; the
  error without quorva-keywords.tex.
- LaTeX's special characters, quotes, ligatures, UTF-8 and braces that do
  not pair, in braces, between delimiters and in an argument, under babel
  and polyglossia too; blanks in a row.
- In a caption and a heading with hyperref, their lists, the bookmarks and
  \\MakeUppercase; in beamer frames, fragile or not.
- Braces that never close, a text in a tabular cell, texts of 10,000
  characters set in pieces.
"""
import html
import os
import re
import shutil
import subprocess

import keywords
from latex.harness import (ENGINES, LANGUAGES, WIDE_PAGE, Document, build, check, filtered,
                           first_difference, page_lines, pdffonts, raw_text, read_log,
                           with_style)
from testlib import copy_style, report


def bold_words(pdf):
    """(text, bold words) of each line of the pages, top to bottom: the
    line's words and those of them that stand in a bold font. pdftohtml
    (poppler's, as pdftotext) gives the runs of text with their fonts, which
    pdffonts names in full (a subset's tag is its own); a bold font's name
    says Bold or Demi. None if pdftohtml is missing."""
    if not shutil.which("pdftohtml"):
        return None
    names = [line.split()[0] for line in pdffonts(pdf)]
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
    for missing, words in BUILT_FILES:
        folder = os.path.join(s.work, "no-" + missing)
        os.mkdir(folder)
        copy_style(s.style, folder)
        if os.path.exists(os.path.join(folder, missing)):
            os.remove(os.path.join(folder, missing))
        document = build(folder, "missing", "\\quorvainline{dcl x_y := 'a#b';}", with_style())
        problems = [] if f"\\quorvainline cannot find {missing}, {words}" in document.messages \
            else [f"the log says {document.problems[:2]}"]
        failed |= report(f"without {missing}: an error that names it", problems)
    return failed


# The files the build writes for \quorvainline, each left out in turn, and
# the error that names it.
BUILT_FILES = [("quorva-keywords.tex", "the list of keywords that the build writes for the style"),
               ("quorva-forms.tex", "the characters' forms that the build writes for the style")]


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


@check("inline_moving", timeout=180, engines=ENGINES)
def inline_moving(s, engine):
    """In captions and headings, with hyperref and without; in beamer frames."""
    failed = False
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


@check("inline_limits", timeout=60, engines=ENGINES)
def inline_limits(s, engine):
    """Each case of INLINE_LIMITS in each engine: the page reads every text
    and the paragraph after it, in order, every page with its number; the log
    has each case's error, in order, and no other, and for each of the two
    wide texts the warning."""
    body = "\n\n".join(tex for _, tex, _, _ in INLINE_LIMITS)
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
    return report(f"{engine}: braces that never close end the text at an empty line or "
                  "the file's end, with the error; texts of 10,000 characters set in "
                  "pieces, with the warning; every text and the paragraph after it on "
                  "the page, and every page's number", problems)
