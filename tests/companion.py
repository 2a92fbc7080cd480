#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""quorva-tex, the command a TeX document runs, through the real binary: a
table of command lines, each run in a folder of its own, with the exit
status, standard output, standard error and the folder's files afterwards.

- Its output, on standard output or in OUT, is byte for byte what
  `quorva -n < IN` writes.
- OUT is written only under the naming rules (relative, no `..`, ending in
  .tex, no dot file; absolute only inside TEXMF_OUTPUT_DIRECTORY), never
  through a symbolic link or over a folder, and with --hex the rules hold for
  the decoded name.
- A failed run writes nothing: no OUT, no temporary file beside it, an
  existing OUT unchanged; the folder afterwards holds exactly what the case
  says (so a name that a shell would take for a command creates nothing).
- A run ended by SIGTERM while it writes OUT leaves no temporary file and
  the old OUT as it was.
- Every error is one `quorva-tex: ...` line on standard error and status 2;
  usage errors add the usage line.

usage: companion.py QUORVA_TEX QUORVA SOURCE.pr
"""
import os
import re
import resource
import signal
import stat
import subprocess
import sys
import tempfile

from testlib import report

USAGE = r"\nusage: quorva-tex \[--hex\] IN \[OUT\]\n"
OLD = b"% an earlier listing\n"
# Names a shell would read as commands, quotes, blanks, a line feed and
# letters beyond ASCII: only the file system's own limits (a slash, NUL).
ODD_IN = "a b'c\"$(touch pwned);`touch pwned2` &|<>\n\u00dcbersicht \u00e9.pr"
ODD_OUT = "\u00fc $HOME;'\"\t*?\n[x].tex"
SHELL_IN = "$(touch pwned).pr"
SHELL_OUT = "`touch pwned`;x.tex"


def hx(name, upper=False):
    """An argument given hex-encoded; {dir} in name is the case's folder."""
    return ("hex", name, upper)


def case(name, args, status=0, err="", out=b"", setup=None, made=None, env=None,
         stdout=None, fsize=None, cwd="."):
    """A case: args after the program ({dir} is the case's folder, hx() an
    encoded one); err a regular expression for the whole of standard error;
    out b"" or "LISTING"; setup the folder's files before the run (path: bytes,
    "SOURCE", "BIG", "FOLDER", "FIFO", ("LINK", target)); made the files the
    run writes (path: "LISTING" or "BIG-LISTING"); env TEXMF_OUTPUT_DIRECTORY's
    value, if set; stdout "full" (/dev/full) or "closed"; fsize a file size
    limit in bytes; cwd the folder, below the case's, that it runs in."""
    files = {"spec.pr": "SOURCE"}
    files.update(setup or {})
    return dict(name=name, args=args, status=status, err=err, out=out, setup=files,
                made=made or {}, env=env, stdout=stdout, fsize=fsize, cwd=cwd)


def refused(out, why):
    return rf"quorva-tex: refusing to write '{re.escape(out)}': {re.escape(why)}\n"


