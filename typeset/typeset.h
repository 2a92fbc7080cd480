// Layout state and typesetting routines of the filter.
//
// One input column is 0.5 em of output; tab stop k of the enclosing tabbing
// environment stands for input column 8k. All output goes through one block
// buffer that drains to standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The current token, as the scanner hands it to a rule's action.
extern char *yytext;
extern int yyleng;

// Layout of the current line. All 0 at start; the first three go back to 0 at
// every line end. 64-bit so that no input, however long its lines, overflows.
extern std::int64_t input_col;    // column of the next input byte, from 0
extern std::int64_t output_col;   // column the output of this line has reached,
                                  // or gap_held (below)
extern std::int64_t tab_stops;    // "\>" moves written on this line
extern std::int64_t line_number;  // 0: numbering off; else the next line end's number
// A run of blanks or tabs that ends where the output has already passed
// must still part the tokens around it. Such a gap is held, until the next
// visible token or the line end, as output_col == gap_held, with the column
// in held_output_col: the next alignment then takes its slow path, and
// ordinary tokens pay nothing for the check.
inline constexpr std::int64_t gap_held = -1;
extern std::int64_t held_output_col;

// A run of spaces that carries layout: adds yyleng to input_col; writes
// nothing, and holds the gap if the output is past it.
inline void skip_spaces();

// A run of tabs: moves input_col on to the yyleng-th next multiple of 8; holds
// the gap as skip_spaces() does.
inline void skip_tabs();

// Brings the output up to input_col before a visible token: "\hspace{N.Nem}"
// for the first visible token of a line, otherwise "\>" moves to the first tab
// stop at or beyond input_col. For a held gap that the input has not passed
// since, one space (so that no gap vanishes). Otherwise writes nothing.
inline void align_output();

// Writes the current token with LaTeX's special characters escaped, then adds
// yyleng to both columns (one column per input byte, whatever was written).
inline void put_escaped();

// Writes the current one-byte operator token in its LaTeX form ("$-$", "$<$",
// "$>$", "\^{}", the rest unchanged), then adds 1 to both columns.
inline void put_operator();

// Writes the current token's bytes unchanged. It is the scanner's ECHO, so
// that whatever flex echoes goes through the same buffer as the rest.
inline void echo_token();

// Writes the current keyword token, aligned, inside "{\bf " and "}" when bold.
inline void put_keyword(bool bold);

// Ends the line: resets the columns and tab stops and writes "\\" and a line
// feed, or under numbering "\`\footnotesize" N "\\" and a line feed.
inline void end_line();

// Appends bytes to the output buffer.
inline void put_text(const char *text, std::size_t length);

// Ends the input: under numbering, a last line that has no line feed still
// gets its number ("\`\footnotesize" N, with no "\\" and no line feed).
inline void end_input();

// Hands what is buffered to standard output at once when it is a terminal,
// where someone reads each line as it is written; elsewhere does nothing.
inline void flush_at_terminal();

// Prepares the output: registers the final flush for every way the run can
// end, and flushes at each line end when standard output is a terminal.
void start_output();

// Hands everything buffered to standard output. A failed write does not stop
// the run; it is remembered for finish_output().
void flush_output();

// Flushes the output at the end of the run. Returns false, after a message on
// standard error, if any of the output could not be written.
bool finish_output();

#include "typeset_inline.h"
