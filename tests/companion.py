#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""quorva-tex, the command a TeX document runs, through the real binary: a
table of command lines, each run in a folder of its own, with the exit
status, standard output, standard error and the folder's files afterwards.

- Its output, on standard output or in OUT, is byte for byte what
  `quorva -n < IN` writes.
- IN is read and OUT written only where TeX itself may read and write
  (openin_any, openout_any, TEXMFOUTPUT; the environment holds TeX Live's
  defaults, a = any for reading and p = paranoid for writing, unless a case
  says otherwise), and OUT only under its own naming rules too (ending in
  .tex, no dot file; absolute also inside TEXMF_OUTPUT_DIRECTORY), never
  through a symbolic link, over a folder or over a file TeX may not write,
  and with --hex the rules hold for the decoded name. An IN that is no file
  of a real file system (/proc, /sys), or that grows while it is read, is
  refused.
- An OUT that is replaced keeps its permissions (and, for root, its owner).
- A failed run writes nothing: no OUT, no temporary file beside it, an
  existing OUT unchanged; the folder afterwards holds exactly what the case
  says (so a name that a shell would take for a command creates nothing).
- A run ended by a signal while it writes OUT leaves no temporary file and
  the old OUT as it was: every signal that ends a process, SIGKILL too (the
  file has no name), and with the named temporary file that the program
  falls back on every one but SIGKILL.
- With --tex, the companion's verdict on a table of names and settings is
  TeX's own, asked of TeX (\openin and \openout in initex).
- Every error is one `quorva-tex: ...` line on standard error and status 2;
  usage errors add the usage line.

usage: companion.py QUORVA_TEX QUORVA_TEX_NAMED QUORVA SOURCE.pr
       companion.py --tex TEX QUORVA_TEX