CASES = [
    # Good runs.
    case("IN to standard output", ["spec.pr"], out="LISTING"),
    case("IN OUT", ["spec.pr", "spec.tex"], made={"spec.tex": "LISTING"}),
    case("OUT in a subfolder", ["spec.pr", "out/spec.tex"], setup={"out": "FOLDER"},
         made={"out/spec.tex": "LISTING"}),
    case("OUT with a ./ component", ["spec.pr", "./spec.tex"], made={"spec.tex": "LISTING"}),
    case("an existing OUT is replaced", ["spec.pr", "spec.tex"], setup={"spec.tex": OLD},
         made={"spec.tex": "LISTING"}),
    case("IN of any suffix, in a subfolder", ["notes/spec.txt"],
         setup={"notes": "FOLDER", "notes/spec.txt": "SOURCE"}, out="LISTING"),
    case("IN from an absolute name", ["{dir}/spec.pr"], out="LISTING"),
    case("an empty IN: empty OUT", ["empty.pr", "empty.tex"], setup={"empty.pr": b""},
         made={"empty.tex": b""}),
    case("names a shell would run, not encoded", [SHELL_IN, SHELL_OUT],
         setup={SHELL_IN: "SOURCE"}, made={SHELL_OUT: "LISTING"}),
    case("--hex IN to standard output", ["--hex", hx("spec.pr")], out="LISTING"),
    case("--hex in capitals", ["--hex", hx("spec.pr", upper=True)], out="LISTING"),
    case("--hex IN OUT", ["--hex", hx("spec.pr"), hx("out/spec.tex")],
         setup={"out": "FOLDER"}, made={"out/spec.tex": "LISTING"}),
    case("--hex odd names", ["--hex", hx(ODD_IN), hx(ODD_OUT)], setup={ODD_IN: "SOURCE"},
         made={ODD_OUT: "LISTING"}),
    case("--hex odd IN to standard output", ["--hex", hx(ODD_IN, upper=True)],
         setup={ODD_IN: "SOURCE"}, out="LISTING"),
    case("standard output closed, OUT written", ["spec.pr", "spec.tex"], stdout="closed",
         made={"spec.tex": "LISTING"}),
    # TEXMF_OUTPUT_DIRECTORY.
    case("absolute OUT inside TEXMF_OUTPUT_DIRECTORY", ["spec.pr", "{dir}/build/spec.tex"],
         env="{dir}/build", setup={"build": "FOLDER"}, made={"build/spec.tex": "LISTING"}),
    case("TEXMF_OUTPUT_DIRECTORY with a trailing slash",
         ["spec.pr", "{dir}/build/sub/spec.tex"], env="{dir}/build/",
         setup={"build": "FOLDER", "build/sub": "FOLDER"},
         made={"build/sub/spec.tex": "LISTING"}),
    case("--hex absolute OUT inside TEXMF_OUTPUT_DIRECTORY",
         ["--hex", hx("spec.pr"), hx("{dir}/build/spec.tex")], env="{dir}/build",
         setup={"build": "FOLDER"}, made={"build/spec.tex": "LISTING"}),
    case("relative TEXMF_OUTPUT_DIRECTORY", ["spec.pr", "build/spec.tex"], env="build",
         setup={"build": "FOLDER"}, made={"build/spec.tex": "LISTING"}),
    case("TEXMF_OUTPUT_DIRECTORY set, relative OUT elsewhere", ["spec.pr", "spec.tex"],
         env="{dir}/build", setup={"build": "FOLDER"}, made={"spec.tex": "LISTING"}),
    case("relative TEXMF_OUTPUT_DIRECTORY with .., OUT inside it",
         ["../spec.pr", "../out/spec.tex"], env="../out", cwd="sub",
         setup={"sub": "FOLDER", "out": "FOLDER"}, made={"out/spec.tex": "LISTING"}),
    case("absolute OUT outside TEXMF_OUTPUT_DIRECTORY", ["spec.pr", "{dir}/spec.tex"],
         env="{dir}/build", setup={"build": "FOLDER"}, status=2,
         err=refused("{dir}/spec.tex", "an absolute name outside TEXMF_OUTPUT_DIRECTORY")),
    case("a name that only begins like TEXMF_OUTPUT_DIRECTORY",
         ["spec.pr", "{dir}/buildx/spec.tex"], env="{dir}/build",
         setup={"build": "FOLDER", "buildx": "FOLDER"}, status=2,
         err=refused("{dir}/buildx/spec.tex",
                     "an absolute name outside TEXMF_OUTPUT_DIRECTORY")),
    case(".. below TEXMF_OUTPUT_DIRECTORY", ["spec.pr", "{dir}/build/../spec.tex"],
         env="{dir}/build", setup={"build": "FOLDER"}, status=2,
         err=refused("{dir}/build/../spec.tex", "a '..' component")),
    case("TEXMF_OUTPUT_DIRECTORY empty: absolute OUT refused", ["spec.pr", "{dir}/spec.tex"],
         env="", status=2, err=refused("{dir}/spec.tex", "an absolute name")),
    # OUT refused by its name.
    case("absolute OUT", ["spec.pr", "{dir}/spec.tex"], status=2,
         err=refused("{dir}/spec.tex", "an absolute name")),
    case("OUT ../x.tex", ["spec.pr", "../x.tex"], status=2,
         err=refused("../x.tex", "a '..' component")),
    case("OUT a/../b.tex", ["spec.pr", "a/../b.tex"], setup={"a": "FOLDER"}, status=2,
         err=refused("a/../b.tex", "a '..' component")),
    case("OUT a/.. at the end of a folder", ["spec.pr", "a/../..tex"], setup={"a": "FOLDER"},
         status=2, err=refused("a/../..tex", "its name starts with a dot")),
    case("--hex OUT ../x.tex, decoded first", ["--hex", hx("spec.pr"), hx("../x.tex")],
         status=2, err=refused("../x.tex", "a '..' component")),
    case("--hex absolute OUT", ["--hex", hx("spec.pr"), hx("/tmp/x.tex")], status=2,
         err=refused("/tmp/x.tex", "an absolute name")),
    case("OUT x.txt", ["spec.pr", "x.txt"], status=2,
         err=refused("x.txt", "its name does not end in .tex")),
    case("OUT x.tex.sh", ["spec.pr", "x.tex.sh"], status=2,
         err=refused("x.tex.sh", "its name does not end in .tex")),
    case("OUT x", ["spec.pr", "x"], status=2, err=refused("x", "its name does not end in .tex")),
    case("OUT x.TEX", ["spec.pr", "x.TEX"], status=2,
         err=refused("x.TEX", "its name does not end in .tex")),
    case("OUT ending in a slash", ["spec.pr", "x.tex/"], status=2,
         err=refused("x.tex/", "its name does not end in .tex")),
    case("OUT .tex", ["spec.pr", ".tex"], status=2,
         err=refused(".tex", "its name starts with a dot")),
    case("OUT a dot file in a folder", ["spec.pr", "out/.x.tex"], setup={"out": "FOLDER"},
         status=2, err=refused("out/.x.tex", "its name starts with a dot")),
    case("OUT empty", ["spec.pr", ""], status=2, err=refused("", "an empty name")),
    case("--hex OUT empty", ["--hex", hx("spec.pr"), ""], status=2,
         err=refused("", "an empty name")),
    case("OUT with a line feed, refused and shown escaped", ["spec.pr", "a\nb.txt"], status=2,
         err=refused("a\\x0ab.txt", "its name does not end in .tex")),
    # OUT refused by what stands there.
    case("OUT a folder", ["spec.pr", "d.tex"], setup={"d.tex": "FOLDER"}, status=2,
         err=refused("d.tex", "a folder")),
    case("OUT a symbolic link", ["spec.pr", "link.tex"],
         setup={"old.tex": OLD, "link.tex": ("LINK", "old.tex")}, status=2,
         err=refused("link.tex", "a symbolic link")),
    case("OUT a dangling symbolic link", ["spec.pr", "link.tex"],
         setup={"link.tex": ("LINK", "nowhere.tex")}, status=2,
         err=refused("link.tex", "a symbolic link")),
    case("OUT a FIFO", ["spec.pr", "fifo.tex"], setup={"fifo.tex": "FIFO"}, status=2,
         err=refused("fifo.tex", "not a regular file")),
    case("OUT in a missing folder", ["spec.pr", "nowhere/spec.tex"], status=2,
         err=r"quorva-tex: cannot write 'nowhere/spec\.tex': No such file or directory\n"),
    case("OUT below a file", ["spec.pr", "spec.pr/x.tex"], status=2,
         err=r"quorva-tex: cannot write 'spec\.pr/x\.tex': Not a directory\n"),
    # IN that cannot be read.
    case("IN missing", ["missing.pr"], status=2,
         err=r"quorva-tex: cannot read 'missing\.pr': No such file or directory\n"),
    case("IN missing, an existing OUT kept", ["missing.pr", "spec.tex"],
         setup={"spec.tex": OLD}, status=2,
         err=r"quorva-tex: cannot read 'missing\.pr': No such file or directory\n"),
    case("IN a folder", ["src"], setup={"src": "FOLDER"}, status=2,
         err=r"quorva-tex: cannot read 'src': Is a directory\n"),
    case("IN a folder, OUT not written", ["src", "spec.tex"], setup={"src": "FOLDER"},
         status=2, err=r"quorva-tex: cannot read 'src': Is a directory\n"),
    case("IN a FIFO: refused, not waited on", ["fifo.pr"], setup={"fifo.pr": "FIFO"},
         status=2, err=r"quorva-tex: cannot read 'fifo\.pr': not a regular file\n"),
    case("IN empty", [""], status=2,
         err=r"quorva-tex: cannot read '': No such file or directory\n"),
    case("--hex IN missing, named decoded", ["--hex", hx("no such.pr")], status=2,
         err=r"quorva-tex: cannot read 'no such\.pr': No such file or directory\n"),
    # Bad encodings.
    case("--hex odd length", ["--hex", "737"], status=2,
         err=r"quorva-tex: bad hex name '737': an odd number of hex digits\n"),
    case("--hex not a hex digit", ["--hex", "7g"], status=2,
         err=r"quorva-tex: bad hex name '7g': a character that is not a hex digit\n"),
    case("--hex a plain name", ["--hex", "spec.pr"], status=2,
         err=r"quorva-tex: bad hex name 'spec\.pr': a character that is not a hex digit\n"),
    case("--hex an encoded NUL", ["--hex", "730070"], status=2,
         err=r"quorva-tex: bad hex name '730070': an encoded NUL byte\n"),
    case("--hex a bad OUT, an existing OUT kept", ["--hex", hx("spec.pr"), "zz"],
         setup={"spec.tex": OLD}, status=2,
         err=r"quorva-tex: bad hex name 'zz': a character that is not a hex digit\n"),
    # The command line.
    case("no arguments", [], status=2, err=r"quorva-tex: no input file" + USAGE),
    case("--hex alone", ["--hex"], status=2, err=r"quorva-tex: no input file" + USAGE),
    case("too many arguments", ["spec.pr", "a.tex", "b.tex"], status=2,
         err=r"quorva-tex: too many arguments" + USAGE),
    case("--hex, too many arguments", ["--hex", hx("spec.pr"), hx("a.tex"), hx("b.tex")],
         status=2, err=r"quorva-tex: too many arguments" + USAGE),
    case("an unknown option", ["-n", "spec.pr"], status=2,
         err=r"quorva-tex: unknown option '-n'" + USAGE),
    case("--help is unknown", ["--help"], status=2,
         err=r"quorva-tex: unknown option '--help'" + USAGE),
    case("- is no name", ["-"], status=2, err=r"quorva-tex: unknown option '-'" + USAGE),
    # Failed writes.
    case("standard output full", ["spec.pr"], stdout="full", status=2,
         err=r"quorva-tex: error writing standard output: No space left on device\n"),
    case("standard output closed", ["spec.pr"], stdout="closed", status=2,
         err=r"quorva-tex: error writing standard output: Bad file descriptor\n"),
    case("OUT over the file size limit: nothing left", ["big.pr", "big.tex"],
         setup={"big.pr": "BIG"}, fsize=64 * 1024, status=2,
         err=r"quorva-tex: error writing 'big\.tex': File too large\n"),
    case("OUT over the file size limit: the old OUT kept", ["big.pr", "big.tex"],
         setup={"big.pr": "BIG", "big.tex": OLD}, fsize=64 * 1024, status=2,
         err=r"quorva-tex: error writing 'big\.tex': File too large\n"),
    case("a listing of many output blocks", ["big.pr", "big.tex"], setup={"big.pr": "BIG"},
         made={"big.tex": "BIG-LISTING"}),
    case("OUT under the file size limit", ["spec.pr", "spec.tex"], fsize=64 * 1024,
         made={"spec.tex": "LISTING"}),
]

