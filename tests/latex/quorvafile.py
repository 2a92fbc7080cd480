# SPDX-License-Identifier: MIT
"""\\quorvafile and its companion quorva-tex, in each shell escape mode, and
latexmk with the style's rc file.

- \\quorvafile under full, restricted and no shell escape: every name of a
  table set literally or refused with a clear error, none (nor the
  document's name) ever run by a shell, no file written; FILE.tex, the
  missing source, the failed run, -output-directory.
- The commands that the messages print, run by sh as they stand.
- A document that runs quorva-tex itself on what TeX may not read.
- latexmk following a change of the source with shell escape and without,
  and refusing, removing nothing, the names TeX would not write.
- expl3's check-declarations over every kind of listing, and a source named
  and written beyond ASCII.
"""
import os
import re
import shlex
import shutil
import subprocess
import time

from latex.harness import (ENGINES, FILE_MARK, WIDE_PAGE, check, check_per_engine, companion,
                           filtered, marked_listings, raw_text, read_log, source_lines,
                           tex_errors)
from testlib import copy_style, report, with_program_on_path


# \quorvafile: the source read through quorva-tex, by TeX's piped input, in
# each shell escape mode; names taken literally, and nothing a name or the
# document's name holds run by a shell.
SHELL_MODES = {"full": "-shell-escape", "restricted": "-shell-restricted",
               "off": "-no-shell-escape"}


def pr_source(k):
    return f"process file{k};\n  task x := {k};\nendprocess file{k};\n".encode()


def tex_env(s, listed=None):
    """The environment of a run: quorva-tex on the PATH, and, where listed is
    a folder, a texmf.cnf there (first on TEXMFCNF) that adds quorva-tex to the
    programs that restricted shell escape runs. Environment variables that a
    name of the table spells ($b) are unset: TeX's lookup would expand them."""
    env = with_program_on_path(companion(s))
    env.pop("b", None)
    if listed:
        commands = subprocess.run(["kpsewhich", "-var-value", "shell_escape_commands"],
                                  capture_output=True, text=True, check=True).stdout.strip()
        os.makedirs(listed, exist_ok=True)
        with open(os.path.join(listed, "texmf.cnf"), "w") as f:
            f.write(f"shell_escape_commands = {commands.rstrip(',')},quorva-tex\n")
        env["TEXMFCNF"] = listed + os.pathsep
    return env


class Run:
    """One run of TeX on a document: its log, the text of its pages by
    listing (FILE_MARK k before listing k), and the problems that no run may
    have: a file named pwned anywhere under the work folder, a file written
    beside the document that is not TeX's own."""

    def __init__(self, s, folder, name, body, engine, mode, env, preamble="", outdir=None,
                 args=()):
        with open(os.path.join(folder, name + ".tex"), "w", encoding="utf-8") as f:
            f.write("\\documentclass{article}\n\\usepackage{quorva}\n\\pagestyle{empty}\n"
                    f"{WIDE_PAGE}{preamble}\\begin{{document}}\n{body}\n\\end{{document}}\n")
        before = set(os.listdir(folder))
        args = [*args, f"-output-directory={outdir}"] if outdir else list(args)
        self.proc = subprocess.run([engine, "-interaction=nonstopmode", "-recorder",
                                    SHELL_MODES[mode], *args, name],
                                   cwd=folder, env=env, capture_output=True, timeout=240)
        where = os.path.join(folder, outdir) if outdir else folder
        if "-no-pdf" in args:
            # XeTeX's own run of its PDF driver goes through a shell, which
            # would read the document's name: the driver is run here without.
            subprocess.run(["xdvipdfmx", "-q", "-o", name + ".pdf", name + ".xdv"], cwd=where,
                           env=env, capture_output=True, timeout=240)
        self.lines = read_log(where, name)
        self.log = "".join(self.lines)
        self.flat = " ".join(re.sub(r"\(quorva\)", " ", self.log).split())
        self.pdf = os.path.join(where, name + ".pdf")
        self.problems = []
        pwned = [os.path.join(root, n) for root, _, names in os.walk(s.work)
                 for n in names if n == "pwned"]
        if pwned:
            self.problems.append(f"a command ran: {pwned}")
            for path in pwned:
                os.remove(path)
        tex_own = {name + e for e in (".aux", ".log", ".pdf", ".fls", ".xdv")}
        written = sorted(set(os.listdir(folder)) - before - tex_own - {outdir})
        if written:
            self.problems.append(f"files written beside the document: {written}")

    def errors(self):
        return tex_errors(self.lines)

    def listings(self, numbered=True):
        """The lines of each listing's text on the page, numbers taken off."""
        return marked_listings(self.pdf, numbered)


