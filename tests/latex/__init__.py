# SPDX-License-Identifier: MIT
"""The LaTeX checks: the style on the page in the three engines. harness.py
holds what they share, run.py lists and runs them, and every other module
is an area of checks. Imported as the package latex, with tests/ on the
path, as the scripts in tests/ have it (tests/page_fuzz.py, for one)."""
