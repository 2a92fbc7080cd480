// SPDX-License-Identifier: MIT
// Layout state and typesetting routines of the filter, called by the
// scanner's actions. Their per-token paths are inlined into those actions:
// on ordinary text they cost as much as flex's own matching unless they stay
// free of calls.
//
// One input column is 0.5 em of output; tab stop k of the enclosing tabbing
// environment stands for input column 8k.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "output.h"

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

// Puts the layout back at its start: every counter above, and the held
// column below, 0, which leaves numbering off.
void reset_layout();

// A run of blanks or tabs that ends where the output has already passed
// must still part the tokens around it. Such a gap is held, until the next
// visible token or the line end, as output_col == gap_held, with the column
// in held_output_col: the next alignment then takes its slow path, and
// ordinary tokens pay nothing for the check.
inline constexpr std::int64_t gap_held = -1;
extern std::int64_t held_output_col;

// The layout routines' internals: the escape table, its copy loop and the
// rare paths of the routines below. The buffer they write to is out::'s.
namespace layout {

// What each input byte is written as: itself, or the form LaTeX typesets as
// that character. The operator bytes among them ("-" "<" ">" "^") are written
// by put_operator(), which uses the same table, and "-" also by put_escaped()
// as the two hyphens that start a line comment.
struct byte_forms {
    out::entry of[256] = {};
    constexpr byte_forms() {
        for (int c = 0; c < 256; ++c) {
            of[c].text[0] = static_cast<char>(c);
            of[c].length = 1;
        }
    }
    constexpr void set(unsigned char c, const char *text) {
        unsigned char n = 0;
        for (; text[n] != '\0'; ++n) of[c].text[n] = text[n];
        of[c].length = n;
    }
};

constexpr byte_forms make_escapes() {
    byte_forms f;
    f.set('#', "\\#");
    f.set('$', "\\$");
    f.set('%', "\\%");
    f.set('&', "\\&");
    f.set('{', "\\{");
    f.set('}', "\\}");
    f.set('-', "$-$");
    f.set('<', "$<$");
    f.set('>', "$>$");
    f.set('|', "$|$");
    f.set('^', "\\^{}");
    f.set('~', "\\~{}");
    f.set('_', "\\_\\,");
    f.set('\\', "$\\backslash$");
    return f;
}
inline constexpr byte_forms escapes = make_escapes();

// The room a byte's form may need: each fast path checks for this much.
inline constexpr std::size_t longest_escape = out::longest(escapes.of);

// Writes the escaped bytes [p, end) into the buffer from position at, which
// leaves room for the longest escape of each; returns the position after them.
// A position, not a pointer, so that callers store it as the count directly.
inline std::size_t escape_into(std::size_t at, const unsigned char *p, const unsigned char *end) {
    for (; p != end; ++p) {
        const out::entry &e = escapes.of[*p];
        std::memcpy(out::buffer + at, &e, sizeof e);
        at += e.length;
    }
    return at;
}

// The rare paths, out of line.
void align_slow();
void put_line_number();
void put_escaped_slow();

// After a run of blanks or tabs: holds the gap if the output is past its end.
// A gap held already leaves output_col below every input column.
inline void hold_gap() {
    if (output_col >= input_col) {
        held_output_col = output_col;
        output_col = gap_held;
    }
}

}  // namespace layout

// A run of spaces that carries layout: adds yyleng to input_col; writes
// nothing, and holds the gap if the output is past it.
inline void skip_spaces() {
    input_col += yyleng;
    layout::hold_gap();
}

// A run of tabs: moves input_col on to the yyleng-th next multiple of 8; holds
// the gap as skip_spaces() does.
inline void skip_tabs() {
    input_col = (input_col / 8 + yyleng) * 8;
    layout::hold_gap();
}

// Brings the output up to input_col before a visible token: "\hspace{N.Nem}"
// for the first visible token of a line, otherwise "\>" moves to the first tab
// stop at or beyond input_col. For a held gap that the input has not passed
// since, one space (so that no gap vanishes). Otherwise writes nothing.
inline void align_output() {
    if (output_col < input_col) layout::align_slow();
}

// Writes the current token with LaTeX's special characters escaped, then adds
// yyleng to both columns (one column per input byte, whatever was written).
inline void put_escaped() {
    auto n = static_cast<std::size_t>(yyleng);
    const auto *p = reinterpret_cast<const unsigned char *>(yytext);
    // Most tokens are one byte (a blank, a digit, a bracket): they need
    // neither the room check for n escapes nor a loop of unknown length.
    if (n == 1 && out::used <= out::capacity - layout::longest_escape) {
        out::used = layout::escape_into(out::used, p, p + 1);
    } else if (n * layout::longest_escape <= out::capacity - out::used) {
        out::used = layout::escape_into(out::used, p, p + n);
    } else {
        return layout::put_escaped_slow();
    }
    input_col += static_cast<std::int64_t>(n);
    output_col += static_cast<std::int64_t>(n);
}

// Writes the current token, one well-formed UTF-8 character of two to four
// bytes, unchanged, then adds 1 to both columns: a character is one column,
// however many bytes it takes.
inline void put_character() {
    put_text(yytext, static_cast<std::size_t>(yyleng));
    input_col += 1;
    output_col += 1;
}

// Writes the current one-byte operator token in its LaTeX form ("$-$", "$<$",
// "$>$", "\^{}", the rest unchanged), then adds 1 to both columns.
inline void put_operator() {
    if (out::used > out::capacity - layout::longest_escape) flush_output();
    out::put_entry(layout::escapes.of[static_cast<unsigned char>(yytext[0])]);
    input_col += 1;  // an operator is one byte
    output_col += 1;
}

// Writes the current token, a carriage return, then adds 1 to both columns.
// TeX ends an input line at a CR, drops a blank that ends one and skips a
// blank that starts one; "{}" between the CR and a blank keeps the blank: the
// blank written just before (only one written as itself can end the output:
// "{\bf " is always followed by its keyword), and, if blank_next, the single
// blank that the scanner writes next. Out of line: inlined into its three
// actions, it cost the scanning loop registers on text with no CR at all.
void put_carriage_return(bool blank_next);

// Writes the current keyword token, escaped, inside "{\bf " and "}" when bold.
inline void put_keyword(bool bold) {
    if (bold) put_text("{\\bf ", 5);
    put_escaped();
    if (bold) put_text("}", 1);
}

// Ends the line: resets the columns and tab stops and writes "\\" and a line
// feed, or under numbering "\`\footnotesize" N "\\" and a line feed.
inline void end_line() {
    input_col = 0;
    output_col = 0;
    tab_stops = 0;
    if (line_number > 0) layout::put_line_number();
    put_text("\\\\\n", 3);
    flush_at_terminal();
}

// Ends the input: under numbering, a last line that has no line feed still
// gets its number ("\`\footnotesize" N, with no "\\" and no line feed).
inline void end_input() {
    // Every token but the line feed moves input_col: it is 0 at the end of
    // input exactly when the input is empty or ends in a line feed.
    if (line_number > 0 && input_col > 0) layout::put_line_number();
}