# Names, as \quorvafile is given them and as the file is called, that must be
# set; among them names that a shell would take for commands. The blank
# before each: \quorvafile takes its argument with # $ & ^ _ ~ as characters.
SET_NAMES = [("spec.pr", "spec.pr"), ("a b.pr", "a b.pr"), ("it's.pr", "it's.pr"),
             ("a$b.pr", "a$b.pr"), ("a;b&c.pr", "a;b&c.pr"), ("50\\%.pr", "50%.pr"),
             ("a\\#b.pr", "a#b.pr"), ("c#d.pr", "c#d.pr"), ("a\\string~b.pr", "a~b.pr"),
             ("c~d.pr", "c~d.pr"), ("a_b^c.pr", "a_b^c.pr"), ("Grüße.pr", "Grüße.pr"),
             ("sub/dir/x.pr", "sub/dir/x.pr"), ("$(touch pwned)x.pr", "$(touch pwned)x.pr"),
             ("`touch pwned`x.pr", "`touch pwned`x.pr"),
             ("'; touch pwned; '.pr", "'; touch pwned; '.pr"),
             ("./|touch pwned", "|touch pwned"), ("x\\{y\\}.pr", "x{y}.pr")]
# Names that are refused, each with the words of its error; the file is there.
REFUSED_NAMES = [('"; touch pwned; ".pr', "a file whose name holds a double quote"),
                 ('a"b.pr', "a file whose name holds a double quote"),
                 ("|touch pwned", "starts with | is a command"),
                 ("missing.pr", "No file `missing.pr' (TeX looked for it where it finds "
                                "\\input files)")]
# A few of them for the engines and modes that do not take the whole table.
SOME_NAMES = [0, 1, 3, 11, 13, 14]


def write_sources(folder, names):
    """Each file of names (a list of (written, on disk)) with its own text."""
    for k, (_, disk) in enumerate(names):
        path = os.path.join(folder, disk)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(pr_source(k))


def names_set(s, engine, mode, names, env, tag, preamble="", outdir=None):
    """One document of every name: each listing's text on the page is its
    source's, with no error, no command run and no file written."""
    folder = os.path.join(s.work, f"names-{tag}")
    os.makedirs(folder, exist_ok=True)
    copy_style(s.style, folder)
    write_sources(folder, names)
    if outdir:
        os.makedirs(os.path.join(folder, outdir), exist_ok=True)
    body = "\n".join(f"\\noindent {FILE_MARK}{k}\\par\n\\quorvafile{{{written}}}"
                     for k, (written, _) in enumerate(names))
    run = Run(s, folder, "doc", body, engine, mode, env, preamble, outdir)
    problems = run.problems + run.errors()[:5]
    got = run.listings()
    for k, (written, _) in enumerate(names):
        expected = source_lines(pr_source(k))
        if got.get(k) != expected:
            problems.append(f"\\quorvafile{{{written}}}: the page reads {got.get(k)}, "
                            f"expected {expected}")
    return problems


def names_refused(s, engine, mode, env, tag):
    """Each refused name in a document of its own: its error, nothing set,
    nothing run, nothing written."""
    folder = os.path.join(s.work, f"refused-{tag}")
    os.makedirs(folder, exist_ok=True)
    copy_style(s.style, folder)
    write_sources(folder, [(n, n) for n, _ in REFUSED_NAMES if not n.startswith("missing")])
    problems = []
    for k, (written, words) in enumerate(REFUSED_NAMES):
        run = Run(s, folder, f"doc{k}", f"\\quorvafile{{{written}}}", engine, mode, env)
        problems += run.problems
        if words not in run.flat:
            problems.append(f"\\quorvafile{{{written}}}: no error saying {words!r}; "
                            f"the errors: {run.errors()[:3]}")
        if "process" in " ".join(sum(run.listings().values(), [])):
            problems.append(f"\\quorvafile{{{written}}}: a listing is set")
    return problems