if os.geteuid() != 0:  # root reads every file
    CASES.append(case("IN unreadable", ["locked.pr", "spec.tex"],
                      setup={"locked.pr": ("MODE", 0o000)}, status=2,
                      err=r"quorva-tex: cannot read 'locked\.pr': Permission denied\n"))
else:
    print("(running as root: the unreadable IN is not checked)")


def make_setup(folder, setup, contents):
    for path, what in setup.items():
        full = os.path.join(folder, path)
        if what == "FOLDER":
            os.makedirs(full)
        elif what == "FIFO":
            os.mkfifo(full)
        elif isinstance(what, tuple) and what[0] == "LINK":
            os.symlink(what[1], full)
        elif isinstance(what, tuple) and what[0] == "MODE":
            with open(full, "wb") as f:
                f.write(contents["SOURCE"])
            os.chmod(full, what[1])
        else:
            with open(full, "wb") as f:
                f.write(contents.get(what, what) if isinstance(what, str) else what)


def tree(folder):
    """{path: bytes, "FOLDER", "FIFO" or ("LINK", target)} of everything below folder."""
    found = {}
    for root, folders, files in os.walk(folder):
        for n in folders + files:
            full = os.path.join(root, n)
            path = os.path.relpath(full, folder)
            if os.path.islink(full):
                found[path] = ("LINK", os.readlink(full))
            elif os.path.isdir(full):
                found[path] = "FOLDER"
            elif not os.path.isfile(full):
                found[path] = "FIFO"
            else:
                found[path] = read_bytes(full)
    return found


