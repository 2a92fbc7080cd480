#include "typeset.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

std::int64_t input_col = 0;
std::int64_t output_col = 0;
std::int64_t tab_stops = 0;
std::int64_t line_number = 0;

namespace {

// Large enough that a block of ordinary text costs one write, small enough to
// stay in cache.
constexpr std::size_t out_capacity = 64 * 1024;
char out_buf[out_capacity];
std::size_t out_len = 0;
bool flush_each_line = false;

struct escape {
    const char *text;  // nullptr: the byte stands for itself
    unsigned char length;
};

constexpr escape make_escape(const char *text) {
    return {text, static_cast<unsigned char>(std::char_traits<char>::length(text))};
}

struct escape_table {
    escape of[256] = {};
    constexpr escape_table() {
        of['#'] = make_escape("\\#");
        of['$'] = make_escape("\\$");
        of['%'] = make_escape("\\%");
        of['&'] = make_escape("\\&");
        of['{'] = make_escape("\\{");
        of['}'] = make_escape("\\}");
        of['<'] = make_escape("$<$");
        of['>'] = make_escape("$>$");
        of['|'] = make_escape("$|$");
        of['^'] = make_escape("\\^{}");
        of['~'] = make_escape("\\~{}");
        of['_'] = make_escape("\\_\\,");
        of['\\'] = make_escape("$\\backslash$");
    }
};

constexpr escape_table escapes;

inline void put_byte(char c) {
    if (out_len == out_capacity) flush_output();
    out_buf[out_len++] = c;
}

inline void put_literal(const char *text) { put_text(text, std::strlen(text)); }

// Digits of a non-negative number, without printf's per-call parsing.
void put_decimal(std::int64_t value) {
    char digits[24];
    char *p = digits + sizeof digits;
    auto v = static_cast<std::uint64_t>(value);
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    put_text(p, static_cast<std::size_t>(digits + sizeof digits - p));
}

void put_tab_moves(std::int64_t count) {
    static const char moves[] =
        "\\>\\>\\>\\>\\>\\>\\>\\>\\>\\>\\>\\>\\>\\>\\>\\>"
        "\\>\\>\\>\\>\\>\\>\\>\\>\\>\\>\\>\\>\\>\\>\\>\\>";
    constexpr std::int64_t per_chunk = (sizeof moves - 1) / 2;
    while (count > 0) {
        std::int64_t n = count < per_chunk ? count : per_chunk;
        put_text(moves, static_cast<std::size_t>(2 * n));
        count -= n;
    }
}

void advance_columns(std::int64_t n) {
    input_col += n;
    output_col += n;
}

}  // namespace

void put_text(const char *text, std::size_t length) {
    if (length > out_capacity - out_len) {
        flush_output();
        if (length >= out_capacity) {
            std::fwrite(text, 1, length, stdout);
            return;
        }
    }
    std::memcpy(out_buf + out_len, text, length);
    out_len += length;
}

void flush_output() {
    if (out_len != 0) std::fwrite(out_buf, 1, out_len, stdout);
    out_len = 0;
    std::fflush(stdout);
}

void start_output() {
    // exit() runs this before stdio's own flush, also on the scanner's fatal
    // errors, so what was written before a failure stays written.
    std::atexit(flush_output);
    flush_each_line = isatty(STDOUT_FILENO) == 1;
}

void align_output() {
    if (output_col >= input_col) return;
    if (output_col == 0) {
        output_col = input_col;
        put_literal("\\hspace{");
        put_decimal(input_col / 2);
        put_literal(input_col % 2 != 0 ? ".5em}" : ".0em}");
        return;
    }
    // output_col is never below 8 * tab_stops, so the target lies beyond the
    // moves already written and at least one "\>" follows.
    std::int64_t target = (input_col - 1) / 8 + 1;
    output_col = 8 * target;
    put_tab_moves(target - tab_stops);
    tab_stops = target;
}

void put_escaped() {
    const auto *p = reinterpret_cast<const unsigned char *>(yytext);
    const auto *end = p + yyleng;
    while (p != end) {
        const unsigned char *run = p;
        while (p != end && escapes.of[*p].text == nullptr) ++p;
        if (p != run) put_text(reinterpret_cast<const char *>(run), static_cast<std::size_t>(p - run));
        if (p == end) break;
        const escape &e = escapes.of[*p++];
        put_text(e.text, e.length);
    }
    advance_columns(yyleng);
}

void echo_token() { put_text(yytext, static_cast<std::size_t>(yyleng)); }

void put_operator() {
    switch (yytext[0]) {
        case '-': put_text("$-$", 3); break;
        case '<': put_text("$<$", 3); break;
        case '>': put_text("$>$", 3); break;
        case '^': put_text("\\^{}", 4); break;
        default: echo_token(); break;
    }
    advance_columns(yyleng);
}

void put_keyword(bool bold) {
    align_output();
    if (bold) put_text("{\\bf ", 5);
    put_escaped();
    if (bold) put_byte('}');
}

void end_line() {
    input_col = 0;
    output_col = 0;
    tab_stops = 0;
    if (line_number > 0) {
        put_text("\\`\\footnotesize", 15);
        put_decimal(line_number);
        ++line_number;
    }
    put_text("\\\\\n", 3);
    if (flush_each_line) flush_output();
}