@check_per_engine("quorvafile_names", timeout=120)
def quorvafile_names(s, engine):
    """Full shell escape: the names set or refused, and a hostile \\jobname;
    every name of the table in pdfLaTeX, SOME_NAMES in the others."""
    if not os.path.exists(companion(s)):
        return report("\\quorvafile", [f"{companion(s)} is not built"])
    names = SET_NAMES if engine == "pdflatex" else [SET_NAMES[k] for k in SOME_NAMES]
    env = tex_env(s)
    failed = report(f"{engine}, full shell escape: {len(names)} names set literally, "
                    "none run", names_set(s, engine, "full", names, env, engine))
    failed |= report(f"{engine}, full shell escape: names refused with a clear error",
                     names_refused(s, engine, "full", env, engine))
    folder = os.path.join(s.work, f"job-{engine}")
    os.mkdir(folder)
    copy_style(s.style, folder)
    write_sources(folder, [("spec.pr", "spec.pr")])
    job = "d$(touch pwned)"
    run = Run(s, folder, job, f"\\noindent {FILE_MARK}0\\par\n\\quorvafile{{spec.pr}}", engine,
              "full", env, args=["-no-pdf"] if engine == "xelatex" else [])
    problems = run.problems + run.errors()[:3]
    if run.listings().get(0) != source_lines(pr_source(0)):
        problems.append(f"the page reads {run.listings()}")
    failed |= report(f"{engine}, full shell escape: a document named {job}.tex runs nothing",
                     problems)
    return failed


@check("quorvafile_restricted", timeout=180, engines=ENGINES)
def quorvafile_restricted(s, engine):
    """Restricted shell escape, with quorva-tex listed in a local texmf.cnf
    (TEXMFCNF) in each engine; and not listed: FILE.tex, the log saying why
    (a warning only where it is older than its source), or the error when
    it is missing."""
    if not os.path.exists(companion(s)):
        return report("\\quorvafile", [f"{companion(s)} is not built"])
    listed = tex_env(s, os.path.join(s.work, "cnf"))
    failed = report(f"{engine}, restricted shell escape, quorva-tex listed: names set, "
                    "none run", names_set(s, engine, "restricted",
                                          [SET_NAMES[k] for k in SOME_NAMES], listed,
                                          f"restricted-{engine}"))
    env = tex_env(s)
    folder = os.path.join(s.work, f"unlisted-{engine}")
    os.mkdir(folder)
    copy_style(s.style, folder)
    write_sources(folder, [("a b.pr", "a b.pr")])
    said = ("Restricted shell escape does not run quorva-tex: it is not in "
            "shell_escape_commands (the manual says how to list it); taking a b.tex "
            "instead")
    run = Run(s, folder, "missing", "\\quorvafile{a b.pr}", engine, "restricted", env)
    problems = list(run.problems)
    if "No file a b.tex." not in run.lines or "Cannot set a b.pr: there is no a b.tex, " \
            "and quorva-tex was not run (shell escape restricted)" not in run.flat:
        problems.append(f"without a b.tex: no error and No file line; {run.errors()[:2]}")
    # What the filter wrote of another text: the page tells which was read.
    with open(os.path.join(folder, "a b.tex"), "wb") as f:
        f.write(filtered(s.quorva, pr_source(7), True))
    run = Run(s, folder, "taken", f"\\noindent {FILE_MARK}0\\par\\quorvafile{{a b.pr}}",
              engine, "restricted", env)
    problems += run.problems + run.errors()[:3]
    if run.listings().get(0) != source_lines(pr_source(7)):
        problems.append(f"with a b.tex: the page reads {run.listings()}")
    # A current a b.tex, as latexmk with the rc leaves it: the log says
    # why it is taken, and no warning is given.
    if f"Package quorva Info: {said}" not in run.flat:
        problems.append("with a b.tex: the log does not say why it is taken")
    if "Package quorva Warning" in run.flat:
        problems.append("with a current a b.tex: a warning")
    failed |= report(f"{engine}, restricted shell escape, quorva-tex not listed: a "
                     "current FILE.tex taken, saying so in the log only, or the error",
                     problems)
    return failed


