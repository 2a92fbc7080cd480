"""What the test scripts share: finding SDL files, running the filter, and
reporting a check."""
import os
import resource
import subprocess


def sdl_files(folders):
    """Every file below the folders but the corpus's own notes; a folder that
    is absent is skipped, with a line saying so."""
    found = []
    for folder in folders:
        if not os.path.isdir(folder):
            print(f"skipped: {folder} is absent")
            continue
        for root, _, names in sorted(os.walk(folder)):
            found += [os.path.join(root, n) for n in sorted(names)
                      if n not in ("README.md", "SOURCES.tsv")]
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
