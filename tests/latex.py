#!/usr/bin/env python3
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

usage: latex.py QUORVA STYLE_DIR README FOLDER...   (a missing folder is skipped)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from testlib import report, run_filter, sdl_files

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


def compile_document(work, name, options, parts, engine="pdflatex", preamble="",
                     documentclass="article", between=None):
    """A document of the parts (filter outputs), each set by \\quorvainput;
    between(k) is body text put before part k. Returns the problems found."""
    body = []
    for k, text in enumerate(parts):
        part = f"{name}-{k}"
        with open(os.path.join(work, part + ".tex"), "wb") as f:
            f.write(text)
        if between:
            body.append(between(k))
        body.append(f"\\quorvainput{{{part}}}")
    return run_latex(work, name, f"\\documentclass{{{documentclass}}}\n{preamble}"
                     f"\\usepackage[{options}]{{quorva}}\n"
                     "\\pagestyle{empty}\n\\begin{document}\n" + "\n".join(body)
                     + "\n\\end{document}\n", engine)


def run_latex(work, name, document, engine="pdflatex", args=()):
    """Compiles the document as NAME.tex in work; the problems found: a
    failed run, an error, a character missing from a font."""
    with open(os.path.join(work, name + ".tex"), "w") as f:
        f.write(document)
    proc = subprocess.run([engine, "-interaction=nonstopmode", "-halt-on-error", *args, name],
                          cwd=work, capture_output=True)
    log = read_log(work, name)
    errors = ["\n    ".join(log[i:i + 4]) for i, line in enumerate(log) if line.startswith("!")]
    problems = []
    if proc.returncode != 0:
        problems.append(f"{engine} exit status {proc.returncode}")
    problems += errors[:10]
    problems += [line for line in log if line.startswith("Missing character")][:10]
    return problems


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


def check_columns(work):
    """Every word of COLUMNS starts at left margin + column x one character."""
    # A row: the words whose boxes end within 3 pt of each other (a bold
    # font's box is not the regular one's).
    rows = []
    for x0, _, _, y1, w in sorted(words(os.path.join(work, "columns.pdf")), key=lambda t: t[3]):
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
    problems = run_latex(work, "last-plain",
                            "\\documentclass{article}\n\\pagestyle{empty}\n\\begin{document}\n"
                            + readme_tabbing(readme).replace("FILE", "last-plain-0")
                            + "\\end{document}\n")
    failed |= report("README's plain tabbing: the number of a last line without a line feed "
                     "stands flush right", problems or check_last_number(work, "last-plain"))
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


def round_trip(quorva, work, texts, names, engine, options, numbered, preamble=""):
    """One document of all texts in engine, style [options]; each listing's
    text on the page must equal its source."""
    name = f"trip-{engine}-{options.replace(',', '-') or 'default'}-{'n' if numbered else 'plain'}"
    if preamble:
        name += "-" + re.sub(r"\W+", "", preamble)
    parts = [filtered(quorva, t, numbered) for t in texts]
    problems = compile_document(work, name, options, parts, engine, WIDE_PAGE + preamble,
                                between=lambda k: f"\\noindent {FILE_MARK}{k}\n")
    if problems:
        return problems
    text = raw_text(os.path.join(work, name + ".pdf"))
    pieces = re.split(rf"^{FILE_MARK}(\d+)$", text.replace("\f", "\n"), flags=re.M)
    got = {int(k): body for k, body in zip(pieces[1::2], pieces[2::2])}
    shown = 0
    for k, (data, path) in enumerate(zip(texts, names)):
        expected = source_lines(data)
        lines = page_lines(got.get(k, ""), numbered, "leftnumbers" in options)
        if lines != expected and len(problems) >= 8:
            shown += 1
        elif lines != expected:
            at = next((i for i, (a, b) in enumerate(zip(lines, expected)) if a != b),
                      min(len(lines), len(expected)))
            problems.append(f"{path}: line {at + 1} of the text reads back as "
                            f"{lines[at] if at < len(lines) else None!r}, "
                            f"expected {expected[at] if at < len(expected) else None!r}")
    if shown:
        problems.append(f"and {shown} more files")
    return problems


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