@check("quorvafile", timeout=120)
def quorva_file(s):
    """Without shell escape FILE.tex is taken, with a warning where the source
    is newer; missing, an error that names the remedies and LaTeX's No file
    line. A missing source, a failed run, a \\quorvacommand with blanks and a
    quote, and -output-directory."""
    if not os.path.exists(companion(s)):
        return report("\\quorvafile", [f"{companion(s)} is not built"])
    env = tex_env(s)
    failed = False
    folder = os.path.join(s.work, "off")
    os.mkdir(folder)
    copy_style(s.style, folder)
    write_sources(folder, [("sub/a b.pr", "sub/a b.pr")])
    body = f"\\noindent {FILE_MARK}0\\par\\quorvafile{{sub/a b.pr}}"
    run = Run(s, folder, "doc", body, "pdflatex", "off", env)
    problems = run.problems
    for words in ("Cannot set sub/a b.pr: there is no sub/a b.tex",
                  "Run LaTeX with -shell-escape, list quorva-tex in shell_escape_commands, "
                  "or first run in a shell (latexmk with the latexmkrc of quorva does): "
                  "quorva-tex 'sub/a b.pr' 'sub/a b.tex' (the line above, as it stands)"):
        if words not in run.flat:
            problems.append(f"no error saying {words!r}: {run.errors()[:2]}")
    if "No file sub/a b.tex." not in run.lines:
        problems.append("no `No file sub/a b.tex.' line in the log")
    time.sleep(1.1)  # file times in whole seconds
    subprocess.run([companion(s), "sub/a b.pr", "sub/a b.tex"], cwd=folder, check=True)
    run = Run(s, folder, "doc", body, "pdflatex", "off", env)
    problems += run.problems + run.errors()[:3]
    if run.listings().get(0) != source_lines(pr_source(0)) or "is newer than" in run.flat:
        problems.append(f"with sub/a b.tex: the page reads {run.listings()}")
    time.sleep(1.1)
    with open(os.path.join(folder, "sub", "a b.pr"), "ab") as f:
        f.write(b"\n")
    run = Run(s, folder, "doc", body, "pdflatex", "off", env)
    if "sub/a b.pr is newer than sub/a b.tex; make it again, in a shell with: quorva-tex " \
            "'sub/a b.pr' 'sub/a b.tex' (the line above, as it stands)" not in run.flat:
        problems.append("a newer source: no warning")
    failed |= report("pdflatex, no shell escape: FILE.tex taken, newer or missing said",
                     problems)

    folder = os.path.join(s.work, "full")
    os.mkdir(folder)
    copy_style(s.style, folder)
    write_sources(folder, [("spec.pr", "spec.pr")])
    body = f"\\noindent {FILE_MARK}0\\par\\quorvafile{{spec.pr}}"
    problems = []
    for mode in ("full", "off"):
        run = Run(s, folder, "missing", "\\quorvafile{nothere.pr}", "pdflatex", mode, env)
        if "No file `nothere.pr' (TeX looked for it where it finds \\input files)" \
                not in run.flat:
            problems.append(f"{mode}: a missing source is {run.errors()[:2]}")
    failed |= report("a missing source is an error that says so", problems)

    # TeX and the shell, without quorva-tex.
    nowhere = dict(env, PATH=os.pathsep.join(os.path.dirname(shutil.which(program))
                                             for program in ("pdflatex", "sh")))
    run = Run(s, folder, "doc", body, "pdflatex", "full", nowhere)
    words = ("quorva-tex wrote nothing for spec.pr (full shell escape, command quorva-tex); "
             "to see why, run in a shell: quorva-tex spec.pr (the line above, as it stands)")
    failed |= report("full shell escape, quorva-tex not on the PATH: an error that names it",
                     run.problems + ([] if words in run.flat else [f"{run.errors()[:2]}"]))

    tools = os.path.join(folder, "it's my tools")
    os.mkdir(tools)
    os.symlink(companion(s), os.path.join(tools, "quorva-tex"))
    command = f"\\renewcommand\\quorvacommand{{{os.path.join(tools, 'quorva-tex')}}}\n"
    run = Run(s, folder, "doc", body, "pdflatex", "full", nowhere, command)
    problems = run.problems + run.errors()[:3]
    if run.listings().get(0) != source_lines(pr_source(0)):
        problems.append(f"the page reads {run.listings()}")
    failed |= report("\\quorvacommand, a path with a blank and a quote", problems)

    for engine in ENGINES:
        failed |= report(f"{engine}, -output-directory: the listing set, nothing written "
                         "beside the document",
                         names_set(s, engine, "full", [SET_NAMES[k] for k in (0, 1, 12)], env,
                                   f"outdir-{engine}", outdir="out"))
    return failed


