# SPDX-License-Identifier: MIT
"""Listings wider or longer than the page: fit, lines past TeX's reach, floats.

- A line of 20,000 columns over tab stops, and one of 450 words a blank
  apart, each wider than TeX can set: broken by breaklines with every word
  kept, or cut there with a warning, and the listing goes on.
- fit picks quarter-point sizes, a few of them, for 150 listings, and sets
  one of 16,000 lines; its later rounds, on the lines near the widest,
  choose what rounds over every line do.
- float=* and *t span both columns, H stands in place, and a float taller
  than the page is set where it stands, with a warning.
"""
import os
import re

from latex.harness import (ENGINES, build, check, filtered, listings, page_lines, raw_text,
                           with_style)
from testlib import report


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


@check("blank_line", timeout=120, engines=ENGINES)
def blank_line(s, engine):
    """A line of 450 words a blank apart, some 20000 pt wide, in each engine:
    with breaklines every word on the page, in order, the line's parts after
    its numbered first; without, the line kept up to a blank as far as TeX
    can set it (seen through a \\resizebox), with the warning, and the
    listing going on."""
    failed = False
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


@check("wide_line", timeout=60, engines=ENGINES)
def wide_line(s, engine):
    failed = False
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


# fit measures a listing unseen before it sets it: the measuring keeps no
# line, or a long listing fills TeX's memory (which one of 16,000 lines did).
FIT_LONG = b"".join(b"    task x%d := x%d + 1;  /* wide enough to be made smaller to fit */\n"
                    % (k, k) for k in range(16000))


# 17 widths, from one that fits at 9 pt to one that needs 6.5 pt.
FIT_WIDTHS = [62 + k % 17 for k in range(150)]
FIT_TEXTS = [b"process p;\n  task " + b"x" * w + b";\nendprocess;\n" for w in FIT_WIDTHS]


@check("fit_sizes", timeout=240, engines=("pdflatex", "lualatex"))
def fit_sizes(s, engine):
    """fit on 150 listings of 17 widths, a column apart, in
    pdflatex and lualatex: the sizes fit picks are quarter points, so the
    log names at most 17 of them (10 pt down to fitminsize's 6), each
    listing's text is on the page, no font fails to load, and no listing
    is warned about as wider than \\linewidth after fit has set it."""
    name = f"fitsizes-{engine}"
    parts = [filtered(s.quorva, t, True) for t in FIT_TEXTS]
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
        missing = [k for k, w in enumerate(FIT_WIDTHS)
                   if not re.search(rf"(?<!x)x{{{w}}};", text)]
        if missing:
            problems.append(f"listings missing from the page: {missing[:10]}")
    return report(f"{engine}: fit on 150 listings picks {len(sizes)} sizes, quarter "
                  "points, every listing set", problems)


@check("fit_long", timeout=120, engines=("pdflatex", "xelatex"))
def fit_long(s, engine):
    with open(os.path.join(s.work, "fitlong-0.tex"), "wb") as f:
        f.write(filtered(s.quorva, FIT_LONG, True))
    document = build(s.work, f"fitlong-{engine}", "\\quorvainput[fit]{fitlong-0}",
                     with_style(), engine)
    problems = document.problems or (
        [] if "fitlong-0 set at" in document.messages
        else ["the log does not say the listing was set smaller"])
    return report(f"{engine}: fit sets a listing of 16,000 lines", problems)


# fit measures its later rounds on the lines near the first round's widest
# only; those rounds must choose what rounds over every line choose
# (\quorva@fitmost set to -1). The texts: every SDL file, in the keys'
# modes; 40 lines of one width before a wider one, so that the list of
# candidates fills and is cut back; each text's start in an environment
# read in a \parbox, whose lines start with a blank; and an excerpt.
NEAR_WIDEST = b"".join(b"  task a%02d := " % k + b"b" * 50 + b";\n" for k in range(40)) \
    + b"  task wide := " + b"c" * 70 + b";\n"
FIT_ROUNDS_KEYS = ("fit", "fit,typewriter", "fit,breaklines,numbers=left")


@check("fit_rounds", timeout=240, engines=("pdflatex", "xelatex"))
def fit_rounds(s, engine):
    parts = [filtered(s.quorva, t, True) for t in [*s.texts, NEAR_WIDEST]]
    pages = {}
    for every in (False, True):
        name = f"fitrounds-{engine}-{'every' if every else 'near'}"
        for k, part in enumerate(parts):
            with open(os.path.join(s.work, f"{name}-{k}.tex"), "wb") as f:
                f.write(part)
        body = "".join(f"\\quorvainput[{keys}]{{{name}-{k}}}\n"
                       for keys in FIT_ROUNDS_KEYS for k in range(len(parts)))
        body += "\\quorvainput[fit,firstline=2,lastline=9]{" + f"{name}-0" + "}\n"
        # Each text's first 20 lines typed into an environment in a \parbox,
        # a blank line (a \par) before its end.
        for part in parts:
            head = b"\n".join(part.split(b"\n")[:20]).decode("utf-8", errors="replace")
            body += ("\\parbox{10cm}{\\begin{quorva}[fit,typewriter,autogobble]\n"
                     + head.rstrip("\n") + "\n\n\\end{quorva}}\n")
        preamble = "\\makeatletter\\def\\quorva@fitmost{-1}\\makeatother\n" if every else ""
        document = build(s.work, name, body, with_style() + preamble, engine)
        if document.problems:
            return report(f"{engine}: fit's rounds", document.problems)
        sizes = re.findall(r"set at ([\d.]+)pt to fit", document.messages)
        pages[every] = (sizes, [w[:5] for w in document.words()])
    problems = []
    (near_sizes, near_words), (every_sizes, every_words) = pages[False], pages[True]
    if near_sizes != every_sizes:
        different = [(k, a, b) for k, (a, b) in enumerate(zip(near_sizes, every_sizes)) if a != b]
        problems.append(f"the sizes differ (listing, near, every): {different[:5]} "
                        f"({len(near_sizes)} and {len(every_sizes)} listings set smaller)")
    elif near_words != every_words:
        k = next(k for k, (a, b) in enumerate(zip(near_words, every_words)) if a != b)
        problems.append(f"the pages differ at word {k}: {near_words[k]} and {every_words[k]}")
    if len(near_sizes) < len(FIT_ROUNDS_KEYS):
        problems.append(f"only {len(near_sizes)} listings were set smaller")
    return report(f"{engine}: fit's later rounds, set on the lines near the widest, choose the "
                  f"sizes of rounds over every line ({len(near_sizes)} listings)", problems)


# A short listing whose one line is wider than a column of a two-column
# page and narrower than the page, and a long one, taller than any page.
WIDE_FLOAT = b"process wide;\n  task " + b" + ".join(b"term%d" % k for k in range(8)) \
    + b";\nendprocess wide;\n"
TALL_FLOAT = b"".join(b"task line%d;\n" % k for k in range(1, 101))


@check("floats", timeout=120, engines=ENGINES)
def floats(s, engine):
    """float=* and *t across both columns of a two-column page, H where the
    listing stands, and a floating listing taller than the page set where it
    stands, broken across pages, with a warning; in each engine."""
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
    return report(f"{engine}: float=*, *t, H and a float taller than the page",
                  problems)