def read_bytes(path):
    """The file's bytes, also of one a case made unreadable (its mode is put
    back afterwards)."""
    mode = os.stat(path).st_mode
    if not os.access(path, os.R_OK):
        os.chmod(path, mode | stat.S_IRUSR)
    try:
        with open(path, "rb") as f:
            return f.read()
    finally:
        os.chmod(path, mode)


def expected_tree(c, contents):
    wanted = {}
    for path, what in {**c["setup"], **c["made"]}.items():
        if isinstance(what, tuple) and what[0] == "MODE":
            what = "SOURCE"
        wanted[path] = contents.get(what, what) if isinstance(what, str) else what
    return wanted


def argument(arg, folder):
    if isinstance(arg, tuple):
        encoded = arg[1].replace("{dir}", folder).encode().hex()
        return encoded.upper() if arg[2] else encoded
    return arg.replace("{dir}", folder)


def run(program, c, folder):
    cwd = os.path.join(folder, c["cwd"])
    env = {k: v for k, v in os.environ.items() if k != "TEXMF_OUTPUT_DIRECTORY"}
    if c["env"] is not None:
        env["TEXMF_OUTPUT_DIRECTORY"] = c["env"].replace("{dir}", folder)
    fsize = c["fsize"]
    closed = c["stdout"] == "closed"

    def prepare():
        os.umask(0o022)
        if fsize:
            resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, fsize))
        if closed:
            os.close(1)

    stdout = subprocess.PIPE
    if c["stdout"] == "full":
        stdout = os.open("/dev/full", os.O_WRONLY)
    try:
        proc = subprocess.run([program] + [argument(a, folder) for a in c["args"]], cwd=cwd,
                              env=env, stdin=subprocess.DEVNULL, stdout=stdout,
                              stderr=subprocess.PIPE, preexec_fn=prepare, timeout=60)
    finally:
        if c["stdout"] == "full":
            os.close(stdout)
    return proc.returncode, proc.stdout or b"", proc.stderr