# Names whose command a message prints for the user to run: pasted into a
# shell, the line runs quorva-tex on exactly that name and nothing else.
# (A command longer than the log's lines, 79 characters, is broken by TeX.)
PASTED_NAMES = ["q$(touch pwned).pr", "it's.pr", "a b.pr", "`touch pwned`x.pr",
                "x';p;'.pr", "Grüße.pr", "plain-name_1.pr"]


def printed_commands(lines):
    """The commands that the log's messages print, each the line before
    "(the line above, as it stands)", its "(quorva)" taken off."""
    found = []
    for k, line in enumerate(lines):
        if "(the line above, as it stands)" in line:
            before = [x for x in lines[:k] if x.strip()][-1]
            found.append(re.sub(r"^\(quorva\)\s*", "", before).rstrip("\n"))
    return found


@check("pasted_commands", timeout=120, engines=ENGINES)
def pasted_commands(s, engine):
    """Without shell escape, each missing listing's error prints the command
    that makes it, quoted for a shell: run by sh as it stands, it makes that
    listing, runs nothing else, and shlex reads it back as the three words;
    in each engine."""
    folder = os.path.join(s.work, f"pasted-{engine}")
    os.mkdir(folder)
    copy_style(s.style, folder)
    names = [(n, n) for n in PASTED_NAMES]
    write_sources(folder, names)
    body = "\n".join(f"\\quorvafile{{{n}}}" for n in PASTED_NAMES)
    run = Run(s, folder, "doc", body, engine, "off", tex_env(s))
    problems = list(run.problems)
    commands = printed_commands(run.lines)
    if len(commands) != len(PASTED_NAMES):
        problems.append(f"{len(commands)} commands printed, expected {len(PASTED_NAMES)}: "
                        f"{commands}")
    for name, command in zip(PASTED_NAMES, commands):
        base = name[:-len(".pr")]
        try:
            read_back = shlex.split(command)
        except ValueError as error:
            read_back = str(error)
        if read_back != ["quorva-tex", name, base + ".tex"]:
            problems.append(f"{name}: the command {command!r} reads as {read_back}")
            continue
        subprocess.run(["sh", "-c", command], cwd=folder, env=tex_env(s), check=False,
                       capture_output=True)
        made = os.path.join(folder, base + ".tex")
        if not os.path.exists(made):
            problems.append(f"{name}: {command!r} made no {base}.tex")
        else:
            os.remove(made)
    pwned = [n for n in os.listdir(folder) if "pwned" in n and not n.endswith(".pr")]
    if pwned:
        problems.append(f"a pasted command ran another: {pwned}")
    return report(f"{engine}: the commands that the messages print run as they "
                  "stand, and only them", problems)


