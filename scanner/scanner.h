// The scanner that flex generates from quorva.l: its entry and its modes.
#pragma once

#include <cstdio>

// Scans standard input (or the input given to yyrestart) to its end, running
// the rules' actions; returns 0.
int yylex();

// Makes input the scanner's next input, from its beginning.
void yyrestart(FILE *input);

// The two modes; their only effect is to keep keywords plain. Both run over
// line ends.
extern bool in_comment;
extern bool in_string;
