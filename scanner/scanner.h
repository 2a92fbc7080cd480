// SPDX-License-Identifier: MIT
// The scanner that flex generates from quorva.l: its entry and its modes.
#pragma once

#include <cstdio>

// Scans standard input (or the input given to yyrestart) to its end, running
// the rules' actions; returns 0.
int yylex();

// Makes input the scanner's next input, from its beginning.
void yyrestart(FILE *input);

// The modes; their only effect is to keep keywords plain. A comment between
// "/*" and "*/" and a character string between apostrophes run over line
// ends.
extern bool in_comment;
extern bool in_string;
// "--" outside a comment and a string starts a line comment, which the next
// line feed ends; inside it keywords are plain, and neither apostrophes nor
// comment marks change a mode.
extern bool in_line_comment;

// Whether the text is code, where keywords are bold: no mode is on.
inline bool in_code() { return !in_comment && !in_string && !in_line_comment; }