def latexmk_follows(s, folder_name, command, source, options, env):
    """latexmk with the rc file on a document of command, run twice with
    source rewritten in between: the problems if the page does not show the
    source's word each time. Returns (problems, the folder)."""
    folder = os.path.join(s.work, folder_name)
    os.mkdir(folder)
    copy_style(s.style, folder)
    with open(os.path.join(folder, "doc.tex"), "w") as f:
        f.write("\\documentclass{article}\n\\usepackage{quorva}\n\\begin{document}\n"
                f"{command}\n\\end{{document}}\n")
    problems = []
    for word in (b"first", b"second"):
        with open(os.path.join(folder, source), "wb") as f:
            f.write(b"process " + word + b";\n")
        proc = subprocess.run(["latexmk", "-pdf", *options, "-r",
                               s.rc, "doc.tex"], cwd=folder,
                              env=env, capture_output=True)
        text = subprocess.run(["pdftotext", "-raw", "doc.pdf", "-"], cwd=folder,
                              capture_output=True).stdout
        if proc.returncode != 0 or word not in text:
            problems.append(f"latexmk status {proc.returncode}, the page has {text[:60]!r}, "
                            f"expected {word!r}")
        time.sleep(1.1)  # file times in whole seconds
    return problems, folder


def latexmk_quorvafile(s, shell):
    """latexmk with the rc file and \\quorvafile{spec.pr}: the page follows a
    change of the source, with shell escape (the recorder lists the source)
    and without it (the rc file makes spec.tex)."""
    engine = "pdflatex -shell-escape %O %S" if shell == "full" else "pdflatex %O %S"
    problems, folder = latexmk_follows(s, "mkfile-" + shell, "\\quorvafile{spec.pr}", "spec.pr",
                                       [f"-pdflatex={engine}"], tex_env(s))
    made = os.path.exists(os.path.join(folder, "spec.tex"))
    if made != (shell == "off"):
        problems.append(f"spec.tex {'made' if made else 'not made'}")
    # TeX Live's default restricted shell escape, the listing made by the rc:
    # nothing to warn about.
    warnings = [line for line in read_log(folder, "doc") if "quorva Warning" in line]
    if warnings:
        problems.append(f"the last run warns: {warnings[:2]}")
    return problems


def latexmk_rule(s, extension):
    """latexmk with the style's rc file makes spec.tex from spec.EXTENSION,
    and again when that source changes."""
    return latexmk_follows(s, "mk-" + extension, "\\quorvainput{spec}", "spec." + extension,
                           [], with_program_on_path(s.quorva))[0]


@check("latexmk", timeout=120)
def latexmk(s):
    failed = False
    for extension in ("pr", "sdl"):
        failed |= report(f"latexmk with latex/latexmk/latexmkrc makes the listing from .{extension}, "
                         "and again after a change", latexmk_rule(s, extension))
    for shell in ("full", "off"):
        failed |= report(f"latexmk, \\quorvafile, {shell} shell escape: the page follows a "
                         "change of the source", latexmk_quorvafile(s, shell))
    return failed


# A source with letters beyond ASCII, named so too.
BEYOND_ASCII = "process café;\n  task größe := 'été';\nendprocess café;\n"


@check("declarations", timeout=120, engines=ENGINES)
def declarations(s, engine):
    """The style under expl3's check-declarations, every kind of listing in
    one document, with full shell escape and without, in each engine: no
    error (a variable used before it is declared is one); and under shell
    escape \\quorvafile of a source named and written beyond ASCII copies as
    its text (the name's hex form once overwrote the copy's)."""
    if not os.path.exists(companion(s)):
        return report("\\quorvafile", [f"{companion(s)} is not built"])
    failed = False
    for mode in ("full", "off"):
        folder = os.path.join(s.work, f"declared-{engine}-{mode}")
        os.mkdir(folder)
        copy_style(s.style, folder)
        with open(os.path.join(folder, "café.pr"), "w", encoding="utf-8") as f:
            f.write(BEYOND_ASCII)
        with open(os.path.join(folder, "café.tex"), "wb") as f:
            f.write(filtered(s.quorva, BEYOND_ASCII.encode(), True))
        with open(os.path.join(folder, "doc.tex"), "w", encoding="utf-8") as f:
            f.write("\\PassOptionsToPackage{enable-debug}{expl3}\n\\RequirePackage{expl3}\n"
                    "\\ExplSyntaxOn\\debug_on:n{check-declarations}\\ExplSyntaxOff\n"
                    "\\documentclass{article}\n\\usepackage{quorva}\n\\begin{document}\n"
                    "\\quorvafile[caption={A},highlightlines={2},linelabels={a=2},"
                    "breaklines,fit]{café.pr}\n"
                    "\\quorvafile[autogobble,typewriter]{café.pr}\n"
                    "See \\quorvainline{nextstate idle;}.\n"
                    "\\begin{quorva}[numbers=left]\n{\\bf state} x;\\`\\footnotesize1\\\\\n"
                    "\\end{quorva}\n\\end{document}\n")
        proc = subprocess.run([engine, "-interaction=nonstopmode", SHELL_MODES[mode], "doc"],
                              cwd=folder, env=tex_env(s), capture_output=True, timeout=120)
        problems = tex_errors(read_log(folder, "doc"))[:5]
        if not problems:
            text = raw_text(os.path.join(folder, "doc.pdf"))
            for words in ("process café;", "task größe := 'été';"):
                if words not in text:
                    problems.append(f"the page does not copy as {words!r}: "
                                    f"{text[:120]!r}")
        failed |= report(f"{engine}, shell escape {mode}: no undeclared variable, the "
                         "text beyond ASCII copied", problems)
    return failed


