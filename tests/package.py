#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Debian package, as CPack makes it from this build folder.

- Its name is quorva_VERSION_ARCH.deb; its control fields name the package,
  the project's version, this machine's architecture, a dependency on the
  package of every shared library the program needs (found by
  dpkg-shlibdeps), and TeX only as a recommendation or suggestion.
- It holds the programs quorva and quorva-tex in /usr/bin, their man pages,
  every file of the style as the build stages it (build/style), under
  /usr/share/texmf/tex/latex/quorva/,
  latexmkrc and pandoc's filter quorva-pandoc.lua under /usr/share/quorva/,
  the manual under
  /usr/share/texmf/doc/latex/quorva/ where the build has the manual's target,
  and nothing outside /usr: no conffile, no TeX configuration.
- Its preinst, postinst and postrm have dpkg-maintscript-helper remove the
  TeX configuration that versions up to 1.2 installed
  (/etc/texmf/texmf.d/80quorva.cnf), and postinst and postrm run update-texmf
  and then mktexlsr on /usr/share/texmf, each where it is on the PATH, and
  succeed without a word where they are not.
- Installed and removed on a TeX configuration whose administrator lists
  commands of their own (a snippet in /etc/texmf/texmf.d, merged by a copy
  of update-texmf that reads a copy of /etc/texmf), TeX's list of allowed
  commands stays exactly the administrator's throughout.
- With the line that the man page gives an administrator, merged the same
  way, TeX runs the extracted quorva-tex under restricted shell escape:
  pdflatex reads a listing through \input|"quorva-tex --hex ...", of a file
  whose name a shell would run.
- Extracted, its texmf tree with the database that mktexlsr writes is where
  Debian's TeX Live looks for its own (TEXMFDEBIAN, /usr/share/texmf):
  kpsewhich finds the style there and texdoc the manual, with no TEXINPUTS.
- Extracted, its program writes a listing that pdflatex sets with the style
  from the package alone, beside a \\quorvainline (TEXINPUTS names the
  extracted tree, and the recorder shows every file of the style read from
  there, the keywords too), and the page's text is the source.

