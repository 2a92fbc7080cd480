# SPDX-License-Identifier: MIT
"""The style's keys, each measured on the page, and the values they refuse.

- Each key's effect: numbers, font, fit and fitminsize, the error for an
  unknown key listing every key; the listing keys (excerpts, gobble,
  highlights, line labels, margins, captions and floats, keyword styles,
  breaklines) with the environment, \\quorvafile and for the document.
- tabs=N sets exactly N stops, for the document and for one listing: a line
  on N stops sets, each word at its stop, and one on N + 1 sets its last
  word a blank after the last stop's, with a warning.
- Every key with values it does not take: an error naming the listing, the
  key and the value, the listing set all the same; excerpts, highlights and
  labels past the listing's end warned; tabs=N up to nine digits.
- autogobble by every route a text comes (a file, the environment, re-read
  in a \\parbox, \\quorvafile's pipe), whatever its lines hold.
"""
import os
import re
import subprocess
import zlib

from latex.harness import (ENGINES, FILE_MARK, WIDE_PAGE, build, check, companion, filtered,
                           first_difference, marked_listings, page_lines, page_words, pdffonts,
                           raw_text, read_log, source_lines, tex_errors, with_style,
                           write_listings)
from testlib import report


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
    fonts = pdffonts(document.pdf)
    for font in ("LMMonoLt10-Regular", "LMMonoLt10-Bold"):
        if not any(font in line for line in fonts):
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


@check("key_values", timeout=180, engines=ENGINES)
def key_values(s, engine):
    """Every key with values it does not take, each in a listing of its own,
    in each engine: an error that names the listing, the key and the value,
    no other error, and every listing's text on the page all the same (the
    key keeps the value it had)."""
    failed = False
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
    lines = read_log(s.work, name)
    flat = " ".join(re.sub(r"\(quorva\)", " ", "".join(lines)).split())
    errors = tex_errors(lines)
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


@check("listing_keys", timeout=120)
def listing_keys(s):
    failed = False
    for title, problems in LISTING_KEYS:
        failed |= report(title, problems(s))
    return failed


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
    found = re.search(r"the keys are (.*?)\.\s*For immediate help type H", log)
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


# autogobble by each route a listing's text comes: the listing must be the
# one gobble=N gives for the least indentation N of its lines (0 where a
# line of text starts at the margin). A line with nothing but its number
# (an empty line) has no indentation to count. (what, source, keys, route, N)
INDENTED = b"    process p;\n      state s;\n\n        input go;\n    endprocess;\n"
AUTOGOBBLE_ROUTES = [
    ("lines indented 4 to 8", INDENTED, "", "input", 4),
    ("no numbers", INDENTED, "numbers=none", "input", 4),
    ("the last line without a line feed", INDENTED.rstrip(b"\n"), "", "input", 4),
    ("CRLF line ends", INDENTED.replace(b"\n", b"\r\n"), "", "input", 4),
    ("a line at the margin", INDENTED + b"done;\n", "", "input", 0),
    ("an excerpt", b"a;\n        b;\n\n          c;\nd;\n", "firstline=2,lastline=4", "input", 8),
    ("empty lines first", b"\n\n      a;\n        b;\n", "", "input", 6),
    ("lines indented 4 to 8", INDENTED, "", "environment", 4),
    ("lines indented 4 to 8", INDENTED, "", "environment in \\parbox", 4),
    ("lines indented 4 to 8", INDENTED, "", "\\input in an environment in \\parbox", 4),
    ("a string (the text re-read)", INDENTED + b"  x := 'it''s';\n", "",
     "environment in \\parbox", 2),
    ("lines indented 4 to 8", INDENTED, "", "\\quorvafile", 4),
    ("an excerpt", INDENTED, "firstline=2,lastline=4", "\\quorvafile", 6),
]


def route_body(route, name, keys, listing):
    if route == "input":
        return f"\\quorvainput[{keys}]{{{name}}}"
    if route == "\\quorvafile":
        return f"\\quorvafile[{keys}]{{{name}.pr}}"
    if route == "\\input in an environment in \\parbox":
        return f"\\parbox{{\\linewidth}}{{\\begin{{quorva}}[{keys}]\n\\input{{{name}.tex}}\n\\end{{quorva}}}}"
    text = f"\\begin{{quorva}}[{keys}]\n{listing}\\end{{quorva}}"
    return text if route == "environment" else f"\\parbox{{\\linewidth}}{{{text}}}"


@check("autogobble_routes", timeout=120, engines=("pdflatex", "xelatex"))
def autogobble_routes(s, engine):
    """Each case's listing with autogobble on one page, with gobble=N on the
    next: the two pages' words must stand at the same places."""
    body = []
    for k, (_, source, keys, route, least) in enumerate(AUTOGOBBLE_ROUTES):
        name = f"routes-{k}"
        with open(os.path.join(s.work, name + ".pr"), "wb") as f:
            f.write(source)
        listing = filtered(s.quorva, source, "numbers=none" not in keys)
        with open(os.path.join(s.work, name + ".tex"), "wb") as f:
            f.write(listing)
        for gobble in ("autogobble", f"gobble={least}"):
            options = ",".join(o for o in ("typewriter", keys, gobble) if o)
            body.append(route_body(route, name, options, listing.decode()) + "\n\\newpage")
    preamble = with_style() + f"\\renewcommand\\quorvacommand{{{companion(s)}}}\n"
    document = build(s.work, f"routes-{engine}", "\n".join(body), preamble, engine,
                     args=("-shell-escape",))
    if document.problems:
        return report(f"{engine}: autogobble by each route", document.problems)
    pages = [[(round(w[0], 1), round(w[1], 1), w[4]) for w in page]
             for page in page_words(document.pdf)]
    failed = False
    for k, (what, source, keys, route, least) in enumerate(AUTOGOBBLE_ROUTES):
        auto, gobbled = pages[2 * k:2 * k + 2] if len(pages) >= 2 * k + 2 else ([], [])
        problems = [] if auto and auto == gobbled else [
            f"with autogobble {auto[:4]}, with gobble={least} {gobbled[:4]}"]
        failed |= report(f"{engine}: autogobble, {route}, {what}: the listing gobble={least} "
                         "gives", problems)
    return failed
