#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""quorva's benchmark: throughput against the scanning floor and cat, long
tokens against ordinary text, peak memory, general highlighters, and the
style in pdflatex against listings, fancyvrb and minted.

usage: bench.py QUORVA FLOOR [--runs N] [--source DIR]... [--style DIR]
                [--style-runs N] [--no-minted] [--pygmentize PROGRAM]

Every figure is the median of N runs (default 11; pdflatex's, --style-runs,
default 11 too), the candidates interleaved run by run so that a slow spell of
the machine hits them all alike; a ratio is the median of the ratios within each
round. Times are the child's user plus system CPU time; pdflatex's include
the processes it runs (minted's pygmentize).
"""
import argparse
import os
import re
import resource
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MB = 1 << 20

# The test suite's rule for which files are SDL sources, and its keyword table.
sys.path.insert(0, os.path.join(HERE, "../tests"))
from keywords import keyword_table
from testlib import copy_style, sdl_files


def sdl_text(sources):
    parts = []
    for path in sdl_files(sources):
        with open(path, "rb") as f:
            data = f.read()
        parts.append(data if data.endswith(b"\n") else data + b"\n")
    if not parts:
        sys.exit("bench.py: no SDL files in " + ", ".join(sources))
    return b"".join(parts)


def repeated(text, size):
    data = text * (size // len(text) + 1)
    return data[:data.rindex(b"\n", 0, size) + 1]


def run(argv, path, cwd=None):
    """CPU seconds and peak resident KiB of one run, output to /dev/null.

    The run goes through GNU time, which forks the program from a small
    process: a child forked from this script would report this script's own
    memory as its peak. The CPU time is the one wait4 reports for GNU time and
    the program together, to the microsecond; GNU time's own figure has only
    two decimals, and its own share is a fraction of a millisecond."""
    with open(path, "rb") as stdin, open(os.devnull, "wb") as stdout, \
            tempfile.TemporaryFile() as stderr:
        old = os.getcwd()
        if cwd:
            os.chdir(cwd)
        try:
            pid = os.posix_spawn("/usr/bin/time", ["/usr/bin/time", "-f", "%M"] + argv,
                                 os.environ, file_actions=[
                                     (os.POSIX_SPAWN_DUP2, stdin.fileno(), 0),
                                     (os.POSIX_SPAWN_DUP2, stdout.fileno(), 1),
                                     (os.POSIX_SPAWN_DUP2, stderr.fileno(), 2)])
        finally:
            os.chdir(old)
        _, status, usage = os.wait4(pid, 0)
        stderr.seek(0)
        err = stderr.read()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"bench.py: {argv[0]} failed on {path}: {err[-300:]!r}")
    return usage.ru_utime + usage.ru_stime, int(err.decode().split()[-1])


def wall(argv, path):
    """Wall-clock seconds of one run: cat's CPU time is below GNU time's 10 ms."""
    with open(path, "rb") as stdin, open(os.devnull, "wb") as stdout:
        start = time.perf_counter()
        subprocess.run(argv, stdin=stdin, stdout=stdout, check=True)
        return time.perf_counter() - start


def instructions(argv, path):
    """Instructions executed, counted by callgrind: repeatable where times are not."""
    with tempfile.NamedTemporaryFile() as out, open(path, "rb") as stdin:
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out.name]
                       + argv, stdin=stdin, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        for line in open(out.name):
            if line.startswith("summary:"):
                return int(line.split()[1])
    return None


def medians(jobs, runs, cwd=None, base=None):
    """jobs: name -> (argv, path). Interleaved runs, every other round in the
    reverse order; median seconds and peak KiB. With base, also each job's
    median ratio to base within a round: a slow spell of the machine that
    hits some rounds then shifts no ratio, where it can shift one median of
    seconds against another."""
    times = {name: [] for name in jobs}
    peaks = {name: [] for name in jobs}
    for round_ in range(runs):
        order = list(jobs.items())
        for name, (argv, path) in order if round_ % 2 == 0 else reversed(order):
            t, rss = run(argv, path, cwd)
            times[name].append(t)
            peaks[name].append(rss)
    result = ({n: statistics.median(v) for n, v in times.items()},
              {n: statistics.median(v) for n, v in peaks.items()})
    if base is None:
        return result
    ratios = {n: statistics.median(a / b for a, b in zip(v, times[base]))
              for n, v in times.items()}
    return result + (ratios,)


def keywords(quorva):
    """The keywords, as the test suite reads them from the rule file that flex
    read for this build (beside the program, with the capitals put in)."""
    return sorted(keyword_table(os.path.join(os.path.dirname(quorva), "quorva.l")))


def pdflatex_seconds(folder, name, shell_escape=False, need_pdf=True):
    """CPU and wall-clock seconds of one pdflatex run on NAME.tex in folder
    (errors or not: a listing package that stumbles over a byte still sets
    the rest; log_errors tells). Without a PDF the bench stops, unless
    need_pdf is false. The CPU time is pdflatex's and that of every
    process it ran and waited for, as the kernel adds a waited-for child's
    time to its parent's: with shell escape, minted's shells and pygmentize."""
    pdf = os.path.join(folder, name + ".pdf")
    if os.path.exists(pdf):
        os.remove(pdf)
    start, start_wall = resource.getrusage(resource.RUSAGE_CHILDREN), time.perf_counter()
    subprocess.run(["pdflatex", "-interaction=batchmode"]
                   + (["-shell-escape"] if shell_escape else []) + [name], cwd=folder,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    end, end_wall = resource.getrusage(resource.RUSAGE_CHILDREN), time.perf_counter()
    if need_pdf and not os.path.exists(pdf):
        sys.exit(f"bench.py: pdflatex made no {name}.pdf in {folder}")
    return ((end.ru_utime - start.ru_utime) + (end.ru_stime - start.ru_stime),
            end_wall - start_wall)


def log_errors(folder, name):
    """The errors in NAME.log, each as its first line, and a missing PDF: in
    batch mode TeX goes on after an error, and a PDF made in spite of one is
    no figure of the document as written."""
    try:
        with open(os.path.join(folder, name + ".log"), errors="replace") as f:
            errors = [line.rstrip() for line in f if line.startswith("! ")]
    except FileNotFoundError:
        errors = [f"no {name}.log"]
    if not os.path.exists(os.path.join(folder, name + ".pdf")):
        errors.append(f"no {name}.pdf")
    return errors


def line_count(path):
    with open(path, "rb") as f:
        data = f.read()
    return data.count(b"\n") + (1 if data and not data.endswith(b"\n") else 0)


def keys_in_use(k, path):
    """The keys every listing of the keyed document is set with: a caption, a
    label, an excerpt (from the second line to two lines before the last;
    none for a file of fewer than 8 lines), highlighted lines and broken
    long lines."""
    keys = [f"caption={{File {k}}}", f"label={{lst:{k}}}"]
    lines = line_count(path)
    if lines >= 8:
        keys += ["firstline=2", f"lastline={lines - 2}"]
    return ",".join(keys + ["highlightlines={2,4-6}", "breaklines"])


def minted_version():
    """minted.sty's path and version (major, minor), or None where TeX has no
    minted."""
    found = subprocess.run(["kpsewhich", "minted.sty"], capture_output=True, text=True)
    path = found.stdout.strip()
    if found.returncode != 0 or not path:
        return None
    with open(path, errors="replace") as f:
        m = re.search(r"\\ProvidesPackage\{minted\}\s*\[\S+\s+v(\d+)\.(\d+)", f.read())
    return path, ((int(m.group(1)), int(m.group(2))) if m else (0, 0))


def minted_preamble(folder, quorva, pygmentize):
    """The preamble of the minted documents and how it loads the lexer, or
    None and why minted cannot run here.

    The lexer is the Pygments highlighter's (bench/highlighters/
    sdl_pygments.py), loaded from the document's folder, which pygmentize
    does only with -x. minted 2.x quotes the language since 2.7, so the
    documented "FILE.py:CLASS -x" name reaches pygmentize as one word, and no
    lexer has it; the -x comes instead from the program minted calls,
    \\MintedPygmentize, here a script that runs pygmentize -x. minted 3 calls
    Pygments through its own latexminted, which takes no lexer file without
    a trust entry in the user's configuration; it keeps the 2.x package as
    minted2.sty, which is used then."""
    if not pygmentize:
        return None, "Pygments' pygmentize is not installed (Debian: python3-pygments)"
    found = minted_version()
    if found is None:
        return None, "minted is not installed (Debian: texlive-latex-extra)"
    _, version = found
    package = "minted"
    if version[0] >= 3:
        if subprocess.run(["kpsewhich", "minted2.sty"], capture_output=True).returncode != 0:
            return None, (f"minted {version[0]}.{version[1]} loads no lexer file without a "
                          "trust entry in the user's configuration, and has no minted2.sty")
        package = "minted2"
    highlighter_definition("sdl_pygments.py", " ".join(keywords(quorva)), folder)
    wrapper = os.path.join(folder, "sdl-pygmentize")
    with open(wrapper, "w") as f:
        f.write("#!/bin/sh\nexec " + shlex.quote(pygmentize) + ' -x "$@"\n')
    os.chmod(wrapper, 0o755)
    # The name is relative: minted's commands run in the document's folder.
    preamble = ("\\documentclass{article}\n\\newcommand\\MintedPygmentize{./sdl-pygmentize}\n"
                f"\\usepackage{{{package}}}\n"
                "\\setminted{numbers=right, numbersep=1em, tabsize=8}\n")
    how = (f"{package}.sty v{version[0]}.{version[1]}, lexer sdl_pygments.py:SdlLexer "
           f"through {pygmentize} -x")
    # A trial on one small listing, with minted's cache of its own: a missing
    # shell escape, a lexer that does not load, a Pygments that fails.
    with open(os.path.join(folder, "mintedtrial.pr"), "w") as f:
        f.write("/* a trial */\nsystem s; -- a line\n  signal 'x';\nendsystem;\n")
    with open(os.path.join(folder, "mintedtrial.tex"), "w") as f:
        f.write(preamble + "\\typeout{shell escape: \\the\\pdfshellescape}\n"
                "\\begin{document}\n\\inputminted{sdl_pygments.py:SdlLexer}"
                "{mintedtrial.pr}\n\\end{document}\n")
    subprocess.run(["pdflatex", "-interaction=batchmode", "-shell-escape", "mintedtrial"],
                   cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   stdin=subprocess.DEVNULL)
    errors = log_errors(folder, "mintedtrial")
    log = os.path.join(folder, "mintedtrial.log")
    if not os.path.exists(log):
        return None, "pdflatex wrote no log of a trial listing"
    with open(log, errors="replace") as f:
        if "shell escape: 1\n" not in f.read():
            return None, "pdflatex runs no shell commands here (shell escape is refused)"
    if errors:
        return None, f"minted failed on a trial listing ({how}): {errors[0]}"
    return preamble, how


def style_against_listings(quorva, style, files, folder, runs, pygmentize, minted=True):
    """One pdflatex document of every file set by the style from quorva -n;
    the same with keys on every listing (keys_in_use); the same files through
    the listings package with the same keywords, comments and strings; as
    fancyvrb's \\VerbatimInput, the cost of setting the text at all; and,
    where minted is wanted and runs here, through minted with the
    Pygments highlighter's lexer, once with minted's cache emptied before
    every run and once with it kept. All numbered on the right. Returns a
    dict: "cpu" and "wall", each document's median seconds; "ratio",
    medians within a round of one document's CPU time over another's, keyed
    (A, B); "errors", each document's errors (log_errors); "minted", how
    minted loads the lexer, or "minted_skipped", why it was left out."""
    copy_style(style, folder)
    inputs = []
    for k, path in enumerate(files):
        with open(path, "rb") as f:
            out = subprocess.run([quorva, "-n"], stdin=f, capture_output=True, check=True).stdout
        with open(os.path.join(folder, f"l{k}.tex"), "wb") as f:
            f.write(out)
        shutil.copy(path, os.path.join(folder, f"l{k}.pr"))
        inputs.append(f"l{k}")
    head = "\\documentclass{article}\n"
    with open(os.path.join(folder, "bystyle.tex"), "w") as f:
        f.write(head + "\\usepackage{quorva}\n\\begin{document}\n"
                + "".join(f"\\quorvainput{{{n}}}\n" for n in inputs) + "\\end{document}\n")
    with open(os.path.join(folder, "bykeys.tex"), "w") as f:
        f.write(head + "\\usepackage{quorva}\n\\begin{document}\n"
                + "".join(f"\\quorvainput[{keys_in_use(k, path)}]{{{n}}}\n"
                          for k, (n, path) in enumerate(zip(inputs, files)))
                + "\\end{document}\n")
    # The keys that set a listing more than once: autogobble and fit.
    for key in ("autogobble", "fit"):
        with open(os.path.join(folder, f"by{key}.tex"), "w") as f:
            f.write(head + "\\usepackage{quorva}\n\\begin{document}\n"
                    + "".join(f"\\quorvainput[{key}]{{{n}}}\n" for n in inputs)
                    + "\\end{document}\n")
    with open(os.path.join(folder, "bylistings.tex"), "w") as f:
        f.write(head + "\\usepackage{listings}\n"
                "\\lstdefinelanguage{SDL}{sensitive=true, morekeywords={"
                + ",".join(keywords(quorva)) + "}, morecomment=[s]{/*}{*/}, "
                "morecomment=[l]{--}, morestring=[d]'}\n"
                "\\lstset{language=SDL, keywordstyle=\\bfseries, tabsize=8, columns=fullflexible,"
                " keepspaces=true, numbers=right, numberstyle=\\footnotesize}\n"
                "\\begin{document}\n"
                + "".join(f"\\lstinputlisting{{{n}.pr}}\n" for n in inputs) + "\\end{document}\n")
    with open(os.path.join(folder, "byfancyvrb.tex"), "w") as f:
        f.write(head + "\\usepackage{fancyvrb}\n\\begin{document}\n"
                + "".join(f"\\VerbatimInput[numbers=right, numbersep=1em, tabsize=8]{{{n}.pr}}\n"
                          for n in inputs) + "\\end{document}\n")
    # kind -> (document, shell escape, what comes before each run). The
    # style's and minted's documents may fail (their errors make the figure
    # "not valid"), listings' and fancyvrb's, the yardsticks, may not.
    docs = {"style": ("bystyle", False, None), "keys": ("bykeys", False, None),
            "autogobble": ("byautogobble", False, None), "fit": ("byfit", False, None),
            "listings": ("bylistings", False, None), "fancyvrb": ("byfancyvrb", False, None)}
    result = {"errors": {}}
    if minted:
        preamble, how = minted_preamble(folder, quorva, pygmentize)
    else:
        preamble, how = None, "left out (--no-minted)"
    if preamble is None:
        result["minted_skipped"] = how
    else:
        result["minted"] = how
        body = ("\\begin{document}\n"
                + "".join(f"\\inputminted{{sdl_pygments.py:SdlLexer}}{{{n}.pr}}\n"
                          for n in inputs) + "\\end{document}\n")
        for name in ("byminted", "bymintedcached"):
            with open(os.path.join(folder, name + ".tex"), "w") as f:
                f.write(preamble + body)
        # minted's cache is _minted-JOBNAME: emptied before each first run; the
        # cached document's is filled once, before the rounds.
        cache = os.path.join(folder, "_minted-byminted")

        def empty_cache():
            shutil.rmtree(cache, ignore_errors=True)
        docs["minted"] = ("byminted", True, empty_cache)
        docs["minted cached"] = ("bymintedcached", True, None)
        pdflatex_seconds(folder, "bymintedcached", shell_escape=True)
    order = list(docs.items())
    cpu = {kind: [] for kind in docs}
    wall = {kind: [] for kind in docs}
    for round_ in range(runs):
        for kind, (name, shell_escape, before) in order if round_ % 2 == 0 else reversed(order):
            if before:
                before()
            c, w = pdflatex_seconds(folder, name, shell_escape,
                                    need_pdf=kind in ("listings", "fancyvrb"))
            cpu[kind].append(c)
            wall[kind].append(w)
            if kind == "minted" and not os.path.isdir(cache):
                sys.exit(f"bench.py: minted kept no cache in {cache}: the first run's "
                         "figure would not be one of an empty cache")
    for kind, (name, _, _) in docs.items():
        result["errors"][kind] = log_errors(folder, name)
    result["cpu"] = {k: statistics.median(v) for k, v in cpu.items()}
    result["wall"] = {k: statistics.median(v) for k, v in wall.items()}
    result["ratio"] = {(a, b): statistics.median(x / y for x, y in zip(cpu[a], cpu[b]))
                       for a in docs for b in docs}
    return result


def highlighter_definition(template, words, folder):
    """Writes bench/highlighters/TEMPLATE into folder with words, the keywords
    in the definition's own notation, in place of its @quorva_keywords@;
    returns the written file's path."""
    with open(os.path.join(HERE, "highlighters", template)) as f:
        text = f.read()
    assert "@quorva_keywords@" in text, template
    path = os.path.join(folder, template)
    with open(path, "w") as f:
        f.write(text.replace("@quorva_keywords@", words))
    return path


