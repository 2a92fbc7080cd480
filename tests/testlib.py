"""What the test scripts share: finding SDL files and reporting a check."""
import os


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


def report(title, problems):
    """Prints the check's verdict and its problems; True if it failed."""
    print(("FAIL " if problems else "pass ") + title)
    for p in problems:
        print("  " + p)
    return bool(problems)
