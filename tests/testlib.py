# SPDX-License-Identifier: MIT
"""What the test scripts share: finding SDL files, running the filter,
reporting a check, the README's code blocks, the filter on the PATH and
the style's files."""
import os
import re
import resource
import shutil
import subprocess


# What makes a file an SDL source, for the tests, the property checks and the
# benchmark alike.
SDL_SUFFIXES = (".pr", ".sdl")


def sdl_files(folders):
    """Every SDL source (a name ending in one of SDL_SUFFIXES) below the
    folders, in a fixed order; a folder that is absent is skipped, with a line
    saying so."""
    found = []
    for folder in folders:
        if not os.path.isdir(folder):
            print(f"skipped: {folder} is absent")
            continue
        for root, _, names in sorted(os.walk(folder)):
            found += [os.path.join(root, n) for n in sorted(names) if n.endswith(SDL_SUFFIXES)]
    return found


def address_space_limit(limit):
    """A preexec_fn that limits the child's address space to limit bytes."""
    def apply():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return apply


def run_filter(quorva, data, args=(), limit=None, timeout=60):
    """Runs the filter on data, as a good run must go: status 0 and nothing on
    standard error. Returns (standard output, problems); limit is an address-
    space limit in bytes."""
    try:
        proc = subprocess.run([quorva, *args], input=data, capture_output=True, timeout=timeout,
                              preexec_fn=address_space_limit(limit) if limit else None)
    except subprocess.TimeoutExpired:
        return b"", [f"{list(args)}: no end after {timeout} s"]
    if proc.returncode != 0 or proc.stderr:
        return proc.stdout, [f"{list(args)}: status {proc.returncode}, "
                             f"stderr {proc.stderr[:300]!r}"]
    return proc.stdout, []


def report(title, problems):
    """Prints the check's verdict and its problems; True if it failed."""
    print(("FAIL " if problems else "pass ") + title)
    for p in problems:
        print("  " + p)
    return bool(problems)


def readme_block(readme, language, containing=""):
    """The README's code block in LANGUAGE (```LANGUAGE) that holds
    containing, as printed; none or more than one is an error."""
    with open(readme) as f:
        blocks = [b for b in re.findall(rf"```{language}\n(.*?)```", f.read(), re.S)
                  if containing in b]
    if len(blocks) != 1:
        holding = f" holding {containing!r}" if containing else ""
        raise SystemExit(f"{readme}: {len(blocks)} {language} blocks{holding}, expected one")
    return blocks[0]


def with_program_on_path(program):
    """The environment with program's folder first on the PATH, for tools
    (make, latexmk) that run the filter by its name."""
    return dict(os.environ, PATH=os.path.dirname(os.path.abspath(program)) + os.pathsep
                + os.environ.get("PATH", ""))


def style_files(style):
    """The paths of the style's files: every file of its folder, the one the
    build stages (build/style)."""
    return sorted(os.path.join(style, name) for name in os.listdir(style)
                  if os.path.isfile(os.path.join(style, name)))


def copy_style(style, folder):
    """The style's files, from their folder into folder, where TeX finds them."""
    for path in style_files(style):
        shutil.copy(path, folder)
