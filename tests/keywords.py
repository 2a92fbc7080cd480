#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Keywords: all 399 spellings (lowercase, mixed case, capitals) are bold,
every other spelling is plain, and the rule file's keyword rules match exactly
these words.

usage: keywords.py QUORVA RULE_FILE   (the rule file as flex reads it)
"""
import re
import sys

from testlib import report, run_filter

LOWER = """
active adding all alternative and any as atleast axioms block call channel
comment connect connection constant constants create dcl decision default else
end endalternative endblock endchannel endconnection enddecision endgenerator
endmacro endnewtype endoperator endpackage endprocedure endprocess
endrefinement endselect endservice endstate endsubstructure endsyntype
endsystem env error export exported external fi finalized for fpar from gate
generator if import imported in inherits input interface join literal literals
macro macrodefinition macroid map mod nameclass newtype nextstate nodelay
noequality none not now offspring operator operators or ordering out output
package parent priority procedure process provided redefined referenced
refinement rem remote reset return returns revealed reverse route save select
self sender service set signal signallist signalroute signalset spelling start
state stop struct substructure synonym syntype system task then this timer to
type use via view viewed virtual with xor
""".split()

CAPITALS_INSIDE = """
AtLeast EndAlternative EndBlock EndChannel EndConnection EndDecision
EndGenerator EndMacro EndNewType EndOperator EndPackage EndProcedure EndProcess
EndRefinement EndSelect EndService EndState EndSubStructure EndSynType
EndSystem FPar MacroDefinition MacroId NameClass NewType NextState NoDelay
NoEquality SignalList SignalRoute SignalSet SubStructure SynType
""".split()


def mixed(word):
    for special in CAPITALS_INSIDE:
        if special.lower() == word:
            return special
    return word[0].upper() + word[1:]


def typeset(quorva, words):
    text = "".join(w + "\n" for w in words).encode()
    out, problems = run_filter(quorva, text)
    assert not problems, problems
    lines = out.decode().split("\n")
    assert lines[-1] == "", "output must end with a line feed"
    return lines[:-1]


def expect(quorva, pairs, what):
    """Reports whether each word typesets as its pair says; True if not."""
    got = typeset(quorva, [w for w, _ in pairs])
    bad = [f"{w!r}: got {g!r}, expected {e!r}"
           for (w, e), g in zip(pairs, got) if g != e]
    if len(got) != len(pairs):
        bad.append(f"{len(got)} output lines for {len(pairs)} words")
    return report(what, bad[:40])


def keyword_table(rule_file):
    """The words that the rule file's keyword rules match: the patterns of the
    rules whose action calls put_keyword (a rule whose action is "|" shares
    the next one's), with flex's named definitions expanded. The rule file
    is the one flex reads, with the capitals the build puts in."""
    with open(rule_file) as f:
        definitions, rules = f.read().split("\n%%\n")[:2]
    names = dict(re.findall(r"^([A-Za-z_]\w*)[ \t]+(\S+)$", definitions, re.M))

    def expand(pattern):
        return re.sub(r"\{(\w+)\}", lambda m: expand(names[m.group(1)]), pattern)

    words, shared = set(), []
    for line in rules.split("\n"):
        m = re.match(r"(\S+)\s+(.+)$", line)
        if not m:
            continue
        shared.append(m.group(1))
        if m.group(2).strip() == "|":
            continue
        if "put_keyword" in m.group(2):
            for pattern in shared:
                alternatives = expand(pattern).split("|")
                assert all(w.isalpha() for w in alternatives), pattern
                words.update(alternatives)
        shared = []
    return words


def main():
    quorva, rule_file = sys.argv[1], sys.argv[2]
    assert len(LOWER) == 133 and len(set(LOWER)) == 133
    assert len(CAPITALS_INSIDE) == 33
    spellings = LOWER + [mixed(w) for w in LOWER] + [w.upper() for w in LOWER]
    failed = False

    failed |= expect(quorva, [(w, "{\\bf %s}\\\\" % w) for w in spellings],
                     "every spelling of every keyword is bold")

    plain = []
    for w in LOWER:
        m = mixed(w)
        u = w.upper()
        others = {w + "x", w + "1", w + "_", "x" + w, "_" + w, m + "s", m.swapcase(),
                  u + "X", u + "1", u + "_", "X" + u, "_" + u, u + "s"}
        if len(w) > 1:
            others.add(w[:-1] + w[-1].upper())   # a capital at the end
            others.add(u[:-1] + w[-1])           # capitals but the last letter
            others.add(w[0] + u[1:])             # capitals but the first letter
            others.add(u[:len(w) // 2] + w[len(w) // 2:])   # PROcess
            others.add(m[:len(w) // 2] + u[len(w) // 2:])   # ProCESS, EndPROCESS
        for o in sorted(others - set(spellings)):
            plain.append((o, o.replace("_", "\\_\\,") + "\\\\"))
    failed |= expect(quorva, plain, "other mixtures and longer words are plain")

    failed |= expect(quorva, [("PROCESS Endprocess Fpar endProcess",
                               "{\\bf PROCESS} Endprocess Fpar endProcess\\\\"),
                              ("NEXTSTATE Wait;", "{\\bf NEXTSTATE} Wait;\\\\"),
                              ("DCL x T_Int;", "{\\bf DCL} x T\\_\\,Int;\\\\"),
                              ("ENDSTATE;", "{\\bf ENDSTATE};\\\\"),
                              ("IF(", "{\\bf IF}(\\\\"),
                              ("/* STATE */ 'STOP' STOP", "/* STATE */ 'STOP' {\\bf STOP}\\\\"),
                              ("if(", "{\\bf if}(\\\\"),
                              ("end process", "{\\bf end} {\\bf process}\\\\"),
                              ("task-1", "{\\bf task}$-$1\\\\"),
                              ("Process;", "{\\bf Process};\\\\"),
                              ("state_x", "state\\_\\,x\\\\"),
                              ("a@s@sstate".replace("@s", " "), "a\\>{\\bf state}\\\\"),
                              ("    process", "\\hspace{2.0em}{\\bf process}\\\\"),
                              ("x\t\tEndProcess", "x\\>\\>{\\bf EndProcess}\\\\"),
                              ("1if", "1{\\bf if}\\\\"),
                              ("if\u00e9", "{\\bf if}\u00e9\\\\")],
                     "keywords next to other tokens, and aligned before the braces")

    table = keyword_table(rule_file)
    problems = []
    if table != set(spellings):
        problems = [f"missing: {sorted(set(spellings) - table)}",
                    f"extra:   {sorted(table - set(spellings))}"]
    failed |= report("the rule file's keyword table matches the spellings", problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