# What a document can make latexmk with the rc file do: (the document's
# body, the files beside it and elsewhere, the file that must stay as it was,
# the rc's words on latexmk's output). TeX itself writes none of these names
# (openout_any = p), so the rc makes none of them, removes none, and says why.
OLD_LISTING = b"% a listing made earlier\n"
RC_CASES = [
    ("\\typeout{No file {work}/victim/protocol.tex.}",
     {"victim/protocol.pr": b"process p;\n", "victim/protocol.tex": OLD_LISTING},
     "victim/protocol.tex",
     "quorva (latexmkrc): not making '{work}/victim/protocol.tex' from "
     "'{work}/victim/protocol.pr': an absolute name, which TeX does not write "
     "(openout_any = p)"),
    ("\\typeout{No file ../victim/notes.tex.}",
     {"victim/notes.pr": b"process p;\n", "victim/notes.tex": OLD_LISTING},
     "victim/notes.tex",
     "quorva (latexmkrc): not making '../victim/notes.tex' from '../victim/notes.pr': "
     "a '..' component, which TeX does not write (openout_any = p)"),
    ("\\quorvainput{../common/spec}",
     {"common/spec.pr": b"process p;\n", "common/spec.tex": OLD_LISTING},
     "common/spec.tex",
     "quorva (latexmkrc): not making '../common/spec.tex' from '../common/spec.pr': "
     "a '..' component, which TeX does not write (openout_any = p)"),
    ("\\typeout{No file .hidden.tex.}",
     {"doc/.hidden.pr": b"process p;\n"}, None,
     "quorva (latexmkrc): not making '.hidden.tex' from '.hidden.pr': a hidden file, "
     "which TeX does not write"),
]


# latexmk's option for a PDF by each engine.
LATEXMK_ENGINES = {"pdflatex": "-pdf", "lualatex": "-pdflua", "xelatex": "-pdfxe"}