def bad_bytes(quorva, work, engine, options):
    """The marks stand where the bad bytes stood, one package warning names
    each line that has them, and the rest of the text copies unchanged."""
    name = f"bad-{engine}-{options or 'default'}"
    problems = compile_document(work, name, options, [filtered(quorva, BAD_BYTES, False)], engine)
    if problems:
        return problems
    text = raw_text(os.path.join(work, name + ".pdf"))
    lines = page_lines(text, False, False)
    marks = sum(line.count("\ufffd") for line in lines)
    # XeTeX reads a cut-short character as one U+FFFD; the others mark each byte.
    wanted = {bad_byte_count(BAD_BYTES) - (1 if engine == "xelatex" else 0)}
    if marks not in wanted:
        problems.append(f"{marks} marks on the page, expected {wanted}")
    kept = [re.sub(r"\ufffd", "", line) for line in lines]
    expected = [re.sub(r"\ufffd", "", line) for line in source_lines(
        re.sub(rb"[\x00-\x08\x0b-\x1f\x7f]", b"", BAD_BYTES.replace(b"\r\n", b"\n")))]
    if kept != expected:
        problems.append(f"the text around the marks reads back as {kept}, expected {expected}")
    # The log folds its lines at 79 characters.
    warned = sorted({int(m) for m in re.findall(r"Line (\d+) of \S+ holds a byte",
                                              "".join(read_log(work, name)))})
    if warned != [1, 2, 3, 4]:
        problems.append(f"warnings name the lines {warned}, expected 1 to 4")
    return problems


def unsettable_character(quorva, work):
    """pdfLaTeX: a character that LaTeX cannot set in T1 (a lambda) is a mark
    with its own warning, not an error."""
    with open(os.path.join(work, "unset-0.tex"), "wb") as f:
        f.write(filtered(quorva, "task x := \u03bb;\n".encode(), False))
    problems, found = document(work, "unset", "\\usepackage{quorva}\n\\pagestyle{empty}\n",
                               "\\quorvainput{unset-0}")
    got = " ".join(w[4] for w in found)
    log = "".join(read_log(work, "unset"))
    if not problems and (got != "task x := \ufffd;" or "cannot set; it is shown as a mark" not in log):
        problems.append(f"reads back as {got!r}; the warning is missing or wrong")
    return problems


# Languages that change characters or their spacing: babel's ngerman makes "
# a shorthand, French spaces out ; : ! ? (babel in pdfTeX and LuaTeX,
# polyglossia in XeTeX and LuaTeX).
LANGUAGES = [("pdflatex", "\\usepackage[ngerman]{babel}\n"),
             ("pdflatex", "\\usepackage[french]{babel}\n"),
             ("lualatex", "\\usepackage[french]{babel}\n"),
             ("xelatex", "\\usepackage{polyglossia}\\setmainlanguage{french}\n"),
             ("lualatex", "\\usepackage{polyglossia}\\setmainlanguage{german}\n"),
             ("xelatex", "\\usepackage[ngerman]{babel}\n")]


def body_fonts(work, documentclass, options, engine="pdflatex"):
    """The fonts of a page of body text, with the style loaded and without."""
    fonts = []
    for use in ("", f"\\usepackage[{options}]{{quorva}}\n"):
        name = f"body-{documentclass}-{options or 'default'}-{'style' if use else 'none'}"
        problems = run_latex(work, name, f"\\documentclass{{{documentclass}}}\n{use}"
                             "\\begin{document}\nBody text, \\textbf{bold} and "
                             "\\texttt{typewriter}.\n\\end{document}\n", engine)
        if problems:
            return problems
        listing = subprocess.run(["pdffonts", name + ".pdf"], cwd=work, capture_output=True,
                                 check=True).stdout.decode().split("\n")[2:]
        fonts.append(sorted({line.split()[0].split("+")[-1] + " " + line.split()[2]
                             for line in listing if line.strip()}))
    if fonts[0] != fonts[1]:
        return [f"body fonts without the style {fonts[0]}, with it {fonts[1]}"]
    return []