def check(program, c, contents):
    problems = []
    with tempfile.TemporaryDirectory(prefix="quorva-companion-") as folder:
        folder = os.path.realpath(folder)
        make_setup(folder, c["setup"], contents)
        try:
            status, out, err = run(program, c, folder)
        except subprocess.TimeoutExpired:
            return ["no end after 60 s"]
        if status != c["status"]:
            problems.append(f"exit status {status}, expected {c['status']}")
        wanted_out = contents.get(c["out"], c["out"]) if isinstance(c["out"], str) else c["out"]
        if c["stdout"] is None and out != wanted_out:
            problems.append(f"stdout {out[:120]!r}..., expected {wanted_out[:120]!r}...")
        pattern = c["err"].replace("\\{dir\\}", re.escape(folder)).replace("{dir}",
                                                                          re.escape(folder))
        if not re.fullmatch(pattern.encode(), err):
            problems.append(f"stderr {err!r}, expected /{pattern}/")
        got = tree(folder)
        wanted = expected_tree(c, contents)
        for path in sorted(set(got) | set(wanted)):
            if path not in got:
                problems.append(f"{path!r}: missing")
            elif path not in wanted:
                problems.append(f"{path!r}: left behind")
            elif got[path] != wanted[path]:
                problems.append(f"{path!r}: {str(got[path])[:80]}..., expected "
                                f"{str(wanted[path])[:80]}...")
        for path in c["made"]:
            full = os.path.join(folder, path)
            if os.path.isfile(full) and os.stat(full).st_mode & 0o7777 != 0o644:
                problems.append(f"{path!r}: mode {oct(os.stat(full).st_mode & 0o7777)}, "
                                "expected 0o644 under umask 022")
    return problems


