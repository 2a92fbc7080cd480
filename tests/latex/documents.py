# SPDX-License-Identifier: MIT
"""The listing among the document's own text: classes, languages, frames.

- The space and paragraph after a listing, whatever the end of its source;
  the environment in the document and in another command's argument.
- babel's ngerman and French, and polyglossia, change nothing in a listing.
- Listings with captions, after the list of listings, in the classes of the
  field.
- A listing of 90 lines in a breakable tcolorbox and in mdframed breaks
  across pages inside the frame: every line once, in order; the frame's
  rules and background on every page, the numbers inside it.
"""
import os
import re
import subprocess

from latex.harness import (ENGINES, LANGUAGES, build, check, filtered, first_difference,
                           listings, page_lines, page_words, raw_text, round_trip,
                           source_lines, text_problems, with_style, write_listings)
from testlib import report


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


@check("around", timeout=60, engines=ENGINES)
def around(s, engine):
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
    return report(f"{engine}: the same space after a listing whatever its source's end, "
                  "and the paragraph goes on after it unless a blank line follows",
                  problems)


# The environment in the document: its first line is read as the listing
# reads its bytes (XeTeX's encoding and LuaTeX's filter are set before it is
# read), with keys and without, and the document's own text after it is read
# as before.
ENVIRONMENT = "task x := \u00bbcaf\u00e9\u00ab \x80;\n".encode("utf-8").replace(b"\xc2\x80", b"\x80")


@check("environment", timeout=60, engines=ENGINES)
def environment(s, engine):
    text = filtered(s.quorva, ENVIRONMENT, True)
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
    return report(f"{engine}: the environment reads its first line as a listing, and "
                  "the document's text after it as before", problems)


# The environment inside another command's argument, whose text was read
# before the listing's characters were set up: its quotes and commas are
# still straight and apart.
QUOTES = "task caf\u00e9 := 'don''t', \"a\" ,, `b`;\n".encode()


@check("argument", timeout=60, engines=ENGINES)
def argument(s, engine):
    failed = False
    text = filtered(s.quorva, QUOTES, False).decode()
    for documentclass, body in (
            ("article", f"\\noindent\\parbox{{\\linewidth}}{{\\begin{{quorva}}\n{text}"
                        f"\\end{{quorva}}}}\n\n\\noindent\\textbf{{\\parbox{{\\linewidth}}"
                        f"{{\\begin{{quorva}}[typewriter]\n{text}\\end{{quorva}}}}}}\n"),
            ("beamer", f"\\begin{{frame}}\n\\begin{{quorva}}\n{text}\\end{{quorva}}\n"
                       f"\\begin{{quorva}}[typewriter]\n{text}\\end{{quorva}}\n\\end{{frame}}\n")):
        document = build(s.work, f"argument-{engine}-{documentclass}", body, with_style(),
                         engine, documentclass)
        problems = text_problems(document, source_lines(QUOTES) * 2)
        failed |= report(f"{engine}, {documentclass}: the environment in a command's argument "
                         "keeps quotes and commas as they are", problems)
    return failed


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


@check("frames", timeout=120, engines=("pdflatex", "lualatex"))
def frames(s, engine):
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
