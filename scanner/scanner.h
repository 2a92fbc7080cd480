// SPDX-License-Identifier: MIT
// The scanner that flex generates from quorva.l: one run of the filter, and
// the modes.
#pragma once

#include <cstdio>

// Puts everything a run changes back at its start: the layout
// (reset_layout()), the output buffer (reset_output()) and the modes. Every
// run calls it first, before the run's options (numbering) are set and before
// anything is written ahead of the listing (the command line's message).
void reset_run();

// Scans input from its beginning to its end, running the rules' actions, and
// returns the scanner's status (0). The caller has called reset_run(); what
// is left buffered is the caller's to flush.
int run_filter(FILE *input);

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