# The style's keys, measured on the page.
def document(work, name, preamble, body, engine="pdflatex", documentclass="{article}", args=()):
    """Compiles a document of body; returns (problems, words of its pages).
    documentclass: the class with its options, as \\documentclass takes them."""
    problems = run_latex(work, name, f"\\documentclass{documentclass}\n{preamble}"
                         "\\begin{document}\n" + body + "\n\\end{document}\n", engine, args)
    found = words(os.path.join(work, name + ".pdf")) if not problems else []
    return problems, found


def numbers_and_text(found):
    numbers = [w for w in found if re.fullmatch(r"\d+", w[4])]
    text = [w for w in found if not re.fullmatch(r"\d+", w[4])]
    return numbers, text


def key_checks(quorva, work):
    """Each key's effect on the page."""
    with open(os.path.join(work, "spec.tex"), "wb") as f:
        f.write(filtered(quorva, LAST_LINE + b"\n  task x := 1;\n", True))
    checks = {}
    style = "\\usepackage{quorva}\n\\pagestyle{empty}\n"

    problems, found = document(work, "key-none", style, "\\quorvainput[numbers=none]{spec}")
    numbers, _ = numbers_and_text(found)
    checks["numbers=none: no number on the page"] = problems or (
        [f"numbers on the page: {[w[4] for w in numbers]}"] if numbers else [])

    problems, found = document(work, "key-left", style, "\\quorvainput[numbers=left]{spec}")
    numbers, text = numbers_and_text(found)
    checks["numbers=left: every number left of the text"] = problems or (
        [] if len(numbers) == 4 and max(w[2] for w in numbers) < min(w[0] for w in text)
        else [f"numbers {numbers}, text from x {min(w[0] for w in text)}"])

    problems, found = document(work, "key-size", style,
                               "\\quorvainput{spec}\\newpage\\quorvainput[font=\\tiny]{spec}")
    heights = {}
    if not problems:
        half = len(found) // 2
        for which, part in (("normal", found[:half]), ("tiny", found[half:])):
            numbers, text = numbers_and_text(part)
            heights[which] = (max(w[3] - w[1] for w in numbers), max(w[3] - w[1] for w in text))
    checks["font=\\tiny: the numbers smaller too, and still smaller than the text"] = problems or (
        [] if heights["tiny"][0] < heights["normal"][0] and heights["tiny"][0] < heights["tiny"][1]
        else [f"number and text heights {heights}"])

    problems, _ = document(work, "key-tabs", "\\usepackage[tabs=20]{quorva}\n", "\\quorvainput{spec}")
    checks["\\usepackage[tabs=20]{quorva} is taken"] = problems
    with open(os.path.join(work, "wide.tex"), "wb") as f:
        f.write(filtered(quorva, b"\t".join(b"t%d" % k for k in range(270)) + b"\n", False))
    problems, found = document(work, "key-tabs300", style, "\\quorvainput[tabs=300]{wide}")
    checks["tabs=300: a line over 270 tab stops"] = problems

    problems, _ = document(work, "key-unknown", style, "\\quorvainput[bogus=1]{spec}")
    log = "".join(read_log(work, "key-unknown"))
    checks["an unknown key is an error that names it and lists the keys"] = (
        [] if "Unknown key `bogus'" in log and "the keys are typewriter" in log
        else ["no such error in the log"])

    with open(os.path.join(work, "long.tex"), "wb") as f:
        f.write(filtered(quorva, b"process p;\n" + b"  task x := " + b"a + " * 40 + b"b;\n", True))
    problems, _ = document(work, "key-long", style, "\\quorvainput[typewriter]{long}")
    log = "".join(read_log(work, "key-long"))
    checks["a line wider than \\linewidth is named in a warning, with its excess"] = problems or (
        [] if re.search(r"long: 1 line wider than \\linewidth;.*line 2, by [\d.]+pt", log)
        else ["no such warning in the log"])

    problems, found = document(work, "key-fit", "\\usepackage{quorva}\n\\pagestyle{empty}\n",
                               "\\noindent LEFT\\hfill RIGHT\\par\\quorvainput[typewriter,fit]{long}"
                               "\\quorvainput[typewriter,fit]{spec}", documentclass="{IEEEtran}")
    edge = [w[2] for w in found if w[4] == "RIGHT"]
    log = "".join(read_log(work, "key-fit"))
    past = [w for w in found if edge and w[2] > edge[0] + 0.5]
    checks["fit: a wide listing stays inside an IEEEtran column, and the log says its size"] = (
        problems or ([] if edge and not past and "long set at" in log
                     else [f"words past the column's edge {edge}: {past[:5]}"]))
    return checks