@check("latexmk_refusals", timeout=180, engines=ENGINES)
def latexmk_refusals(s, engine):
    """latexmk with the rc file, a document that names listings TeX could
    not write, each source newer than its listing, in each engine: the rc
    runs nothing for them, leaves every file as it was, and says why."""
    option = LATEXMK_ENGINES[engine]
    failed = False
    for k, (body, files, kept, words) in enumerate(RC_CASES):
        work = os.path.join(s.work, f"rc-{engine}-{k}")
        folder = os.path.join(work, "doc")
        os.makedirs(folder)
        copy_style(s.style, folder)
        for path, data in files.items():
            os.makedirs(os.path.dirname(os.path.join(work, path)), exist_ok=True)
            with open(os.path.join(work, path), "wb") as f:
                f.write(data)
        source = [p for p in files if p.endswith(".pr")][0]
        later = time.time() + 5  # the source newer than its listing
        os.utime(os.path.join(work, source), (later, later))
        with open(os.path.join(folder, "doc.tex"), "w") as f:
            f.write("\\documentclass{article}\n\\usepackage{quorva}\n"
                    f"\\begin{{document}}\nx{body.replace('{work}', work)}\n"
                    "\\end{document}\n")
        before = {os.path.relpath(os.path.join(r, n), work)
                  for r, _, names in os.walk(work) for n in names}
        proc = subprocess.run(["latexmk", option, "-interaction=nonstopmode", "-r",
                               s.rc, "doc.tex"],
                              cwd=folder, env=tex_env(s), capture_output=True, timeout=120)
        output = " ".join((proc.stdout + proc.stderr).decode(errors="replace").split())
        problems = []
        if words.replace("{work}", work) not in output:
            problems.append(f"latexmk's output does not say "
                            f"{words.replace('{work}', work)!r}")
        if kept is not None:
            path = os.path.join(work, kept)
            if not os.path.exists(path):
                problems.append(f"{kept} was removed")
            else:
                with open(path, "rb") as f:
                    if f.read() != OLD_LISTING:
                        problems.append(f"{kept} was changed")
        made = sorted(os.path.relpath(os.path.join(r, n), work)
                      for r, _, names in os.walk(work) for n in names
                      if n.endswith(".tex")
                      and os.path.relpath(os.path.join(r, n), work) not in before)
        if made:
            problems.append(f"made: {made}")
        failed |= report(f"{engine}, latexmk with the rc: {body.split('{')[0]}"
                         f"{{{body.split('{', 1)[1]} makes nothing, keeps {kept}, and "
                         "says why", problems)
    return failed


# Files that a document reads through the companion where TeX itself may not
# read them, with the settings under which TeX may not: (the name, the
# environment's settings, what the companion must say).
SECRET = b"the secret is swordfish\n"
COMPANION_READS = [
    ("{work}/secret.pr", {"openin_any": "p"},
     "an absolute name, which TeX may not read (openin_any = p)"),
    ("../secret.pr", {"openin_any": "p"},
     "a '..' component, which TeX may not read (openin_any = p)"),
    (".secret.pr", {"openin_any": "r"}, "a dot file, which TeX may not read (openin_any = r)"),
    ("/proc/self/environ", {"QUORVA_SECRET": "swordfish"},
     "not a regular file (a view of the system, on proc)"),
]


@check("companion_reads", timeout=180, engines=ENGINES)
def companion_reads(s, engine):
    """A document that runs quorva-tex itself, through \\input|"..." under
    restricted shell escape with quorva-tex listed, on files TeX may not
    read under the run's settings (and the environment, which no setting
    lets TeX read): TeX's \\IfFileExists says no, the page holds no word of
    the file, and the companion's refusal is on TeX's terminal (the
    command's standard error); in each engine."""
    failed = False
    for k, (name, settings, words) in enumerate(COMPANION_READS):
        work = os.path.join(s.work, f"reads-{engine}-{k}")
        folder = os.path.join(work, "doc")
        os.makedirs(folder)
        copy_style(s.style, folder)
        for path in ("secret.pr", "doc/.secret.pr"):
            with open(os.path.join(work, path), "wb") as f:
                f.write(SECRET)
        env = tex_env(s, os.path.join(work, "cnf"))
        env.update(settings)
        hexname = name.replace("{work}", work).encode().hex()
        body = (f"\\IfFileExists{{{name.replace('{work}', work)}}}{{TeX reads it}}{{}}"
                f"\\par\\begin{{tabbing}}\\csname @@input\\endcsname"
                f"|\"quorva-tex --hex {hexname}\" \\end{{tabbing}}")
        run = Run(s, folder, "doc", body, engine, "restricted", env)
        text = raw_text(run.pdf) if os.path.exists(run.pdf) else ""
        problems = list(run.problems)
        if "swordfish" in text or "secret" in text:
            problems.append(f"the page shows the file: {text[:80]!r}")
        if "TeX reads it" in text and not name.startswith("/proc"):
            problems.append("TeX's own \\IfFileExists finds it: the settings do not "
                            "hold")
        said = " ".join((run.proc.stdout + run.proc.stderr).decode(errors="replace").split())
        if words not in said:
            problems.append(f"no refusal {words!r} on TeX's terminal")
        failed |= report(f"{engine}: \\input|\"quorva-tex {name}\" under "
                         f"{settings}: nothing read, the refusal logged", problems)
    return failed
