#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The page fuzz: random SDL-like files full of hostile bytes, through the
filter and the style, read back from the page.

Each seed makes one file (random.Random(seed): the same file on every run and
machine): lines of keywords in lowercase and capitals, names, numbers,
operators, strings, both kinds of comment and LaTeX's special characters,
indented and spaced by blanks and tabs, and mixed in among them UTF-8
characters of two, three and four bytes (some that Latin Modern lacks, the
soft hyphen, U+FFFD itself), bytes that are not UTF-8 (lone continuation
bytes, C0, C1, F5 to FF, a start cut short before a blank, a brace, a line
end or the end of the file, overlong forms, surrogates, Latin-1 letters),
control bytes, carriage returns inside a line, CRLF line ends, a missing
final line feed, empty lines and lines of a character or two.

For one engine, each mode (default, typewriter) and numbering (right and
left with the filter's -n, none without it) is a cell: the files of a cell
are the listings of one document. In each cell:

- the run succeeds, with no TeX error and no `Missing character' in the log;
- the text of each listing that pdftotext -raw reads back is the model of
  its source, line by line (page_model says what a line must read);
- the log has a warning of the package for every line of a listing that
  holds a mark (a byte that is not text, or a character the font lacks),
  naming it by its number counted in line feeds, and for no other line.

A document that fails to run, or lacks a character, is set again one file at
a time, so that the report names the seeds that fail. The suite runs
SUITE_SEEDS, which between them hold every kind of hostile input (KINDS); a
larger run goes by hand.

usage: page_fuzz.py QUORVA STYLE_DIR ENGINE [--seeds A-B] [--jobs N] [--keep DIR]

--seeds A-B runs the seeds A to B (BATCH files to a document) instead of the
suite's; --jobs N sets N documents at a time; --keep DIR writes the source of
each failing seed to DIR/seed-N.pr, and the document that showed the failure
beside it (ENGINE-MODE-NUMBERS-SEEDS.tex, .log, .pdf and its listings).
"""
import argparse
import concurrent.futures
import os
import random
import re
import shutil
import sys
import tempfile

from latex.harness import (FILE_MARK, WIDE_PAGE, build, first_difference, listings,
                           page_lines, raw_text, source_lines, with_style)
from testlib import copy_style, report, run_filter

# The kinds of hostile input a file may hold, as the generator records them.
KINDS = ("two-byte character", "three-byte character", "four-byte character",
         "character the fonts lack", "U+FFFD", "soft hyphen",
         "continuation byte", "C0 or C1", "F5 to FF", "Latin-1 letter",
         "start cut short before a blank", "start cut short before a brace",
         "start cut short at a line end", "start cut short at the end of the file",
         "overlong form", "surrogate", "beyond U+10FFFF",
         "NUL", "BEL", "VT", "FF", "ESC", "DEL",
         "CR alone", "CR beside a blank", "CRLF line end", "no final line feed",
         "CR at the end of the file",
         "empty line", "line of blanks", "line of a character or two", "tab",
         "LaTeX special")

# The suite's seeds: together they hold every kind of KINDS (main checks that
# they still do when the generator changes).
SUITE_SEEDS = (0, 1, 2, 38, 139, 367)

# How many files one document sets in a run by hand; the suite's seeds make
# one document per cell.
BATCH = 8

KEYWORDS = ("process", "state", "input", "output", "task", "decision", "endstate",
            "nextstate", "dcl", "endprocess", "enddecision", "start", "stop", "signal",
            "else", "join", "from", "to")
OPERATORS = (":=", "->", "/=", "<=", ">=", "//", ";", ",", "(", ")", "=", "+", "-", "*",
             "<", ">", "|", "!", ".", ":")
SPECIALS = ("#", "$", "%", "&", "~", "_", "^", "\\", "{", "}")

# Well-formed characters: Latin-1's letters and signs, the letters beyond it
# that T1 sets, and some of three and four bytes.
LETTERS = "àáâãäåæçèéêëìíîïðñòóôõöøùúûüýþÿÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝÞß"
SIGNS = "¡¢£¤¥¦§¨©ª«¬®¯°±²³´µ¶·¸¹º»¼½¾¿×÷"
TWO_BYTES = LETTERS + SIGNS + "ŒœŠšŸŽž"
THREE_BYTES = "€…"
SOFT_HYPHEN = "\u00ad"
REPLACEMENT = "\ufffd"
LACKED = "λЖ中😀"

# The characters of the repertoire above that the listing's font lacks, by
# engine and mode (each shows as a mark that copies as the character, with a
# warning), with the font. Found from the fonts
# themselves, for every character generated here: in LuaLaTeX,
# font.getfont(id).characters of each OpenType file; in XeLaTeX,
# \iffontchar on the same files; in pdfLaTeX, each character set in T1 lmr
# and T1 lmtt through LaTeX's UTF-8 definitions for T1 and TS1, which give
# `Unicode character ... not set up for use with LaTeX' for these and
# neither that error nor `Missing character' for the others. (The soft
# hyphen, which all of them have or map, is the model's own case.) Only
# keywords are bold, and they are ASCII: the regular fonts are the ones.
FONT_LACKS = {
    ("pdflatex", ""): set("\ufffdλЖ中😀"),            # T1 lmr (ec-lmr10), TS1
    ("pdflatex", "typewriter"): set("\ufffdλЖ中😀"),  # T1 lmtt (ec-lmtt10), TS1
    ("lualatex", ""): set("\ufffdλЖ中😀"),            # lmroman10-regular.otf
    ("lualatex", "typewriter"): set("\ufffdλЖ中😀"),  # lmmono10-regular.otf
    ("xelatex", ""): set("\ufffdλЖ中😀"),             # lmroman10-regular.otf
    ("xelatex", "typewriter"): set("\ufffdλЖ中😀"),   # lmmono10-regular.otf
}

# Bytes that make no UTF-8 character, by kind.
CUT_STARTS = (b"\xc3", b"\xce", b"\xe2", b"\xe2\x82", b"\xe4\xb8", b"\xf0", b"\xf0\x9f",
              b"\xf0\x9f\x98")
OVERLONG = (b"\xc0\xaf", b"\xc1\xbf", b"\xe0\x80\xaf", b"\xe0\x9f\xbf", b"\xf0\x80\x80\xaf",
            b"\xf0\x8f\xbf\xbf")
SURROGATES = (b"\xed\xa0\x80", b"\xed\xaf\xbf", b"\xed\xb0\x80", b"\xed\xbf\xbf")
CONTROLS = {"NUL": b"\x00", "BEL": b"\x07", "VT": b"\x0b", "FF": b"\x0c", "ESC": b"\x1b",
            "DEL": b"\x7f"}


def utf8(text):
    return text.encode("utf-8")


def hostile(rng, kinds):
    """One hostile item that stands on its own between blanks or ASCII
    characters (so that it cannot join a neighbour into a character), and
    records its kind."""
    kind = rng.choice(("two-byte character", "two-byte character", "three-byte character",
                       "four-byte character", "character the fonts lack", "U+FFFD",
                       "soft hyphen", "continuation byte", "C0 or C1", "F5 to FF",
                       "Latin-1 letter", "start cut short before a blank",
                       "start cut short before a brace", "overlong form", "surrogate",
                       "beyond U+10FFFF", *CONTROLS))
    kinds.add(kind)
    if kind == "two-byte character":
        return utf8(rng.choice(TWO_BYTES))
    if kind == "three-byte character":
        return utf8(rng.choice(THREE_BYTES + "中"))
    if kind == "four-byte character":
        return utf8("😀")
    if kind == "character the fonts lack":
        return utf8(rng.choice(LACKED))
    if kind == "U+FFFD":
        return utf8(REPLACEMENT)
    if kind == "soft hyphen":
        return utf8(SOFT_HYPHEN)
    if kind == "continuation byte":
        return bytes([rng.randrange(0x80, 0xC0)])
    if kind == "C0 or C1":
        return rng.choice((b"\xc0", b"\xc1"))
    if kind == "F5 to FF":
        return bytes([rng.randrange(0xF5, 0x100)])
    if kind == "Latin-1 letter":
        return rng.choice(LETTERS).encode("latin-1")
    if kind == "start cut short before a blank":
        return rng.choice(CUT_STARTS) + rng.choice((b" ", b"\t"))
    if kind == "start cut short before a brace":
        return rng.choice(CUT_STARTS) + rng.choice((b"{", b"}"))
    if kind == "overlong form":
        return rng.choice(OVERLONG)
    if kind == "surrogate":
        return rng.choice(SURROGATES)
    if kind == "beyond U+10FFFF":
        return b"\xf4\x90\x80\x80"
    return CONTROLS[kind]


def word(rng):
    """A keyword in one of its spellings, a name or a number."""
    pick = rng.random()
    if pick < 0.35:
        spell = rng.choice((str.lower, str.upper, str.capitalize))
        return utf8(spell(rng.choice(KEYWORDS)))
    if pick < 0.8:
        return utf8(rng.choice("abcdefghijklmnopqrstuvwxyz_") + "".join(
            rng.choice("abcdefghijklmnopqrstuvwxyz0123456789_") for _ in range(rng.randint(0, 7))))
    return utf8(str(rng.randint(0, 99999)))


def inside(rng, token, kinds):
    """token with a hostile item or a carriage return put between two of its
    characters (ASCII on both sides), or token unchanged if it is too short."""
    if len(token) < 2:
        return token
    at = rng.randint(1, len(token) - 1)
    if rng.random() < 0.25:
        kinds.add("CR alone")
        item = b"\r"
    else:
        item = hostile(rng, kinds)
    return token[:at] + item + token[at:]


def token(rng, kinds, nested=False):
    """A word, operator, special, string, block comment or hostile item."""
    pick = rng.random()
    if pick < 0.16:
        return hostile(rng, kinds)
    if pick < 0.24:
        kinds.add("LaTeX special")
        return utf8(rng.choice(SPECIALS))
    if pick < 0.38:
        return utf8(rng.choice(OPERATORS))
    if pick < 0.46 and not nested:
        words = b" ".join(token(rng, kinds, True) for _ in range(rng.randint(0, 3)))
        return (b"'%s'" if rng.random() < 0.6 else b"/* %s */") % words
    text = word(rng)
    return inside(rng, text, kinds) if rng.random() < 0.12 else text


def gap(rng, kinds):
    """What stands between two tokens: a blank mostly, else a run of blanks
    and tabs, or a carriage return beside a blank."""
    pick = rng.random()
    if pick < 0.7:
        return b" "
    if pick < 0.73:
        kinds.add("CR beside a blank")
        return rng.choice((b" \r", b"\r ", b" \r "))
    text = b"".join(rng.choice((b" ", b"\t")) for _ in range(rng.randint(1, 5)))
    if b"\t" in text:
        kinds.add("tab")
    return text


def indentation(rng, kinds):
    text = b"".join(rng.choice((b" ", b" ", b"\t")) for _ in range(rng.choice((0, 0, 2, 4, 6))))
    if b"\t" in text:
        kinds.add("tab")
    return text


def code_line(rng, kinds):
    """A line of tokens, perhaps with a line comment, perhaps ending in a
    start cut short."""
    parts = [indentation(rng, kinds)]
    for k in range(rng.randint(1, 7)):
        parts += [gap(rng, kinds)] if k else []
        parts.append(token(rng, kinds))
    if rng.random() < 0.15:
        parts += [b" -- ", b" ".join(token(rng, kinds, True) for _ in range(rng.randint(1, 3)))]
    if rng.random() < 0.05:
        kinds.add("start cut short at a line end")
        parts.append(rng.choice(CUT_STARTS))
    return b"".join(parts)


def short_line(rng, kinds):
    """A line of only a character or two: a hostile item or a special,
    perhaps with an ASCII character before or after it (never two hostile
    items, which could join into a character)."""
    kinds.add("line of a character or two")
    item = hostile(rng, kinds) if rng.random() < 0.7 else utf8(rng.choice(SPECIALS))
    other = utf8(rng.choice("x;()'0{}\\"))
    return rng.choice((item, item, other + item, item + other))


def line(rng, kinds):
    pick = rng.random()
    if pick < 0.07:
        kinds.add("empty line")
        return b""
    if pick < 0.1:
        kinds.add("line of blanks")
        return indentation(rng, kinds) + b" "
    if pick < 0.17:
        return short_line(rng, kinds)
    return code_line(rng, kinds)


def sdl_file(seed):
    """The file of seed and the kinds of hostile input it holds."""
    rng = random.Random(seed)
    kinds = set()
    ends = rng.choice((b"\n", b"\n", b"\r\n", b"mixed"))
    lines = [line(rng, kinds) for _ in range(rng.randint(4, 12))]
    data = b""
    for k, text in enumerate(lines):
        end = rng.choice((b"\n", b"\r\n")) if ends == b"mixed" else ends
        if end == b"\r\n":
            kinds.add("CRLF line end")
        last = k == len(lines) - 1
        if last and rng.random() < 0.3:
            kinds.add("no final line feed")
            end = b""
            pick = rng.random()
            if pick < 0.4:
                kinds.add("start cut short at the end of the file")
                text += rng.choice(CUT_STARTS)
            elif pick < 0.55:
                kinds.add("CR at the end of the file")
                text += b"\r"
        data += text + end
    return data, kinds


def character_length(data, i):
    """The length of the well-formed UTF-8 character at data[i] (no overlong
    form, no surrogate, nothing above U+10FFFF: what Python's strict decoder
    takes), or 0 if none starts there."""
    for n in (1, 2, 3, 4):
        try:
            data[i:i + n].decode("utf-8")
            return n
        except UnicodeDecodeError:
            pass
    return 0


def characters(data):
    """The source's characters, None for each byte that is part of none.
    (Python's decoder with errors="replace" would make one U+FFFD of a start
    and the continuation bytes that follow it.)"""
    i = 0
    while i < len(data):
        n = character_length(data, i)
        yield data[i:i + n].decode("utf-8") if n else None
        i += n or 1


def page_model(data, lacks):
    """What each line of the source (split at line feeds) must read on the
    page, and the numbers of the lines that hold a mark: a character is
    itself (one the font lacks is a mark that copies as itself), a soft
    hyphen is itself, and every byte that is not UTF-8 and every control
    byte but the tab is a mark, U+FFFD, where a carriage return is nothing at
    all."""
    lines, marked = [[]], set()
    for ch in characters(data):
        if ch == "\n":
            lines.append([])
        elif ch == "\r":
            continue
        elif ch is None or (ch < " " and ch != "\t") or ch == "\x7f":
            lines[-1].append(REPLACEMENT)
            marked.add(len(lines))
        else:
            lines[-1].append(ch)
            if ch in lacks:
                marked.add(len(lines))
    if data.endswith(b"\n"):
        lines.pop()
    return ["".join(chars) for chars in lines], marked


def expected(data, lacks):
    """(source line number, the text compared) for each line of the model
    that is compared at all, and the numbers of the lines that hold a mark."""
    compared = []
    lines, marked = page_model(data, lacks)
    for number, text in enumerate(lines, 1):
        compared += [(number, t) for t in source_lines(utf8(text))]
    return compared, marked


class Cell:
    """An engine, a mode and a numbering: the style's keys and the filter's
    command line."""

    def __init__(self, engine, mode, numbers):
        self.engine, self.mode, self.numbers = engine, mode, numbers
        self.options = ",".join(filter(None, (mode, f"numbers={numbers}")))
        self.args = [] if numbers == "none" else ["-n"]
        self.name = f"{engine}-{mode or 'default'}-{numbers}"


def cells(engine):
    return [Cell(engine, mode, numbers) for mode in ("", "typewriter")
            for numbers in ("right", "left", "none")]


WARNING = re.compile(r"Package quorva Warning: Line (\d+) of (\S+) holds")


def listing_problems(data, text, log, part, cell):
    """What is wrong with one listing: its text on the page against the model,
    and the warnings that name its lines against the lines with marks."""
    want, marked = expected(data, FONT_LACKS[cell.engine, cell.mode])
    got = page_lines(text, bool(cell.args), cell.numbers == "left")
    problems = []
    if got != [t for _, t in want]:
        at = next((i for i, (a, (_, b)) in enumerate(zip(got, want)) if a != b),
                  min(len(got), len(want)))
        number = want[at][0] if at < len(want) else None
        source = data.split(b"\n")[number - 1] if number else b""
        problems.append(f"source line {number} {source!r}: "
                        + first_difference(got, [t for _, t in want]))
    warned = {int(n) for n, name in WARNING.findall(log) if name == part}
    if warned - marked:
        problems.append(f"warnings name lines {sorted(warned - marked)}, which hold no mark")
    if marked - warned:
        problems.append(f"no warning names lines {sorted(marked - warned)}, which hold marks")
    return problems


def set_cell(quorva, work, cell, seeds, sources, tag):
    """Sets the files of seeds as the listings of one document in cell.
    Returns a dict from each failing seed to (the document, its problems),
    and whether the document ran without a problem of its own (an error, a
    failed run, a missing character), which a listing cannot be told by."""
    parts, failures = {}, {}
    name = f"{cell.name}-{tag}"
    for seed in seeds:
        out, problems = run_filter(quorva, sources[seed], cell.args)
        if problems:
            failures[seed] = (name, [f"the filter: {p}" for p in problems])
        else:
            parts[seed] = out
    order = list(parts)
    if not order:
        return failures, True
    document = build(work, name,
                     listings(work, name, [parts[s] for s in order],
                              lambda k: f"\\noindent {FILE_MARK}{k}\n"),
                     with_style(cell.options, WIDE_PAGE), cell.engine)
    # A missing character leaves the page set: its text still tells.
    if any(not p.startswith("Missing character") for p in document.problems):
        failures.update((seed, (name, document.problems[:3])) for seed in order)
        return failures, False
    pieces = re.split(rf"^{FILE_MARK}(\d+)$", raw_text(document.pdf).replace("\f", "\n"),
                      flags=re.M)
    texts = {int(k): body for k, body in zip(pieces[1::2], pieces[2::2])}
    for k, seed in enumerate(order):
        # Which listing lacked a character the log does not say; alone, it
        # is this one.
        problems = document.problems[:3] if len(order) == 1 else []
        problems += listing_problems(sources[seed], texts.get(k, ""), document.log,
                                     f"{name}-{k}", cell)
        if problems:
            failures[seed] = (name, problems)
    return failures, not document.problems


def run_batch(quorva, work, cell, batch, sources):
    """The seeds of batch in cell. A document that fails to run, or lacks a
    character, is set again one file at a time, to name the seeds that fail."""
    tag = str(batch[0]) if len(batch) == 1 else f"{batch[0]}-{batch[-1]}"
    failures, clean = set_cell(quorva, work, cell, batch, sources, tag)
    if not clean and len(batch) > 1:
        failures = {}
        for seed in batch:
            failures.update(set_cell(quorva, work, cell, [seed], sources, str(seed))[0])
    return cell, batch, failures


def keep_failure(keep, work, seed, data, document):
    """The failing source, and the document that showed it, into keep."""
    os.makedirs(keep, exist_ok=True)
    with open(os.path.join(keep, f"seed-{seed}.pr"), "wb") as f:
        f.write(data)
    for name in os.listdir(work):
        if name.startswith(document + ".") or re.fullmatch(rf"{document}-\d+\.tex", name):
            shutil.copy(os.path.join(work, name), keep)


def seed_range(text):
    found = re.fullmatch(r"(\d+)(?:-(\d+))?", text)
    if not found:
        raise argparse.ArgumentTypeError("seeds are A-B or N")
    first, last = int(found[1]), int(found[2] or found[1])
    if last < first:
        raise argparse.ArgumentTypeError(f"no seeds from {first} to {last}")
    return list(range(first, last + 1))


def arguments():
    parser = argparse.ArgumentParser(description="The page fuzz: see the module's docstring.")
    parser.add_argument("quorva")
    parser.add_argument("style")
    parser.add_argument("engine", choices=("pdflatex", "lualatex", "xelatex"))
    parser.add_argument("--seeds", type=seed_range, help="A-B: the seeds A to B")
    parser.add_argument("--jobs", type=int, default=min(6, os.cpu_count() or 1))
    parser.add_argument("--keep", help="a folder for the failing sources and documents")
    return parser.parse_args()


def coverage(seeds):
    """The kinds of KINDS that no file of seeds holds."""
    hit = set().union(*(sdl_file(seed)[1] for seed in seeds))
    return [kind for kind in KINDS if kind not in hit]


def main():
    args = arguments()
    seeds = args.seeds or list(SUITE_SEEDS)
    sources = {seed: sdl_file(seed)[0] for seed in seeds}
    failed = False
    if not args.seeds:
        # Should the generator change, the suite's seeds must still hold
        # every kind.
        missing = coverage(seeds)
        failed |= report(f"the suite's seeds {seeds} hold every kind of hostile input",
                         [f"no file holds: {', '.join(missing)}"] if missing else [])
    batches = [seeds[k:k + BATCH] for k in range(0, len(seeds), BATCH)]
    failing = {}
    with tempfile.TemporaryDirectory(prefix=f"quorva-page-fuzz-{args.engine}-") as work:
        copy_style(os.path.abspath(args.style), work)
        with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
            jobs = [pool.submit(run_batch, args.quorva, work, cell, batch, sources)
                    for cell in cells(args.engine) for batch in batches]
            for job in jobs:
                cell, batch, failures = job.result()
                failed |= report(
                    f"{cell.name} (style [{cell.options}], {'-n' if cell.args else 'no -n'}), "
                    f"seeds {' '.join(map(str, batch))}: the page reads as the model, a "
                    "warning for each line with a mark",
                    [f"seed {seed}: " + "; ".join(failures[seed][1]) for seed in sorted(failures)])
                for seed, (document, _) in failures.items():
                    failing.setdefault(seed, []).append(cell.name)
                    if args.keep:
                        keep_failure(args.keep, work, seed, sources[seed], document)
    if failing:
        print(f"{len(failing)} of {len(seeds)} seeds fail: "
              + " ".join(str(seed) for seed in sorted(failing)))
        seed, keep = min(failing), args.keep or "/tmp/quorva-page-fuzz"
        print(f"seed {seed} alone, its source {keep}/seed-{seed}.pr and its documents "
              f"{keep}/{args.engine}-MODE-NUMBERS-{seed}.*:\n"
              f"  {sys.executable} {os.path.abspath(__file__)} {os.path.abspath(args.quorva)} "
              f"{os.path.abspath(args.style)} {args.engine} --seeds {seed} --keep {keep}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
