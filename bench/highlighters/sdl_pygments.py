# SPDX-License-Identifier: MIT
"""SDL for Pygments: keywords, comments, strings, numbers. A template:
bench.py puts the keywords of the rule file flex read, in their three
spellings, in place of @quorva_keywords@."""
from pygments.lexer import RegexLexer, words
from pygments.token import Comment, Keyword, Name, Number, String, Text, Operator

KEYWORDS = "@quorva_keywords@".split()


class SdlLexer(RegexLexer):
    name = "SDL"
    flags = 0
    tokens = {
        "root": [
            (r"--[^\n]*", Comment.Single),
            (r"/\*(.|\n)*?\*/", Comment.Multiline),
            (r"'[^']*'", String),
            (words(KEYWORDS, prefix=r"\b", suffix=r"\b"), Keyword),
            (r"[A-Za-z_]\w*", Name),
            (r"\d+", Number),
            (r"\s+", Text),
            (r".", Operator),
        ]
    }