"""
import os
import re
import resource
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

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
         stdout=None, fsize=None, cwd=".", mode=0o644, owner=None):
    """A case: args after the program ({dir} is the case's folder, hx() an
    encoded one); err a regular expression for the whole of standard error;
    out b"" or "LISTING"; setup the folder's files before the run (path: bytes,
    "SOURCE", "BIG", "FOLDER", "FIFO", ("LINK", target)); made the files the
    run writes (path: "LISTING" or "BIG-LISTING"); env TEXMF_OUTPUT_DIRECTORY's
    the environment's settings beyond TeX Live's defaults ({dir} in a value
is the case's folder); stdout "full" (/dev/full) or "closed"; fsize a file size
    limit in bytes; cwd the folder, below the case's, that it runs in; mode
and owner what the files made must have (umask 022)."""
    files = {"spec.pr": "SOURCE"}
    files.update(setup or {})
    return dict(name=name, args=args, status=status, err=err, out=out, setup=files,
                made=made or {}, env=env or {}, stdout=stdout, fsize=fsize, cwd=cwd,
                mode=mode, owner=owner)


def refused(out, why):
    return rf"quorva-tex: refusing to write '{re.escape(out)}': {re.escape(why)}\n"


def refused_in(name, why):
    return rf"quorva-tex: refusing to read '{re.escape(name)}': {re.escape(why)}\n"


ABSOLUTE_OUT = "an absolute name, which TeX may not write (openout_any = p)"
PARENT_OUT = "a '..' component, which TeX may not write (openout_any = p)"
ABSOLUTE_IN = "an absolute name, which TeX may not read (openin_any = p)"
SYSTEM_VIEW = r"not a regular file \(a view of the system, on proc\)\n"
LONG_OUT = "x" * 251 + ".tex"  # a last component of 255 bytes, the most there is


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
         env={"TEXMF_OUTPUT_DIRECTORY": "{dir}/build"}, setup={"build": "FOLDER"}, made={"build/spec.tex": "LISTING"}),
    case("TEXMF_OUTPUT_DIRECTORY with a trailing slash",
         ["spec.pr", "{dir}/build/sub/spec.tex"], env={"TEXMF_OUTPUT_DIRECTORY": "{dir}/build/"},
         setup={"build": "FOLDER", "build/sub": "FOLDER"},
         made={"build/sub/spec.tex": "LISTING"}),
    case("--hex absolute OUT inside TEXMF_OUTPUT_DIRECTORY",
         ["--hex", hx("spec.pr"), hx("{dir}/build/spec.tex")], env={"TEXMF_OUTPUT_DIRECTORY": "{dir}/build"},
         setup={"build": "FOLDER"}, made={"build/spec.tex": "LISTING"}),
    case("relative TEXMF_OUTPUT_DIRECTORY", ["spec.pr", "build/spec.tex"], env={"TEXMF_OUTPUT_DIRECTORY": "build"},
         setup={"build": "FOLDER"}, made={"build/spec.tex": "LISTING"}),
    case("TEXMF_OUTPUT_DIRECTORY set, relative OUT elsewhere", ["spec.pr", "spec.tex"],
         env={"TEXMF_OUTPUT_DIRECTORY": "{dir}/build"}, setup={"build": "FOLDER"}, made={"spec.tex": "LISTING"}),
    case("relative TEXMF_OUTPUT_DIRECTORY with .., OUT inside it",
         ["../spec.pr", "../out/spec.tex"], env={"TEXMF_OUTPUT_DIRECTORY": "../out"}, cwd="sub",
         setup={"sub": "FOLDER", "out": "FOLDER"}, made={"out/spec.tex": "LISTING"}),
    case("absolute OUT outside TEXMF_OUTPUT_DIRECTORY", ["spec.pr", "{dir}/spec.tex"],
         env={"TEXMF_OUTPUT_DIRECTORY": "{dir}/build"}, setup={"build": "FOLDER"}, status=2,
         err=refused("{dir}/spec.tex", ABSOLUTE_OUT)),
    case("a name that only begins like TEXMF_OUTPUT_DIRECTORY",
         ["spec.pr", "{dir}/buildx/spec.tex"], env={"TEXMF_OUTPUT_DIRECTORY": "{dir}/build"},
         setup={"build": "FOLDER", "buildx": "FOLDER"}, status=2,
         err=refused("{dir}/buildx/spec.tex", ABSOLUTE_OUT)),
    case(".. below TEXMF_OUTPUT_DIRECTORY", ["spec.pr", "{dir}/build/../spec.tex"],
         env={"TEXMF_OUTPUT_DIRECTORY": "{dir}/build"}, setup={"build": "FOLDER"}, status=2,
         err=refused("{dir}/build/../spec.tex", ABSOLUTE_OUT)),
    case("TEXMF_OUTPUT_DIRECTORY empty: absolute OUT refused", ["spec.pr", "{dir}/spec.tex"],
         env={"TEXMF_OUTPUT_DIRECTORY": ""}, status=2, err=refused("{dir}/spec.tex", ABSOLUTE_OUT)),
    # OUT refused by its name.
    case("absolute OUT", ["spec.pr", "{dir}/spec.tex"], status=2,
         err=refused("{dir}/spec.tex", ABSOLUTE_OUT)),
    case("OUT ../x.tex", ["spec.pr", "../x.tex"], status=2,
         err=refused("../x.tex", PARENT_OUT)),
    case("OUT a/../b.tex", ["spec.pr", "a/../b.tex"], setup={"a": "FOLDER"}, status=2,
         err=refused("a/../b.tex", PARENT_OUT)),
    case("OUT a/.. at the end of a folder", ["spec.pr", "a/../..tex"], setup={"a": "FOLDER"},
         status=2, err=refused("a/../..tex", "its name starts with a dot")),
    case("--hex OUT ../x.tex, decoded first", ["--hex", hx("spec.pr"), hx("../x.tex")],
         status=2, err=refused("../x.tex", PARENT_OUT)),
    case("--hex absolute OUT", ["--hex", hx("spec.pr"), hx("/tmp/x.tex")], status=2,
         err=refused("/tmp/x.tex", ABSOLUTE_OUT)),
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
    # TeX's rules for reading, from kpathsea and the configuration.
    case("openin_any=p: an absolute IN refused", ["{dir}/spec.pr"], env={"openin_any": "p"},
         status=2, err=refused_in("{dir}/spec.pr", ABSOLUTE_IN)),
    case("openin_any=p: an absolute IN refused, OUT not written",
         ["{dir}/spec.pr", "spec.tex"], env={"openin_any": "p"}, setup={"spec.tex": OLD},
         status=2, err=refused_in("{dir}/spec.pr", ABSOLUTE_IN)),
    case("openin_any=p: IN ../spec.pr refused", ["../spec.pr"], env={"openin_any": "p"},
         cwd="sub", setup={"sub": "FOLDER"}, status=2,
         err=refused_in("../spec.pr", "a '..' component, which TeX may not read "
                                      "(openin_any = p)")),
    case("openin_any=p: --hex, the decoded name judged", ["--hex", hx("{dir}/spec.pr")],
         env={"openin_any": "p"}, status=2, err=refused_in("{dir}/spec.pr", ABSOLUTE_IN)),
    case("openin_any=p: IN in a subfolder read", ["sub/spec.pr"], env={"openin_any": "p"},
         setup={"sub": "FOLDER", "sub/spec.pr": "SOURCE"}, out="LISTING"),
    case("openin_any=p: an absolute IN inside TEXMFOUTPUT read", ["{dir}/build/spec.pr"],
         env={"openin_any": "p", "TEXMFOUTPUT": "{dir}/build"},
         setup={"build": "FOLDER", "build/spec.pr": "SOURCE"}, out="LISTING"),
    case("openin_any=r: a dot file refused", [".spec.pr"], env={"openin_any": "r"},
         setup={".spec.pr": "SOURCE"}, status=2,
         err=refused_in(".spec.pr", "a dot file, which TeX may not read (openin_any = r)")),
    case("openin_any=r: an absolute IN read", ["{dir}/spec.pr"], env={"openin_any": "r"},
         out="LISTING"),
    case("openin_any.pdftex = p in texmf.cnf, run by pdftex", ["{dir}/spec.pr"],
         env={"openin_any": None, "TEXMFCNF": "{dir}/cnf:", "progname": "pdftex"},
         setup={"cnf": "FOLDER", "cnf/texmf.cnf": b"openin_any.pdftex = p\n"}, status=2,
         err=refused_in("{dir}/spec.pr", ABSOLUTE_IN)),
    case("openin_any.pdftex = p in texmf.cnf, run by xetex", ["{dir}/spec.pr"],
         env={"openin_any": None, "TEXMFCNF": "{dir}/cnf:", "progname": "xetex"},
         setup={"cnf": "FOLDER", "cnf/texmf.cnf": b"openin_any.pdftex = p\n"},
         out="LISTING"),
    # TeX's rules for writing.
    case("openout_any=a: an absolute OUT written, as TeX writes it",
         ["spec.pr", "{dir}/spec.tex"], env={"openout_any": "a"},
         made={"spec.tex": "LISTING"}),
    case("openout_any=r: OUT ../x.tex written, as TeX writes it", ["../spec.pr", "../x.tex"],
         env={"openout_any": "r"}, cwd="sub", setup={"sub": "FOLDER"},
         made={"x.tex": "LISTING"}),
    case("openout_any=p: an absolute OUT inside TEXMFOUTPUT", ["spec.pr", "{dir}/build/spec.tex"],
         env={"TEXMFOUTPUT": "{dir}/build"}, setup={"build": "FOLDER"},
         made={"build/spec.tex": "LISTING"}),
    case("openout_any.pdftex = p in texmf.cnf beats openout_any = a",
         ["spec.pr", "{dir}/spec.tex"],
         env={"openout_any": None, "TEXMFCNF": "{dir}/cnf:", "progname": "pdftex"},
         setup={"cnf": "FOLDER",
                "cnf/texmf.cnf": b"openout_any = a\nopenout_any.pdftex = p\n"},
         status=2, err=refused("{dir}/spec.tex", ABSOLUTE_OUT)),
    # Files that hold no source: views of the system, which a blocking read
    # or an endless one would make a TeX run hang or fill the disk.
    case("IN /proc/self/environ", ["/proc/self/environ"], status=2,
         err=r"quorva-tex: cannot read '/proc/self/environ': " + SYSTEM_VIEW),
    case("IN /proc/self/pagemap, OUT not written", ["/proc/self/pagemap", "fill.tex"],
         status=2, err=r"quorva-tex: cannot read '/proc/self/pagemap': " + SYSTEM_VIEW),
    case("IN /proc/kmsg: refused, not waited on", ["/proc/kmsg"], status=2,
         err=r"quorva-tex: cannot read '/proc/kmsg': (" + SYSTEM_VIEW[:-2]
             + r"|Permission denied)\n"),
    # What a replaced OUT keeps, and OUT names that the temporary file must
    # not make too long.
    case("a replaced OUT keeps its mode", ["spec.pr", "spec.tex"],
         setup={"spec.tex": ("MODE", 0o600)}, made={"spec.tex": "LISTING"}, mode=0o600),
    case("OUT with a last component of 255 bytes", ["spec.pr", LONG_OUT],
         made={LONG_OUT: "LISTING"}),
    case("OUT of 255 bytes replaced", ["spec.pr", LONG_OUT], setup={LONG_OUT: OLD},
         made={LONG_OUT: "LISTING"}),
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

if os.geteuid() != 0:  # root reads and writes every file
    CASES += [
        case("IN unreadable", ["locked.pr", "spec.tex"],
             setup={"locked.pr": ("MODE", 0o000)}, status=2,
             err=r"quorva-tex: cannot read 'locked\.pr': Permission denied\n"),
        case("a read-only OUT refused, as TeX refuses it", ["spec.pr", "thesis.tex"],
             setup={"thesis.tex": ("MODE", 0o444)}, status=2,
             err=r"quorva-tex: cannot write 'thesis\.tex': Permission denied\n"),
    ]
    print("(not root: the owner of a replaced OUT is not checked)")
else:
    CASES += [
        case("root replaces a read-only OUT, as TeX writes it, and keeps its mode",
             ["spec.pr", "thesis.tex"], setup={"thesis.tex": ("MODE", 0o444)},
             made={"thesis.tex": "LISTING"}, mode=0o444),
        case("a replaced OUT keeps its owner", ["spec.pr", "thesis.tex"],
             setup={"thesis.tex": ("OWNER", 1234)}, made={"thesis.tex": "LISTING"},
             owner=1234),
    ]
    print("(running as root: the unreadable IN and the read-only OUT are not checked)")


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
        elif isinstance(what, tuple) and what[0] == "OWNER":
            with open(full, "wb") as f:
                f.write(contents["SOURCE"])
            os.chown(full, what[1], what[1])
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
        if isinstance(what, tuple) and what[0] in ("MODE", "OWNER"):
            what = "SOURCE"
        wanted[path] = contents.get(what, what) if isinstance(what, str) else what
    return wanted


def argument(arg, folder):
    if isinstance(arg, tuple):
        encoded = arg[1].replace("{dir}", folder).encode().hex()
        return encoded.upper() if arg[2] else encoded
    return arg.replace("{dir}", folder)


# What a case's environment holds of TeX's settings unless it says otherwise:
# TeX Live's defaults, whatever this machine's configuration or the caller's
# environment holds.
TEX_SETTINGS = {"openin_any": "a", "openout_any": "p", "TEXMFOUTPUT": None,
                "TEXMF_OUTPUT_DIRECTORY": None, "TEXMFCNF": None, "progname": None}


def tex_environment(settings):
    """os.environ with TEX_SETTINGS, then settings, put in (None: unset)."""
    env = dict(os.environ)
    for k, v in {**TEX_SETTINGS, **settings}.items():
        env.pop(k, None)
        if v is not None:
            env[k] = v
    return env


def run(program, c, folder):
    cwd = os.path.join(folder, c["cwd"])
    env = tex_environment({k: v if v is None else v.replace("{dir}", folder)
                           for k, v in c["env"].items()})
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
            if not os.path.isfile(full):
                continue
            if os.stat(full).st_mode & 0o7777 != c["mode"]:
                problems.append(f"{path!r}: mode {oct(os.stat(full).st_mode & 0o7777)}, "
                                f"expected {oct(c['mode'])} (umask 022)")
            if c["owner"] is not None and os.stat(full).st_uid != c["owner"]:
                problems.append(f"{path!r}: owner {os.stat(full).st_uid}, "
                                f"expected {c['owner']}")
    return problems


# The signals that end a process by default, and may end a TeX run's child:
# a terminal's, a dropped pipe's, a limit's, a timer's, a user's; each sent
# to a run that is writing OUT.
SIGNALS = [signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGPIPE,
           signal.SIGXCPU, signal.SIGUSR1, signal.SIGALRM, signal.SIGKILL]


def writing(pid, folder):
    """Whether the run's standard output is a file of folder (the unnamed
    file, or the named one), that is, whether it is writing OUT."""
    try:
        return os.readlink(f"/proc/{pid}/fd/1").startswith(folder + "/")
    except OSError:
        return False


def check_signal(program, data, number):
    """A signal while OUT is being written: the run ends by the signal, no
    temporary file is left and the old OUT is intact. The signal is sent once
    the run writes into OUT's folder; a run that ended first is tried again on
    a larger input."""
    for attempt in range(6):
        with tempfile.TemporaryDirectory(prefix="quorva-companion-") as folder:
            folder = os.path.realpath(folder)
            with open(os.path.join(folder, "big.pr"), "wb") as f:
                f.write(data * (2 ** attempt))
            with open(os.path.join(folder, "big.tex"), "wb") as f:
                f.write(OLD)
            proc = subprocess.Popen([program, "big.pr", "big.tex"], cwd=folder,
                                    env=tex_environment({}), stdin=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE)
            while proc.poll() is None and not writing(proc.pid, folder):
                pass
            if proc.poll() is None:
                proc.send_signal(number)
            _, err = proc.communicate(timeout=60)
            if proc.returncode == 0:
                continue  # the run was done before the signal
            problems = []
            if proc.returncode != -number or err:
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


def check_growing(program, data):
    """An IN that another program appends to while it is read: the run reads
    it up to the size it had when opened, then fails, and writes no OUT. A
    reader that followed the growth would read all that the writer appends
    (here up to 64 MB), and write it."""
    with tempfile.TemporaryDirectory(prefix="quorva-companion-") as folder:
        source = os.path.join(folder, "log.pr")
        # Large enough that the run reads for a while, the writer going on.
        start = data * (4 * 1024 * 1024 // len(data))
        with open(source, "wb") as f:
            f.write(start)
        done = threading.Event()

        def append():
            with open(source, "ab") as f:
                for _ in range(64 * 1024 * 1024 // len(data)):
                    if done.is_set():
                        return
                    f.write(data)
                    f.flush()

        writer = threading.Thread(target=append)
        writer.start()
        while os.path.getsize(source) == len(start):
            time.sleep(0.001)  # the writer is under way
        try:
            proc = subprocess.run([program, "log.pr", "log.tex"], cwd=folder,
                                  env=tex_environment({}), capture_output=True, timeout=60)
        finally:
            done.set()
            writer.join()
        problems = []
        if proc.returncode != 2 or proc.stderr != (b"quorva-tex: cannot read 'log.pr': "
                                                   b"it grew while it was read\n"):
            problems.append(f"status {proc.returncode}, stderr {proc.stderr!r}; expected 2 "
                            "and the message that it grew")
        if sorted(os.listdir(folder)) != ["log.pr"]:
            problems.append(f"left in the folder: {sorted(os.listdir(folder))}")
        return problems


# TeX's own verdict, against which the companion's is checked: for each
# setting, a name to read (from the folder "work", beside "build" and
# "work/sub"), and one to write, the companion's rules on OUT's name aside.
READ_NAMES = ["spec.pr", "sub/spec.pr", "../spec.pr", "{dir}/work/spec.pr", ".spec.pr",
              "{dir}/build/spec.pr", "./spec.pr", "sub/../spec.pr"]
WRITE_NAMES = ["out.tex", "sub/out.tex", "../out.tex", "{dir}/work/out.tex",
               "{dir}/build/out.tex", "sub/../out.tex", "./out.tex"]
RULE_SETTINGS = [{"openin_any": a, "openout_any": a, "TEXMFOUTPUT": t}
                 for a in ("a", "r", "p") for t in (None, "{dir}/build")]
INITEX = "\\catcode`\\{=1 \\catcode`\\}=2 "


def tex_reads(tex, name, env, cwd):
    probe = INITEX + (f"\\openin1={name} \\ifeof1 \\message{{QUORVA:NO}}"
                      "\\else\\message{QUORVA:YES}\\fi\\end")
    out = subprocess.run([tex, "-ini", "-interaction=nonstopmode", probe], cwd=cwd, env=env,
                         capture_output=True, timeout=60).stdout
    return b"QUORVA:YES" in out


def tex_writes(tex, name, env, cwd):
    probe = INITEX + (f"\\immediate\\openout1={name} \\immediate\\write1{{x}}"
                      "\\immediate\\closeout1 \\end")
    subprocess.run([tex, "-ini", "-interaction=nonstopmode", probe], cwd=cwd, env=env,
                   capture_output=True, timeout=60)
    return os.path.exists(os.path.join(cwd, name))


def check_tex_rules(tex, program):
    """The companion reads and writes exactly where TeX does, setting by
    setting and name by name; returns the number of disagreements."""
    failed = 0
    for settings in RULE_SETTINGS:
        for action, names in (("read", READ_NAMES), ("write", WRITE_NAMES)):
            for pattern in names:
                with tempfile.TemporaryDirectory(prefix="quorva-companion-") as folder:
                    folder = os.path.realpath(folder)
                    work = os.path.join(folder, "work")
                    for sub in ("work/sub", "build"):
                        os.makedirs(os.path.join(folder, sub))
                    for path in ("spec.pr", "work/spec.pr", "work/.spec.pr", "build/spec.pr",
                                 "work/sub/spec.pr"):
                        with open(os.path.join(folder, path), "wb") as f:
                            f.write(b"state idle;\n")
                    name = pattern.replace("{dir}", folder)
                    env = tex_environment({k: v and v.replace("{dir}", folder)
                                           for k, v in settings.items()})
                    if action == "read":
                        by_tex = tex_reads(tex, name, env, work)
                        args = [name]
                    else:
                        by_tex = tex_writes(tex, name, env, work)
                        if by_tex:
                            os.remove(os.path.join(work, name))
                        args = ["spec.pr", name]
                    proc = subprocess.run([program] + args, cwd=work, env=env,
                                          capture_output=True, timeout=60)
                    by_us = proc.returncode == 0
                    shown = {k: v for k, v in settings.items() if v}
                    failed += report(f"{action} {pattern} under {shown}: TeX "
                                     f"{'may' if by_tex else 'may not'}",
                                     [] if by_tex == by_us else
                                     [f"quorva-tex {'did' if by_us else 'did not'}: "
                                      f"{proc.stderr!r}"])
    return failed


def listing(quorva, data):
    proc = subprocess.run([quorva, "-n"], input=data, capture_output=True, check=True)
    return proc.stdout


def main():
    if sys.argv[1] == "--tex":
        return 1 if check_tex_rules(*sys.argv[2:4]) else 0
    program, named, quorva, source = sys.argv[1:5]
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
    big_source = data * (8 * 1024 * 1024 // len(data))
    for number in SIGNALS:
        for binary, kind in ((program, "unnamed"), (named, "named")):
            if kind == "named" and number == signal.SIGKILL:
                continue  # nothing removes a named file under SIGKILL
            failed += report(f"{signal.Signals(number).name} while OUT is written ({kind} "
                             "temporary file): none left, the old OUT kept",
                             check_signal(binary, big_source, number))
    failed += report("an IN that grows while it is read", check_growing(program, data))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
