// SPDX-License-Identifier: MIT
#include "typeset.h"

#include <charconv>

std::int64_t input_col = 0;
std::int64_t output_col = 0;
std::int64_t tab_stops = 0;
std::int64_t line_number = 0;
std::int64_t held_output_col = 0;

void reset_layout() {
    input_col = 0;
    output_col = 0;
    tab_stops = 0;
    line_number = 0;
    held_output_col = 0;
}

namespace {

// The digits of a number, written straight into the buffer: no printf, no
// copy through a temporary.
void put_decimal(std::int64_t value) {
    constexpr std::size_t most_digits = 20;
    if (out::capacity - out::used < most_digits) flush_output();
    char *start = out::buffer + out::used;
    out::used += static_cast<std::size_t>(
        std::to_chars(start, start + most_digits, value).ptr - start);
}

// "\hspace{N.Nem}" for every indentation up to 99.5 em, each in one entry:
// the usual indentation costs one copy.
constexpr std::int64_t tabled_columns = 200;

struct hspace_table {
    out::entry of[tabled_columns] = {};
    constexpr hspace_table() {
        for (std::int64_t col = 0; col < tabled_columns; ++col) {
            out::entry &e = of[col];
            unsigned char n = 0;
            for (const char *t = "\\hspace{"; *t != '\0'; ++t) e.text[n++] = *t;
            if (col >= 20) e.text[n++] = static_cast<char>('0' + col / 20);
            e.text[n++] = static_cast<char>('0' + col / 2 % 10);
            for (const char *t = col % 2 != 0 ? ".5em}" : ".0em}"; *t != '\0'; ++t)
                e.text[n++] = *t;
            e.length = n;
        }
    }
};
constexpr hspace_table hspaces;
constexpr std::size_t longest_hspace = out::longest(hspaces.of);
static_assert(longest_hspace == sizeof "\\hspace{99.5em}" - 1);

void put_tab_moves(std::int64_t count) {
    for (; count > 0; --count) put_text("\\>", 2);
}

}  // namespace

void layout::align_slow() {
    if (output_col == gap_held) {
        output_col = held_output_col;
        // The output is past the gap, so no move can stand for it: one space
        // keeps the two tokens apart. If the input has gone beyond the output
        // since, the moves below do. TeX skips a blank that starts an input
        // line, and a CR starts one: "{}" after a CR keeps the blank (a CR
        // after it is put_carriage_return()'s to part).
        if (output_col >= input_col) {
            if (last_written() == '\r') put_text("{}", 2);
            put_text(" ", 1);
            output_col += 1;
            return;
        }
    }
    if (output_col == 0) {
        output_col = input_col;
        if (input_col < tabled_columns && out::used <= out::capacity - longest_hspace) {
            return out::put_entry(hspaces.of[input_col]);
        }
        put_text("\\hspace{", 8);
        put_decimal(input_col / 2);
        put_text(input_col % 2 != 0 ? ".5em}" : ".0em}", 5);
        return;
    }
    // output_col is never below 8 * tab_stops, so the target lies beyond the
    // moves already written and at least one "\>" follows.
    std::int64_t target = (input_col - 1) / 8 + 1;
    output_col = 8 * target;
    put_tab_moves(target - tab_stops);
    tab_stops = target;
}

void put_carriage_return(bool blank_next) {
    if (last_written() == ' ') put_text("{}", 2);
    put_text("\r", 1);
    if (blank_next) put_text("{}", 2);
    input_col += 1;
    output_col += 1;
}

// A token too long for the room left: escaped in pieces, flushing between them.
void layout::put_escaped_slow() {
    const auto *p = reinterpret_cast<const unsigned char *>(yytext);
    const auto *end = p + yyleng;
    while (p != end) {
        std::size_t fit = (out::capacity - out::used) / longest_escape;
        if (fit == 0) {
            flush_output();
            continue;
        }
        const auto *stop = static_cast<std::size_t>(end - p) < fit ? end : p + fit;
        out::used = escape_into(out::used, p, stop);
        p = stop;
    }
    input_col += yyleng;
    output_col += yyleng;
}

void layout::put_line_number() {
    put_text("\\`\\footnotesize", 15);
    put_decimal(line_number);
    ++line_number;
}