usage: package.py CMAKE CPACK BUILD_DIR SOURCE_DIR VERSION HAS_MANUAL
(HAS_MANUAL is 1 where the build has the `manual' target, which is then
built first). CPack writes the package into a temporary folder; the build
folder gains only what building the manual and CPack's preinstall step
write there.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from latex.harness import first_difference, page_lines, raw_text, source_lines
from testlib import report, run_filter

STYLE_TREE = "usr/share/texmf/tex/latex/quorva"
MANUAL = "usr/share/texmf/doc/latex/quorva/quorva.pdf"
# What versions up to 1.2 installed, which the maintainer scripts remove.
OLD_TEXMF_CNF = "/etc/texmf/texmf.d/80quorva.cnf"
PROGRAMS = ("usr/bin/quorva", "usr/bin/quorva-tex")
# SDL inside a sentence, after the listing: it needs the keywords' file.
INLINE = "dcl count Integer := 0;"


def run(command, **options):
    """Runs command; its standard output, or SystemExit with its messages."""
    proc = subprocess.run(command, capture_output=True, **options)
    if proc.returncode != 0:
        raise SystemExit(f"{' '.join(command)}: status {proc.returncode}\n"
                         f"{proc.stdout.decode(errors='replace')}"
                         f"{proc.stderr.decode(errors='replace')}")
    return proc.stdout.decode(errors="replace")


def make_package(cmake, cpack, build, has_manual, out):
    """The path of the package CPack writes into out, after the manual."""
    if has_manual:
        run([cmake, "--build", build, "--target", "manual"])
    run([cpack, "-G", "DEB", "-B", out], cwd=build)
    return [os.path.join(out, n) for n in os.listdir(out) if n.endswith(".deb")]


def control_fields(deb):
    """The control file's fields, continuation lines joined."""
    fields = {}
    for name, value in re.findall(r"^([\w-]+):[ \t]*(.*(?:\n[ \t].*)*)",
                                  run(["dpkg-deb", "-f", deb]), re.M):
        fields[name] = value
    return fields


def alternatives(relation):
    """The package names of a relation field: `a (>= 1), b | c' gives
    [{a}, {b, c}]."""
    return [{re.sub(r"[\s(:].*", "", p.strip()) for p in group.split("|")}
            for group in relation.split(",") if group.strip()]


def library_packages(program):
    """For each shared library that program names (DT_NEEDED), the packages
    that hold a file of that name."""
    dynamic = run(["readelf", "-d", program])
    owners = {}
    for soname in re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic):
        proc = subprocess.run(["dpkg-query", "-S", "*/" + soname], capture_output=True, text=True)
        owners[soname] = {line.split(":")[0] for line in proc.stdout.splitlines()
                          if line.rstrip().endswith("/" + soname)}
    return owners


def check_fields(deb, version, architecture, root):
    fields = control_fields(deb)
    problems = []
    for name, expected in (("Package", "quorva"), ("Version", version),
                           ("Architecture", architecture)):
        if fields.get(name) != expected:
            problems.append(f"{name}: {fields.get(name)!r}, expected {expected!r}")
    for name in ("Maintainer", "Description", "Section", "Priority", "Installed-Size"):
        if not fields.get(name):
            problems.append(f"no {name} field")
    depends = alternatives(fields.get("Depends", ""))
    needed = set().union(*depends) if depends else set()
    owners = {}
    for program in PROGRAMS:
        owners.update(library_packages(os.path.join(root, program)))
    if "libc.so.6" not in owners:
        problems.append(f"the program names no libc.so.6 among its libraries: {sorted(owners)}")
    for soname, packages in owners.items():
        if not packages & needed:
            problems.append(f"Depends {fields.get('Depends')!r} names no package of {soname} "
                            f"({', '.join(sorted(packages)) or 'none installed'})")
    if not re.search(r"\blibc6 \(>= [\d.]+\)", fields.get("Depends", "")):
        problems.append(f"Depends {fields.get('Depends')!r}: no versioned libc6, as "
                        "dpkg-shlibdeps writes it")
    if any(p.startswith("texlive") for p in needed):
        problems.append(f"Depends {fields.get('Depends')!r} names TeX; the filter needs none")
    weak = alternatives(fields.get("Recommends", "")) + alternatives(fields.get("Suggests", ""))
    for wanted in ("texlive-latex-base", "lmodern"):
        if not any(wanted in group for group in weak):
            problems.append(f"neither Recommends nor Suggests names {wanted}")
    return problems


def contents(deb):
    """{path: mode string} of the package's files and folders, as dpkg-deb
    -c lists them, without the leading ./ and a folder's trailing /."""
    listing = {}
    for line in run(["dpkg-deb", "-c", deb]).splitlines():
        mode, _, _, _, _, path = line.split(None, 5)
        path = path.split(" -> ")[0].removeprefix("./").rstrip("/")
        if path:
            listing[path] = mode
    return listing


def check_contents(deb, source, build, has_manual):
    listing = contents(deb)
    problems = [f"{p}: outside /usr" for p in listing
                if p != "usr" and not p.startswith("usr/")]
    style = sorted(os.listdir(os.path.join(build, "style")))
    for needed in ["quorva.sty", "quorva-keywords.tex", "quorva-forms.tex"]:
        if needed not in style:
            problems.append(f"the build's style/ holds no {needed}: {style}")
    wanted = {"usr/bin/quorva": "-rwxr-xr-x", "usr/share/man/man1/quorva.1": "-rw-r--r--",
              "usr/bin/quorva-tex": "-rwxr-xr-x",
              "usr/share/man/man1/quorva-tex.1": "-rw-r--r--",
              "usr/share/quorva/latexmkrc": "-rw-r--r--",
              "usr/share/quorva/quorva-pandoc.lua": "-rw-r--r--"}
    wanted.update({f"{STYLE_TREE}/{n}": "-rw-r--r--" for n in style})
    if has_manual:
        wanted[MANUAL] = "-rw-r--r--"
    for path, mode in wanted.items():
        if path not in listing:
            problems.append(f"no /{path}")
        elif listing[path] != mode:
            problems.append(f"/{path}: mode {listing[path]}, expected {mode}")
    extra = sorted(p for p in listing if p.startswith(STYLE_TREE + "/")
                   and p not in wanted and listing[p][0] != "d")
    if extra:
        problems.append(f"files under /{STYLE_TREE} that the build's style/ lacks: "
                        f"{extra}")
    return problems


def check_conffiles(deb, work):
    """No conffiles: the package has no configuration of its own."""
    control = os.path.join(work, "control")
    run(["dpkg-deb", "-e", deb, control])
    path = os.path.join(control, "conffiles")
    if os.path.isfile(path) and open(path).read().strip():
        return [f"conffiles lists {open(path).read()!r}"]
    return []


def check_scripts(work):
    """preinst upgrade, postinst configure, postrm remove and purge, with
    stand-ins for dpkg-maintscript-helper, update-texmf and mktexlsr on the
    PATH: with all, with each of the last two alone and with none."""
    control = os.path.join(work, "control")
    calls = os.path.join(work, "calls")
    folders = {}
    helper = "dpkg-maintscript-helper"
    for tools in ((helper, "update-texmf", "mktexlsr"), ("mktexlsr",), ("update-texmf",), ()):
        folder = os.path.join(work, "stub-" + "-".join(tools))
        os.makedirs(folder)
        for tool in tools:
            with open(os.path.join(folder, tool), "w") as f:
                # The TeX tools' chatter is the scripts' to hide; the helper's
                # (a conffile kept as .dpkg-bak) is for the administrator.
                chatter = "" if tool == helper else f"echo '{tool}: done'\n"
                f.write(f"#!/bin/sh\necho \"{tool} $*\" >> '{calls}'\n{chatter}")
            os.chmod(os.path.join(folder, tool), 0o755)
        folders[tools] = folder
    problems = []
    for script, action in (("preinst", "upgrade"), ("postinst", "configure"),
                           ("postrm", "remove"), ("postrm", "purge")):
        path = os.path.join(control, script)
        if not os.path.isfile(path):
            problems.append(f"no {script}")
            continue
        if not os.access(path, os.X_OK):
            problems.append(f"{script} is not executable")
        for tools, folder in folders.items():
            # The old configuration goes first; update-texmf merges what is
            # left before mktexlsr. preinst runs neither.
            expected = "".join({helper: f"{helper} rm_conffile {OLD_TEXMF_CNF} 1.3~ quorva -- "
                                        f"{action} 1.0\n",
                                "update-texmf": "update-texmf \n",
                                "mktexlsr": "mktexlsr /usr/share/texmf\n"}[t] for t in tools
                               if script != "preinst" or t == helper)
            if os.path.exists(calls):
                os.remove(calls)
            proc = subprocess.run(["/bin/sh", path, action, "1.0"], capture_output=True,
                                  env={"PATH": folder})
            called = open(calls).read() if os.path.exists(calls) else ""
            where = f"with {' and '.join(tools)}" if tools else "with neither tool"
            if proc.returncode != 0 or proc.stdout or proc.stderr:
                problems.append(f"{script} {action} {where}: status {proc.returncode}, "
                                f"output {(proc.stdout + proc.stderr)[:200]!r}")
            if called != expected:
                problems.append(f"{script} {action} {where}: ran {called!r}, "
                                f"expected {expected!r}")
    return problems


def merging(work, etc):
    """A copy of Debian's update-texmf that merges etc/texmf.d into
    etc/web2c/texmf.cnf instead of /etc/texmf's; None where there is none."""
    update = shutil.which("update-texmf", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")
    if update is None:
        return None
    with open(update) as f:
        script = f.read()
    if script.count("TXMF=/etc/texmf\n") != 1:
        raise SystemExit(f"{update} no longer sets TXMF=/etc/texmf: the package test needs "
                         "a new way in")
    merged = os.path.join(work, "update-texmf")
    with open(merged, "w") as f:
        f.write(script.replace("TXMF=/etc/texmf\n", f"TXMF='{etc}'\n"))
    os.chmod(merged, 0o755)
    return merged


def tex_settings(etc):
    """TeX's environment with etc's merged texmf.cnf read first."""
    env = dict(os.environ, TEXMFCNF=os.path.join(etc, "web2c") + ":")
    env.pop("TEXMF_OUTPUT_DIRECTORY", None)
    return env


def allowed(etc):
    return run(["kpsewhich", "-var-value", "shell_escape_commands"],
               env=tex_settings(etc)).strip()


def administered(root, work, name, line):
    """A copy of this machine's /etc/texmf with the package's /etc files (it
    has none) and an administrator's snippet, texmf.d/70admin.cnf, holding
    line; returns the copy's folder."""
    etc = os.path.join(work, name, "etc/texmf")
    shutil.copytree("/etc/texmf", etc, symlinks=True)
    packaged = os.path.join(root, "etc/texmf")
    if os.path.isdir(packaged):
        shutil.copytree(packaged, etc, dirs_exist_ok=True)
    with open(os.path.join(etc, "texmf.d", "70admin.cnf"), "w") as f:
        f.write(line + "\n")
    return etc


def check_configuration_kept(root, work):
    """On a configuration whose administrator allows commands of their own,
    installing the package (its files, postinst configure) and removing it
    (postrm remove, then purge) leave TeX's list of allowed commands exactly
    as the administrator has it; the scripts' update-texmf merges the copy."""
    if not os.path.isdir("/etc/texmf/texmf.d") or shutil.which(
            "update-texmf", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin") is None:
        print("  (no /etc/texmf/texmf.d and update-texmf, Debian's TeX configuration: "
              "not checked)")
        return []
    etc = administered(root, work, "admin", "shell_escape_commands = bibtex,admin-tool")
    merged = merging(work, etc)
    stand_ins = os.path.join(work, "admin-tools")
    os.makedirs(stand_ins)
    # update-texmf merges the copy; this machine's dpkg database and TeX tree
    # are left alone.
    for tool, body in (("update-texmf", f"exec '{merged}' \"$@\""),
                       ("dpkg-maintscript-helper", "exit 0"), ("mktexlsr", "exit 0")):
        with open(os.path.join(stand_ins, tool), "w") as f:
            f.write(f"#!/bin/sh\n{body}\n")
        os.chmod(os.path.join(stand_ins, tool), 0o755)
    run([merged])
    before = allowed(etc)
    problems = [] if before == "bibtex,admin-tool" else [
        f"the administrator's list merged reads {before!r}: the check does not hold"]
    control = os.path.join(work, "control")
    for script, action in (("preinst", "install"), ("postinst", "configure"),
                           ("postrm", "remove"), ("postrm", "purge")):
        proc = subprocess.run(["/bin/sh", os.path.join(control, script), action],
                              capture_output=True,
                              env={"PATH": stand_ins + os.pathsep + "/usr/bin:/bin"})
        now = allowed(etc)
        if proc.returncode != 0 or now != before:
            problems.append(f"after {script} {action}: status {proc.returncode}, allowed "
                            f"{now!r}, expected {before!r}")
    return problems


def check_shell_escape(root, work):
    """The line that the man page gives an administrator, merged by
    update-texmf: TeX keeps its restricted shell escape, lists quorva-tex,
    and pdflatex reads a listing through it from the extracted program, of a
    file named like a command."""
    if not os.path.isdir("/etc/texmf/texmf.d") or shutil.which(
            "update-texmf", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin") is None:
        print("  (no update-texmf, Debian's merge of /etc/texmf/texmf.d: not checked)")
        return []
    own = run(["kpsewhich", "-var-value", "shell_escape_commands"]).strip()
    etc = administered(root, work, "listed", f"shell_escape_commands = {own},quorva-tex")
    run([merging(work, etc)])
    env = dict(tex_settings(etc),
               PATH=os.path.join(root, "usr/bin") + os.pathsep + os.environ.get("PATH", ""))
    problems = []
    commands = allowed(etc)
    if commands != f"{own},quorva-tex":
        problems.append(f"shell_escape_commands after update-texmf: {commands!r}")
    mode = run(["kpsewhich", "-var-value", "shell_escape"], env=env).strip()
    if mode != "p":
        problems.append(f"shell_escape after update-texmf: {mode!r}, expected p (restricted)")
    folder = os.path.join(work, "escape")
    os.makedirs(folder)
    name = "a b;$(touch pwned).pr"
    text = b"process p;\n  dcl x Integer;\nendprocess;\n"
    with open(os.path.join(folder, name), "wb") as f:
        f.write(text)
    with open(os.path.join(folder, "doc.tex"), "w") as f:
        f.write("\\documentclass{article}\n\\begin{document}\n\\begin{tabbing}\n"
                f"\\input|\"quorva-tex --hex {name.encode().hex()}\"\n"
                "\\end{tabbing}\n\\end{document}\n")
    proc = subprocess.run(["pdflatex", "-interaction=nonstopmode", "-halt-on-error", "doc"],
                          cwd=folder, capture_output=True, env=env)
    log = proc.stdout.decode(errors="replace")
    if proc.returncode != 0 or "restricted \\write18 enabled" not in log:
        return problems + [f"pdflatex: status {proc.returncode}: {log[-1500:]}"]
    page = run(["pdftotext", "-layout", os.path.join(folder, "doc.pdf"), "-"])
    if "dcl x Integer;" not in page:
        problems.append(f"the page reads {page!r}, not the listing")
    if os.path.exists(os.path.join(folder, "pwned")):
        problems.append("the file's name ran a command")
    return problems


def check_database(root, has_manual):
    """kpsewhich and texdoc on the extracted tree, once mktexlsr has written
    its database as the postinst does for /usr/share/texmf."""
    if not run(["kpsewhich", "-var-value", "TEXMFDEBIAN"]).strip():
        print("  (this TeX has no TEXMFDEBIAN, Debian's tree: not checked)")
        return []
    texmf = os.path.join(root, "usr/share/texmf")
    run(["mktexlsr", texmf])
    env = dict(os.environ, TEXMFDEBIAN=texmf)
    env.pop("TEXINPUTS", None)
    problems = []
    found = subprocess.run(["kpsewhich", "quorva.sty"], capture_output=True, text=True,
                           env=env).stdout.strip()
    if found != os.path.join(root, STYLE_TREE, "quorva.sty"):
        problems.append(f"kpsewhich quorva.sty: {found!r}")
    if has_manual:
        listed = subprocess.run(["texdoc", "-l", "-M", "quorva"], capture_output=True,
                                text=True, env=env).stdout
        if os.path.join(root, MANUAL) not in listed:
            problems.append(f"texdoc -l quorva lists {listed!r}")
    return problems


def check_document(root, source, work):
    """A listing by the extracted program, set by the extracted style."""
    quorva = os.path.join(root, "usr/bin/quorva")
    with open(os.path.join(source, "examples", "crossing.pr"), "rb") as f:
        data = f.read()
    listing, problems = run_filter(quorva, data, ["-n"])
    if problems:
        return [f"the extracted program: {p}" for p in problems]
    with open(os.path.join(work, "listing.tex"), "wb") as f:
        f.write(listing)
    with open(os.path.join(work, "doc.tex"), "w") as f:
        f.write("\\documentclass{article}\n"
                "\\usepackage[paperwidth=60cm,paperheight=60cm,margin=1cm]{geometry}\n"
                "\\usepackage{quorva}\n\\begin{document}\n\\quorvainput{listing}\n"
                f"\\noindent\\quorvainline{{{INLINE}}}\n\\end{{document}}\n")
    texmf = os.path.join(root, "usr/share/texmf/tex")
    env = dict(os.environ, TEXINPUTS=texmf + "//:")
    proc = subprocess.run(["pdflatex", "-interaction=nonstopmode", "-halt-on-error",
                           "-recorder", "doc"], cwd=work, capture_output=True, env=env)
    if proc.returncode != 0:
        return [f"pdflatex: status {proc.returncode}: "
                f"{proc.stdout.decode(errors='replace')[-1500:]}"]
    style = set(os.listdir(os.path.join(root, STYLE_TREE)))
    with open(os.path.join(work, "doc.fls")) as f:
        read = {os.path.normpath(os.path.join(work, line[6:].strip()))
                for line in f if line.startswith("INPUT ")}
    ours = {p for p in read if os.path.basename(p) in style}
    for name in ("quorva.sty", "quorva-keywords.tex", "quorva-forms.tex"):
        if not any(os.path.basename(p) == name for p in ours):
            problems.append(f"pdflatex read no {name}")
    problems += [f"pdflatex read {p}, not the package's" for p in sorted(ours)
                 if not p.startswith(os.path.join(root, STYLE_TREE) + os.sep)]
    lines = page_lines(raw_text(os.path.join(work, "doc.pdf")), True, False)
    expected = source_lines(data) + [INLINE]
    if lines != expected:
        problems.append(first_difference(lines, expected))
    return problems


def main():
    cmake, cpack, build, source, version, has_manual = sys.argv[1:7]
    has_manual = has_manual == "1"
    architecture = run(["dpkg", "--print-architecture"]).strip()
    failed = False
    with tempfile.TemporaryDirectory(prefix="quorva-package-") as work:
        start = time.monotonic()
        debs = make_package(cmake, cpack, build, has_manual, os.path.join(work, "out"))
        print(f"the manual and the package made in {time.monotonic() - start:.1f} s")
        name = f"quorva_{version}_{architecture}.deb"
        if [os.path.basename(d) for d in debs] != [name]:
            return report(f"CPack writes {name}", [f"it wrote {debs}"])
        deb = debs[0]
        root = os.path.join(work, "root")
        run(["dpkg-deb", "-x", deb, root])
        failed |= report(f"{name}: its control fields", check_fields(deb, version, architecture,
                                                                  root))
        failed |= report(f"{name}: its files" + ("" if has_manual else " (no manual target)"),
                         check_contents(deb, source, build, has_manual))
        failed |= report(f"{name}: no conffile", check_conffiles(deb, work))
        failed |= report(f"{name}: its scripts remove 1.2's TeX configuration and run "
                         "update-texmf and mktexlsr where "
                         "they are", check_scripts(work))
        failed |= report(f"{name}: installed and removed, TeX's list of allowed commands "
                         "stays the administrator's", check_configuration_kept(root, work))
        failed |= report(f"{name}: with the man page's line, TeX runs its quorva-tex under "
                         "restricted shell escape", check_shell_escape(root, work))
        failed |= report(f"{name}: TeX finds its style and manual once mktexlsr has run",
                         check_database(root, has_manual))
        failed |= report(f"{name}: a listing by its program, set with its style alone",
                         check_document(root, source, work))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