def highlighters(quorva, folder, pygmentize):
    """The highlighters found, each with its definition filled in with the
    keywords of this build's rule file."""
    found = {}
    words = keywords(quorva)
    if shutil.which("source-highlight"):
        found["GNU source-highlight"] = ["source-highlight", "-f", "latex", "--lang-def="
                                         + highlighter_definition("sdl.lang", "|".join(words),
                                                                  folder)]
    if shutil.which("highlight"):
        found["highlight"] = ["highlight", "-O", "latex", "--config-file="
                              + highlighter_definition("sdl_highlight.lang",
                                                       ", ".join(f'"{w}"' for w in words),
                                                       folder)]
    if pygmentize:
        found["Pygments"] = [pygmentize, "-f", "latex", "-x", "-l", highlighter_definition(
            "sdl_pygments.py", " ".join(words), folder) + ":SdlLexer"]
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("quorva")
    ap.add_argument("floor")
    ap.add_argument("--runs", type=int, default=11)
    ap.add_argument("--source", action="append", default=[])
    ap.add_argument("--no-highlighters", action="store_true")
    ap.add_argument("--style", help="the style as the build stages it (BUILD/style): also "
                                    "time pdflatex on the files set by the style against "
                                    "listings, fancyvrb and minted")
    ap.add_argument("--style-runs", type=int, default=11)
    ap.add_argument("--no-minted", action="store_true",
                    help="leave minted out of the pdflatex documents (its first runs are slow)")
    ap.add_argument("--pygmentize", default=shutil.which("pygmentize"),
                    help="the pygmentize that the Pygments highlighter and minted run "
                         "(default: the one on PATH)")
    ap.add_argument("--highlighter-mb", type=int, default=4,
                    help="size of the input the highlighters get (default 4 MB: they are slow)")
    args = ap.parse_args()
    # The highlighters run in a scratch folder: the programs' paths must hold there.
    args.quorva, args.floor = os.path.abspath(args.quorva), os.path.abspath(args.floor)
    # minted runs pygmentize from the documents' folder: an absolute path.
    if args.pygmentize:
        found = shutil.which(args.pygmentize)
        args.pygmentize = os.path.abspath(found) if found else None
    sources = [s for s in args.source if os.path.isdir(s)] or [os.path.join(HERE, "../examples")]
    text = sdl_text(sources)

    with tempfile.TemporaryDirectory() as tmp:
        def write(name, data):
            path = os.path.join(tmp, name)
            with open(path, "wb") as f:
                f.write(data)
            return path

        in40 = write("text40", repeated(text, 40 * MB))
        in4 = write("text4", repeated(text, 4 * MB))
        in32 = write("text32", repeated(text, 32 * MB))
        word = write("word32", b"a" * (32 * MB) + b"\n")
        blanks = write("blanks32", b"x" + b" " * (32 * MB) + b"x\n")
        tabs = write("tabs32", b"x" + b"\t" * (32 * MB) + b"x\n")
        size40 = os.path.getsize(in40) / MB
        print(f"input: {size40:.1f} MB of SDL text repeated from {', '.join(sources)}; "
              f"median of {args.runs} interleaved runs, CPU time; "
              f"ratios: median of the ratios within each round\n")

        t, _, ratio = medians({"quorva": ([args.quorva], in40), "floor": ([args.floor], in40)},
                              args.runs, base="floor")
        print(f"{'40 MB of SDL text':34} {'seconds':>8} {'MB/s':>8} {'x floor':>8}")
        for name in ("quorva", "floor"):
            print(f"  {name:32} {t[name]:8.3f} {size40 / t[name]:8.1f} {ratio[name]:8.2f}")
        ratio_floor = ratio["quorva"]
        walls = {"quorva": [], "cat": []}
        for _ in range(args.runs):
            walls["quorva"].append(wall([args.quorva], in40))
            walls["cat"].append(wall(["cat"], in40))
        w = {n: statistics.median(v) for n, v in walls.items()}
        print(f"  wall clock: quorva {w['quorva']:.3f} s, cat {w['cat']:.3f} s "
              f"({size40 / w['cat']:.0f} MB/s); quorva / cat {w['quorva'] / w['cat']:.0f}x")
        if shutil.which("valgrind"):
            ir = {n: instructions([b], in4) for n, b in (("quorva", args.quorva),
                                                          ("floor", args.floor))}
            print(f"  instructions on 4 MB (callgrind): quorva {ir['quorva'] / 1e6:.0f} M, "
                  f"floor {ir['floor'] / 1e6:.0f} M, ratio {ir['quorva'] / ir['floor']:.2f}")
        print()

        t, peak, ratio = medians({"text": ([args.quorva], in32), "word": ([args.quorva], word),
                                  "blanks": ([args.quorva], blanks), "tabs": ([args.quorva], tabs)},
                                 args.runs, base="text")
        print(f"{'32 MB inputs':34} {'seconds':>8} {'x text':>8} {'peak MB':>8}")
        labels = {"text": "ordinary text", "word": "one word", "blanks": "one run of blanks",
                  "tabs": "one run of tabs"}
        worst_long = 0.0
        for name in ("text", "word", "blanks", "tabs"):
            r = ratio[name]
            if name != "text":
                worst_long = max(worst_long, r)
            print(f"  {labels[name]:32} {t[name]:8.3f} {r:8.2f} {peak[name] / 1024:8.1f}")
        print()

        _, peak = medians({"4 MB": ([args.quorva], in4), "40 MB": ([args.quorva], in40)}, args.runs)
        print("peak resident memory")
        for name in ("4 MB", "40 MB"):
            print(f"  {name + ' of SDL text':32} {peak[name]:8.0f} KiB")
        growth = peak["40 MB"] - peak["4 MB"]
        print()

        if not args.no_highlighters:
            found = highlighters(args.quorva, tmp, args.pygmentize)
            if found:
                mb = args.highlighter_mb
                path = in4 if mb == 4 else in40 if mb == 40 else write("hl", repeated(text, mb * MB))
                size = os.path.getsize(path) / MB
                jobs = {"quorva": ([args.quorva], path)}
                jobs.update({n: (argv, path) for n, argv in found.items()})
                # highlight writes its style file into the current folder.
                t, _ = medians(jobs, 1, cwd=tmp)
                print(f"{f'the same text, {size:.0f} MB, once':34} {'seconds':>8} {'MB/s':>8} {'x quorva':>9}")
                for name, secs in t.items():
                    print(f"  {name:32} {secs:8.2f} {size / max(secs, 1e-9):8.1f} "
                          f"{secs / max(t['quorva'], 1e-9):9.0f}")
                print()

        style, style_files = None, 0
        if args.style and shutil.which("pdflatex"):
            files = sdl_files(sources)
            style_files = len(files)
            work = os.path.join(tmp, "style")
            os.mkdir(work)
            style = style_against_listings(args.quorva, args.style, files, work, args.style_runs,
                                           args.pygmentize, not args.no_minted)
            cpu, wall_s, r, errors = style["cpu"], style["wall"], style["ratio"], style["errors"]
            print(f"{f'pdflatex, {len(files)} files, one document':38} {'CPU s':>7} {'wall s':>7} "
                  f"{'style / it':>10} {'it / style':>10}")
            labels = {"style": "quorva -n and the style", "keys": "the style, keys in use",
                      "autogobble": "the style, autogobble", "fit": "the style, fit",
                      "listings": "listings, same keywords",
                      "fancyvrb": "fancyvrb \\VerbatimInput, numbered",
                      "minted": "minted, cache empty (first run)",
                      "minted cached": "minted, cache kept (second run)"}
            for kind in cpu:
                print(f"  {labels[kind]:36} {cpu[kind]:7.2f} {wall_s[kind]:7.2f} "
                      f"{r['style', kind]:10.2f} {r[kind, 'style']:10.2f}")
            print(f"  median of {args.style_runs} interleaved runs; CPU s: pdflatex's and that of "
                  "every process it ran (minted's shells and pygmentize); wall s: elapsed")
            if "minted" in style:
                print(f"  minted: {style['minted']}, with -shell-escape")
            else:
                print(f"  minted: skipped: {style['minted_skipped']}")
            for kind, errs in errors.items():
                if errs and kind not in ("listings", "fancyvrb"):
                    print(f"  {labels[kind]}: {len(errs)} error{'s' if len(errs) > 1 else ''} "
                          f"in the log, the first: {errs[0]}")
            print()

        print("targets")
        print(f"  {'met ' if worst_long <= 2 else 'MISSED'}  linear: worst single token {worst_long:.2f}x ordinary text (at most 2)")
        print(f"  {'met ' if ratio_floor <= 1.25 else 'MISSED'}  close to the floor: {ratio_floor:.2f}x (at most 1.25)")
        print(f"  {'met ' if growth <= 512 else 'MISSED'}  flat memory: 40 MB peak {growth:+.0f} KiB over 4 MB (at most +512)")
        if style is not None:
            r, errors = style["ratio"], style["errors"]
            small = style_files < 20
            # (what, its ratio, the bound, the documents whose logs must be clean)
            judged = [("the style against listings", r["style", "listings"], 0.5, ["style"]),
                      ("the style against fancyvrb's numbered \\VerbatimInput (the cost of "
                       "setting the text at all)", r["style", "fancyvrb"], 1.1, ["style"]),
                      ("the style, keys in use, against fancyvrb's numbered \\VerbatimInput",
                       r["keys", "fancyvrb"], 1.25, ["keys"]),
                      ("autogobble against the style's default listing", r["autogobble", "style"],
                       1.2, ["autogobble", "style"]),
                      ("fit against the style's default listing", r["fit", "style"], 2.0,
                       ["fit", "style"])]
            for what, ratio_, bound, clean in judged:
                if any(errors[kind] for kind in clean):
                    who = {"style": "default keys", "keys": "keys in use"}.get(clean[0], clean[0])
                    print(f"  not valid  {who}: the style reported errors; figure not valid "
                          f"({what}: {ratio_:.2f}x; the log's first: {errors[clean[0]][0]})")
                elif small:
                    print(f"  not judged  {what}: {ratio_:.2f}x, but over {style_files} files "
                          "LaTeX's start-up is most of the time (the target is for the corpus)")
                else:
                    print(f"  {'met ' if ratio_ <= bound else 'MISSED'}  {what}: {ratio_:.2f}x "
                          f"its pdflatex CPU time (at most {bound})")
            if "minted" in style:
                for kind, when in (("minted", "cache empty"), ("minted cached", "cache kept")):
                    bad = errors[kind] or errors["style"]
                    print(f"  {'not valid' if bad else 'shown'}  minted with our SDL lexer, "
                          f"{when}: {r[kind, 'style']:.1f}x the style's pdflatex CPU time, "
                          "Pygments included (no target: the comparison SDL authors make)"
                          + (f"; errors in a log, the first: {bad[0]}" if bad else ""))
            else:
                print(f"  skipped  minted: {style['minted_skipped']}")


if __name__ == "__main__":
    main()