def encoding_latin1(quorva, work, engine):
    """encoding=latin1 reads a Latin-1 file's letters as themselves."""
    source = "process café; /* grüße, Straße */\n".encode("latin-1")
    name = f"latin1-{engine}"
    with open(os.path.join(work, name + "-0.tex"), "wb") as f:
        f.write(filtered(quorva, source, False))
    problems, found = document(work, name, "\\usepackage{quorva}\n\\pagestyle{empty}\n",
                               f"\\quorvainput[encoding=latin1]{{{name}-0}}", engine)
    got = " ".join(w[4] for w in found)
    return problems or ([] if got == source.decode("latin-1").strip() else [f"reads back as {got!r}"])


def quorva_file(quorva, work):
    """\\quorvafile runs the filter with shell escape, and says what to do
    without it."""
    folder = os.path.join(work, "qfile")
    os.mkdir(folder)
    shutil.copy(os.path.join(work, "quorva.sty"), folder)
    with open(os.path.join(folder, "spec.pr"), "wb") as f:
        f.write(LAST_LINE + b"\n")
    preamble = ("\\usepackage{quorva}\n"
                f"\\renewcommand\\quorvacommand{{{os.path.abspath(quorva)}}}\n")
    problems, found = document(folder, "doc", preamble, "\\quorvafile{spec.pr}",
                               args=["-shell-escape"])
    left = sorted(set(os.listdir(folder)) - {"quorva.sty", "spec.pr", "doc.tex", "doc.log",
                                              "doc.aux", "doc.pdf", "doc-quorva-1.tex"})
    if not problems and ([w[4] for w in found[:2]] != ["process", "p;"] or left):
        problems.append(f"words {[w[4] for w in found[:4]]}, files left {left}")
    os.remove(os.path.join(folder, "doc-quorva-1.tex"))
    run_latex(folder, "doc", f"\\documentclass{{article}}\n{preamble}\\begin{{document}}\n"
              "\\quorvafile{spec.pr}\n\\end{document}\n", "pdflatex", ["-no-shell-escape"])
    log = "".join(read_log(folder, "doc"))
    if "Cannot set spec.pr" not in log or "-shell-escape" not in log or "quorva -n" not in log:
        problems.append("without shell escape: no error naming both remedies")
    return problems


def latexmk_rule(quorva, work, rcfile, extension):
    """latexmk with the style's rc file makes spec.tex from spec.EXTENSION,
    and again when that source changes."""
    folder = os.path.join(work, "mk-" + extension)
    os.mkdir(folder)
    shutil.copy(os.path.join(work, "quorva.sty"), folder)
    with open(os.path.join(folder, "doc.tex"), "w") as f:
        f.write("\\documentclass{article}\n\\usepackage{quorva}\n\\begin{document}\n"
                "\\quorvainput{spec}\n\\end{document}\n")
    env = dict(os.environ, PATH=os.path.dirname(os.path.abspath(quorva)) + os.pathsep
               + os.environ.get("PATH", ""))
    problems = []
    for word in (b"first", b"second"):
        with open(os.path.join(folder, "spec." + extension), "wb") as f:
            f.write(b"process " + word + b";\n")
        proc = subprocess.run(["latexmk", "-pdf", "-r", rcfile, "doc.tex"], cwd=folder, env=env,
                              capture_output=True)
        text = subprocess.run(["pdftotext", "-raw", "doc.pdf", "-"], cwd=folder,
                              capture_output=True).stdout
        if proc.returncode != 0 or word not in text:
            problems.append(f"latexmk status {proc.returncode}, the page has {text[:60]!r}, "
                            f"expected {word!r}")
        time.sleep(1.1)  # file times in whole seconds
    return problems


