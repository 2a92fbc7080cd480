#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""quorva's benchmark: throughput against the scanning floor and cat, long
tokens against ordinary text, peak memory, and general highlighters.

usage: bench.py QUORVA FLOOR [--runs N] [--source DIR]...

Every figure is the median of N runs (default 11), the candidates interleaved
run by run so that a slow spell of the machine hits them all alike; a ratio
is the median of the ratios within each round. Times are the child's user plus
system CPU time.
"""
import argparse
import os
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
from testlib import sdl_files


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


def pdflatex_seconds(folder, name):
    """CPU seconds of one pdflatex run on NAME.tex in folder (errors or not:
    a listing package that stumbles over a byte still sets the rest)."""
    start = os.times()
    subprocess.run(["pdflatex", "-interaction=batchmode", name], cwd=folder,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    end = os.times()
    if not os.path.exists(os.path.join(folder, name + ".pdf")):
        sys.exit(f"bench.py: pdflatex made no {name}.pdf in {folder}")
    return (end.children_user - start.children_user) + (end.children_system - start.children_system)


def style_against_listings(quorva, style, files, folder, runs):
    """One pdflatex document of every file set by the style from quorva -n,
    one of the same files through the listings package with the same
    keywords, comments and strings, and one of them as fancyvrb's plain
    verbatim, all numbered. Median CPU seconds of each, and the style's median
    ratio to each of the others within a round."""
    # Every file of the style's folder but latexmkrc, which is latexmk's.
    for name in os.listdir(style):
        if name != "latexmkrc" and os.path.isfile(os.path.join(style, name)):
            shutil.copy(os.path.join(style, name), folder)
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
    order = [("style", "bystyle"), ("listings", "bylistings"), ("fancyvrb", "byfancyvrb")]
    times = {kind: [] for kind, _ in order}
    for round_ in range(runs):
        for kind, name in order if round_ % 2 == 0 else reversed(order):
            times[kind].append(pdflatex_seconds(folder, name))
    ratios = {kind: statistics.median(a / b for a, b in zip(times["style"], times[kind]))
              for kind in times}
    return {k: statistics.median(v) for k, v in times.items()}, ratios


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


def highlighters(quorva, folder):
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
    if shutil.which("pygmentize"):
        found["Pygments"] = ["pygmentize", "-f", "latex", "-x", "-l", highlighter_definition(
            "sdl_pygments.py", " ".join(words), folder) + ":SdlLexer"]
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("quorva")
    ap.add_argument("floor")
    ap.add_argument("--runs", type=int, default=11)
    ap.add_argument("--source", action="append", default=[])
    ap.add_argument("--no-highlighters", action="store_true")
    ap.add_argument("--style", help="the style's folder (latex/): also time pdflatex on the "
                                    "files set by the style against the listings package")
    ap.add_argument("--style-runs", type=int, default=5)
    ap.add_argument("--highlighter-mb", type=int, default=4,
                    help="size of the input the highlighters get (default 4 MB: they are slow)")
    args = ap.parse_args()
    # The highlighters run in a scratch folder: the programs' paths must hold there.
    args.quorva, args.floor = os.path.abspath(args.quorva), os.path.abspath(args.floor)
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
            found = highlighters(args.quorva, tmp)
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

        style_ratio, style_files = None, 0
        if args.style and shutil.which("pdflatex"):
            files = sdl_files(sources)
            style_files = len(files)
            work = os.path.join(tmp, "style")
            os.mkdir(work)
            t, style_ratios = style_against_listings(args.quorva, args.style, files, work,
                                                     args.style_runs)
            style_ratio, verbatim_ratio = style_ratios["listings"], style_ratios["fancyvrb"]
            print(f"{f'pdflatex, {len(files)} files, one document':34} {'seconds':>8} "
                  f"{'style / it':>10}")
            print(f"  {'quorva -n and the style':32} {t['style']:8.2f} {1:10.2f}")
            print(f"  {'listings, same keywords':32} {t['listings']:8.2f} {style_ratio:10.2f}")
            print(f"  {'fancyvrb, plain verbatim':32} {t['fancyvrb']:8.2f} {verbatim_ratio:10.2f}")
            print()

        print("targets")
        print(f"  {'met ' if worst_long <= 2 else 'MISSED'}  linear: worst single token {worst_long:.2f}x ordinary text (at most 2)")
        print(f"  {'met ' if ratio_floor <= 1.25 else 'MISSED'}  close to the floor: {ratio_floor:.2f}x (at most 1.25)")
        print(f"  {'met ' if growth <= 512 else 'MISSED'}  flat memory: 40 MB peak {growth:+.0f} KiB over 4 MB (at most +512)")
        if style_ratio is not None and style_files < 20:
            print(f"  not judged  the style against listings: {style_ratio:.2f}x, but over "
                  f"{style_files} files LaTeX's start-up is most of the time (the target is "
                  "for the corpus)")
        elif style_ratio is not None:
            print(f"  {'met ' if style_ratio <= 0.5 else 'MISSED'}  the style against listings: "
                  f"{style_ratio:.2f}x its pdflatex time (at most 0.5)")
            print(f"  {'met ' if verbatim_ratio <= 1.25 else 'MISSED'}  the style against plain "
                  f"verbatim (fancyvrb): {verbatim_ratio:.2f}x its pdflatex time (at most 1.25)")


if __name__ == "__main__":
    main()
