# SPDX-License-Identifier: MIT
"""Odd bytes, odd characters and the fonts.

- Bytes that are not text show as marks, with a warning for each line, and
  nothing else is lost; a character pdfLaTeX cannot set is a mark with a
  warning that names it.
- Odd and hostile input (soft hyphens, U+FFFD, bytes that are not UTF-8, NUL,
  CRLF, characters the fonts lack) sets, copies as the source, and each line
  with a mark is named once by a warning; the fallback font sets what the
  block's font lacks, in one column in the typewriter mode.
- A combining mark sits on its letter in the typewriter mode.
- encoding=latin1 reads a Latin-1 file's letters as themselves.
- Loading the style leaves the body's fonts alone (article, IEEEtran, acmart).
"""
import os
import re

from latex.harness import (ENGINES, WIDE_PAGE, build, check, filtered, first_difference,
                           listings, page_lines, pdffonts, raw_text, source_lines,
                           text_problems, warned_lines, with_style)
from testlib import report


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


@check("bad_bytes", timeout=60, engines=ENGINES)
def bad_bytes(s, engine):
    failed = False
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


@check("hostile", timeout=120, engines=ENGINES)
def hostile(s, engine):
    failed = False
    # The warnings count the listing's lines whether or not the filter
    # numbered them.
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
        problems = text_problems(document, source_lines(FALLBACK.encode()))
        if not document.problems:
            after = [round(w[0], 1) for w in document.words() if w[4] == "c;"]
            if len(set(after)) != 1:
                problems.append(f"the words after the characters stand at x {after}")
            warned = [line for line, _ in warned_lines(document.messages).get("fallback-0", [])]
            if warned != marked:
                problems.append(f"warnings for the lines {warned}, expected {marked}")
            fonts = pdffonts(document.pdf)
            if not any(font in line for line in fonts):
                problems.append(f"no {font} among the page's fonts: {fonts}")
        failed |= report(f"{engine}, typewriter: a character the font lacks comes from the "
                         "fallback font, one column wide, or is a mark", problems)
    return failed


# A combining mark sits on its letter in the typewriter mode, as in running
# text: "cafe" and U+0301 are four columns, as "abcd" is, and the words
# after them stand at one x; the copy is the source's characters. pdfLaTeX
# cannot set the mark (it is a mark with a warning, as any such character).
COMBINING = "process cafe\u0301 x;\nprocess abcd x;\nprocess nin\u0303o x;\n"


@check("combining", timeout=60, engines=("lualatex", "xelatex"))
def combining(s, engine):
    name = f"combining-{engine}"
    document = build(s.work, name,
                     listings(s.work, name, [filtered(s.quorva, COMBINING.encode(), False)]),
                     with_style("typewriter", "\\usepackage{fontspec}\n"), engine)
    problems = text_problems(document, source_lines(COMBINING.encode()))
    if not document.problems:
        after = [round(w[0], 1) for w in document.words() if w[4] == "x;"]
        if len(after) != 3 or max(after) - min(after) > 0.2:
            problems.append(f"the words after the letters stand at x {after}")
    return report(f"{engine}, typewriter: a combining mark sits on its letter, taking no "
                  "column of its own", problems)


# The letters, and the eight bytes that LaTeX's latin1.def takes for math
# (± ² ³ µ ¹ ¬ × ÷), which in a listing's text stopped pdfLaTeX.
LATIN1 = "process café; /* grüße, Straße ± ² ³ µ ¹ ¬ × ÷ */\n".encode("latin-1")


@check("latin1", timeout=60, engines=ENGINES)
def latin1(s, engine):
    """encoding=latin1 reads a Latin-1 file's letters and signs as themselves."""
    name = f"latin1-{engine}"
    with open(os.path.join(s.work, name + "-0.tex"), "wb") as f:
        f.write(filtered(s.quorva, LATIN1, False))
    document = build(s.work, name, f"\\quorvainput[encoding=latin1]{{{name}-0}}",
                     with_style(), engine)
    got = " ".join(w[4] for w in document.words())
    return report(f"{engine}: encoding=latin1 reads Latin-1 letters",
                  document.problems or ([] if got == LATIN1.decode("latin-1").strip()
                                        else [f"reads back as {got!r}"]))


def body_fonts(s, documentclass, options, engine="pdflatex"):
    """The fonts of a page of body text, with the style loaded and without."""
    fonts = []
    for use in ("", f"\\usepackage[{options}]{{quorva}}\n"):
        name = f"body-{documentclass}-{options or 'default'}-{'style' if use else 'none'}"
        document = build(s.work, name, "Body text, \\textbf{bold} and \\texttt{typewriter}.",
                         use, engine, documentclass)
        if document.problems:
            return document.problems
        fonts.append(sorted({line.split()[0].split("+")[-1] + " " + line.split()[2]
                             for line in pdffonts(document.pdf)}))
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