# The classes of the field: each compiles listings without an error.
CLASSES = [("article", "", "pdflatex"), ("report", "", "pdflatex"),
           ("IEEEtran", "", "pdflatex"), ("acmart", "[sigconf]", "pdflatex"),
           ("llncs", "", "pdflatex"), ("elsarticle", "", "pdflatex"),
           ("beamer", "", "pdflatex"), ("IEEEtran", "", "lualatex"),
           ("beamer", "", "lualatex")]


def classes(quorva, work, documentclass, options, engine):
    if documentclass == "beamer":
        body = ("\\begin{frame}\n\\quorvainput[font=\\tiny]{spec}\n\\end{frame}\n"
                "\\begin{frame}[fragile]\n\\quorvainput[typewriter,fit]{long}\n\\end{frame}")
    else:
        body = "\\quorvainput{spec}\\quorvainput[typewriter,fit]{long}"
    name = f"class-{documentclass}-{engine}"
    problems, found = document(work, name, "\\usepackage{quorva}\n", body, engine,
                               f"{options}{{{documentclass}}}")
    return problems or ([] if any(w[4] == "endprocess" for w in found) else ["no listing on the page"])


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
        for engine in ENGINES:
            problems = compile_document(work, "columns", "typewriter",
                                        [filtered(quorva, COLUMNS, False)], engine)
            if not problems:
                problems = check_columns(work)
            failed |= report(f"{engine}, typewriter: every word at its input column", problems)
        failed |= last_line_numbers(quorva, work, readme)
        for title, problems in key_checks(quorva, work).items():
            failed |= report(title, problems)
        for engine in ENGINES:
            failed |= report(f"{engine}: encoding=latin1 reads Latin-1 letters",
                             encoding_latin1(quorva, work, engine))
        failed |= report("pdflatex: a character LaTeX cannot set is a mark with a warning",
                         unsettable_character(quorva, work))
        failed |= report("\\quorvafile, with shell escape and without", quorva_file(quorva, work))
        for extension in ("pr", "sdl"):
            failed |= report(f"latexmk with latex/latexmkrc makes the listing from .{extension}, "
                             "and again after a change",
                             latexmk_rule(quorva, work, os.path.join(style, "latexmkrc"),
                                          extension))
        for documentclass, options, engine in CLASSES:
            failed |= report(f"{documentclass}{options}, {engine}: listings compile",
                             classes(quorva, work, documentclass, options, engine))
        for engine in ENGINES:
            for options in ("", "typewriter"):
                failed |= report(f"{engine}, style [{options}]: bytes that are not text show "
                                 "as marks, and nothing else is lost",
                                 bad_bytes(quorva, work, engine, options))
        for documentclass in ("article", "IEEEtran", "acmart"):
            for options in ("", "typewriter"):
                failed |= report(f"{documentclass}: the style [{options}] leaves the body's "
                                 "fonts as they were", body_fonts(work, documentclass, options))
        fixture = [t for t, f in zip(texts, files) if f.endswith("characters.pr")]
        for engine, preamble in LANGUAGES if fixture else []:
            for options in ("", "typewriter"):
                problems = round_trip(quorva, work, fixture, ["characters.pr"], engine, options,
                                      False, preamble)
                failed |= report(f"{engine}, {preamble.strip()}, style [{options}]: no "
                                 "shorthand or punctuation spacing in the listing", problems)
        for engine in ENGINES:
            for options in ("", "typewriter"):
                for numbered in (False, True):
                    failed |= report(f"{engine}, style [{options}], "
                                     f"{'-n' if numbered else 'no numbers'}: the text read "
                                     "back from the page is the source",
                                     round_trip(quorva, work, texts, files, engine, options,
                                                numbered))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