def check_signal(program, data):
    """SIGTERM while OUT is being written: the run ends by the signal, the
    temporary file is gone and the old OUT is intact. The signal is sent once
    the temporary file shows; a run that ended first is tried again on a
    larger input."""
    for attempt in range(6):
        with tempfile.TemporaryDirectory(prefix="quorva-companion-") as folder:
            with open(os.path.join(folder, "big.pr"), "wb") as f:
                f.write(data * (2 ** attempt))
            with open(os.path.join(folder, "big.tex"), "wb") as f:
                f.write(OLD)
            proc = subprocess.Popen([program, "big.pr", "big.tex"], cwd=folder,
                                    stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
            while proc.poll() is None and len(os.listdir(folder)) == 2:
                pass
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
            _, err = proc.communicate(timeout=60)
            if proc.returncode == 0:
                continue  # the run was done before the signal
            problems = []
            if proc.returncode != -signal.SIGTERM or err:
                problems.append(f"status {proc.returncode}, stderr {err!r}; expected the "
                                "signal's end and no message")
            left = sorted(os.listdir(folder))
            if left != ["big.pr", "big.tex"]:
                problems.append(f"left in the folder: {left}")
            with open(os.path.join(folder, "big.tex"), "rb") as f:
                if f.read() != OLD:
                    problems.append("big.tex changed")
            return problems
    return ["every run ended before the signal, the last on "
            f"{len(data) * 2 ** attempt} bytes"]


def listing(quorva, data):
    proc = subprocess.run([quorva, "-n"], input=data, capture_output=True, check=True)
    return proc.stdout


def main():
    program, quorva, source = sys.argv[1:4]
    with open(source, "rb") as f:
        data = f.read()
    # Larger than the output buffer, so that the file size limit is met mid-run.
    big = data * (3 * 64 * 1024 // len(data) + 1)
    contents = {"SOURCE": data, "BIG": big, "LISTING": listing(quorva, data),
                "BIG-LISTING": listing(quorva, big)}
    failed = 0
    for c in CASES:
        failed += report(c["name"], check(program, c, contents))
    print(f"{len(CASES) - failed} of {len(CASES)} cases pass")
    failed += report("SIGTERM while OUT is written: no temporary left, the old OUT kept",
                     check_signal(program, data * (8 * 1024 * 1024 // len(data))))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
