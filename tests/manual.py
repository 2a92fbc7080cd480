#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The manual, doc/quorva-doc.tex, set afresh the way the build sets it
(doc/manual.cmake: the filter writes its listings, pdflatex sets it), then
judged on its log and its PDF:

- no error, no undefined reference or citation, no overfull box, and no
  listing wider than the line (the style's own warning);
- the PDF's text holds the words of real listings, as the style sets them
  from the filter's output of doc/examples/ and examples/crossing.pr;
- every key, user command and message of the style (its files as staged) is in the
  manual: each key has its \\keyitem, and no \\keyitem names a key the style
  lacks; each command's name and the plain words of each message are in the
  PDF's text.

usage: manual.py CMAKE QUORVA PDFLATEX LUALATEX SOURCE_DIR STYLE_DIR
(STYLE_DIR: the style as the build stages it, build/style)"""
import glob
import os
import re
import subprocess
import sys
import tempfile

from testlib import report


def style_sources(style):
    return sorted(glob.glob(os.path.join(style, "*.sty")) + glob.glob(os.path.join(style, "*.def"))
                  + glob.glob(os.path.join(style, "*.lua")))


def balanced(text, start):
    """The brace group that starts at text[start] ('{'), without its braces."""
    depth = 0
    for i in range(start, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return text[start + 1:i]
    return text[start + 1:]


# A document that loads the style and writes every name in TeX's hash table
# that is one of the style's keys (l3keys keeps a key's code under
# "key code > quorva/NAME") or one of its user commands (\quorvaNAME): the
# style's own word on what it defines, however its files are arranged.
PROBE = r"""\documentclass{article}
\usepackage{quorva}
\begin{document}
\directlua{
  for _, name in ipairs(tex.hashtokens()) do
    local key = string.match(name, "^key code > quorva/([a-z]+)$")
    if key then texio.write_nl("quorva-key: " .. key) end
    if string.match(name, "^quorva[a-z]*$") then texio.write_nl("quorva-command: " .. name) end
  end
}
\end{document}
"""


def style_names(lualatex, style, work):
    """The style's keys (unknown left out) and user commands, from LuaLaTeX."""
    with open(os.path.join(work, "probe.tex"), "w") as f:
        f.write(PROBE)
    env = dict(os.environ, TEXINPUTS=style + ":")
    subprocess.run([lualatex, "-interaction=nonstopmode", "probe"], cwd=work, env=env,
                   capture_output=True, timeout=300)
    with open(os.path.join(work, "probe.log"), encoding="latin-1") as f:
        log = f.read()
    keys = set(re.findall(r"^quorva-key: ([a-z]+)", log, re.M)) - {"unknown"}
    commands = set(re.findall(r"^quorva-command: ([a-z]+)", log, re.M))
    return keys, commands


def message_phrases(style):
    """Runs of three or more plain words in the text of each of the style's
    messages: \\msg_new:nnn and \\msg_new:nnnn, whose third argument is the
    text."""
    phrases = []
    starts = [m.end() for m in re.finditer(r"\\msg_new:nnnn?\s*\{\s*quorva\s*\}\s*", style)]
    # The text comes after the message's name.
    starts = [style.index("{", style.index("}", start)) for start in starts]
    for start in starts:
        text = balanced(style, start).replace("~", " ")
        # The words and full stop that LaTeX's \\PackageWarning would add.
        text = re.sub(r"\s*on input line\s*\\msg_line_number:\s*\.\s*$", "", text)
        text = re.sub(r"\.\s*$", "", text)
        for run in re.split(r"\\\\|\\[A-Za-z@_:]+|#\d|[{}`';|]|\n\s*%", text):
            # A text's own punctuation after an argument (#1: ...) is not a word.
            words = run.strip().lstrip(":,;").split()
            if len(words) >= 3:
                phrases.append(" ".join(words))
    return phrases


def main():
    cmake, quorva, pdflatex, lualatex, source, style_dir = sys.argv[1:7]
    problems = []
    with tempfile.TemporaryDirectory() as work:
        run = subprocess.run([cmake, f"-DQUORVA={quorva}", f"-DSOURCE={source}",
                              f"-DWORK={work}", f"-DPDFLATEX={pdflatex}",
                              f"-DSTYLE={style_dir}",
                              "-P", os.path.join(source, "doc", "manual.cmake")],
                             capture_output=True, text=True, timeout=600)
        if run.returncode != 0:
            return report("the manual is set", [run.stdout[-3000:] + run.stderr[-3000:]])
        with open(os.path.join(work, "quorva.log"), encoding="latin-1") as f:
            log = f.read()
        pdf = os.path.join(work, "quorva.pdf")
        text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True,
                              text=True, check=True).stdout
        pages = int(re.search(r"Output written on .*\((\d+) pages?", log).group(1))
        keys, commands = style_names(lualatex, style_dir, work)

    for pattern, what in [(r"^! ", "an error"),
                          (r"^[^\n]*:\d+: ", "an error"),
                          (r"undefined references|Reference `[^']*' on page \d+ undefined",
                           "an undefined reference"),
                          (r"Citation `[^']*' on page \d+ undefined", "an undefined citation"),
                          (r"Overfull \\hbox", "an overfull box"),
                          (r"wider than \\linewidth", "a listing wider than the line"),
                          (r"Rerun to get|Label\(s\) may have changed", "references not settled")]:
        for hit in re.finditer(pattern, log, re.M):
            line = log[hit.start():log.find("\n", hit.end())]
            problems.append(f"the log has {what}: {line[:200]}")
    if pages < 10:
        problems.append(f"the manual has {pages} pages")

    flat = " ".join(text.split())
    # Words of the listings, and of SDL in a sentence, as the style sets them.
    for words in ["task presses := presses + 1;",          # toggle.pr
                  "output pong(n + 1);",                   # ping.pr
                  "message := 'barrier stuck: don''t cross';",  # crossing.pr
                  "task a := b - 1;",                      # contract.pr, copied as ASCII
                  "Außenlicht: türkis, grün",              # latin.pr, encoding=latin1
                  "then nextstate on; /* lit */, or"]:     # \quorvainline in a sentence
        if words not in flat:
            problems.append(f"the PDF's text lacks the listing's {words!r}")

    with open(os.path.join(source, "doc", "quorva-doc.tex"), encoding="utf-8") as f:
        manual = f.read()
    style = "\n".join(open(p, encoding="utf-8").read() for p in style_sources(style_dir))
    if not keys or not commands:
        problems.append(f"the style defines keys {sorted(keys)} and commands {sorted(commands)}?")
    items = set(re.findall(r"\\keyitem\{([a-z]+)", manual))
    for key in sorted(keys - items):
        problems.append(f"the style's key {key} has no \\keyitem in the manual")
    for key in sorted(items - keys):
        problems.append(f"the manual's \\keyitem{{{key}...}} is no key of the style")
    for command in sorted(commands):
        if command not in flat:
            problems.append(f"the style's command \\{command} is not in the manual")
    phrases = message_phrases(style)
    if len(phrases) < 5:
        problems.append(f"only {len(phrases)} phrases of messages found in the style")
    for phrase in phrases:
        if phrase not in flat:
            problems.append(f"the manual lacks the message's words {phrase!r}")
    return report(f"the manual: {pages} pages, {len(keys)} keys, {len(phrases)} message phrases",
                  problems)


if __name__ == "__main__":
    sys.exit(1 if main() else 0)
