"""SDL for Pygments: keywords, comments, strings, numbers."""
from pygments.lexer import RegexLexer, words
from pygments.token import Comment, Keyword, Name, Number, String, Text, Operator

KEYWORDS = """
active adding all alternative and any as atleast axioms block call channel
comment connect connection constant constants create dcl decision default
else end endalternative endblock endchannel endconnection enddecision
endgenerator endmacro endnewtype endoperator endpackage endprocedure
endprocess endrefinement endselect endservice endstate endsubstructure
endsyntype endsystem env error export exported external fi finalized for
fpar from gate generator if import imported in inherits input interface join
literal literals macro macrodefinition macroid map mod nameclass newtype
nextstate nodelay noequality none not now offspring operator operators or
ordering out output package parent priority procedure process provided
redefined referenced refinement rem remote reset return returns revealed
reverse route save select self sender service set signal signallist
signalroute signalset spelling start state stop struct substructure synonym
syntype system task then this timer to type use via view viewed virtual with
xor
""".split()


class SdlLexer(RegexLexer):
    name = "SDL"
    flags = 0
    tokens = {
        "root": [
            (r"/\*(.|\n)*?\*/", Comment.Multiline),
            (r"'[^']*'", String),
            (words(KEYWORDS, prefix=r"(?i)\b", suffix=r"\b"), Keyword),
            (r"[A-Za-z_]\w*", Name),
            (r"\d+", Number),
            (r"\s+", Text),
            (r".", Operator),
        ]
    }
