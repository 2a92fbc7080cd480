// The per-token paths of the typesetting routines, inlined into the scanner's
// actions: on ordinary text they cost as much as flex's own matching unless
// they stay free of calls. Their contracts are in typeset.h.
#pragma once

namespace out {

// Large enough that a block of ordinary text costs one write, small enough to
// stay in cache.
inline constexpr std::size_t capacity = 64 * 1024;

// What each input byte is written as: itself, or its escape, in a fixed
// 16-byte entry copied with one move and no branch. The buffer keeps that much
// room beyond its capacity.
struct escape {
    char text[15];
    unsigned char length;
};
inline constexpr std::size_t longest_escape = 12;  // "$\backslash$"

// length never exceeds capacity: every room check subtracts it from capacity.
// What lies beyond takes the overrun of copying a whole entry.
extern char buffer[capacity + sizeof(escape)];
extern std::size_t length;

// A form for each of the 256 bytes: the byte itself unless set otherwise.
struct byte_forms {
    escape of[256] = {};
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

// The operator tokens' forms; the operator bytes not set here stand for
// themselves. One lookup instead of a switch over the token.
constexpr byte_forms make_operator_forms() {
    byte_forms f;
    f.set('-', "$-$");
    f.set('<', "$<$");
    f.set('>', "$>$");
    f.set('^', "\\^{}");
    return f;
}
inline constexpr byte_forms operator_forms = make_operator_forms();

// Appends one entry's text; the caller has checked that it fits.
inline void put_entry(const escape &e) {
    std::memcpy(buffer + length, &e, sizeof e);
    length += e.length;
}

// Writes the escaped bytes [p, end) into the buffer from position at, which
// leaves room for the longest escape of each; returns the position after them.
// A position, not a pointer, so that callers store it as the length directly.
inline std::size_t escape_into(std::size_t at, const unsigned char *p, const unsigned char *end) {
    for (; p != end; ++p) {
        const escape &e = escapes.of[*p];
        std::memcpy(buffer + at, &e, sizeof e);
        at += e.length;
    }
    return at;
}

extern bool flush_each_line;  // standard output is a terminal

// The rare paths, out of line.
void align_slow();
void put_line_number();
void put_text_slow(const char *text, std::size_t length);
void put_escaped_slow();

}  // namespace out

namespace out {

// After a run of blanks or tabs: holds the gap if the output is past its end.
// A gap held already leaves output_col below every input column.
inline void hold_gap() {
    if (output_col >= input_col) {
        held_output_col = output_col;
        output_col = gap_held;
    }
}

}  // namespace out

inline void skip_spaces() {
    input_col += yyleng;
    out::hold_gap();
}

inline void skip_tabs() {
    input_col = (input_col / 8 + yyleng) * 8;
    out::hold_gap();
}

inline void align_output() {
    if (output_col < input_col) out::align_slow();
}

inline void put_text(const char *text, std::size_t length) {
    if (length > out::capacity - out::length) return out::put_text_slow(text, length);
    std::memcpy(out::buffer + out::length, text, length);
    out::length += length;
}

inline void put_escaped() {
    auto n = static_cast<std::size_t>(yyleng);
    const auto *p = reinterpret_cast<const unsigned char *>(yytext);
    // Most tokens are one byte (a blank, a digit, a bracket): they need
    // neither the room check for n escapes nor a loop of unknown length.
    if (n == 1 && out::length <= out::capacity - out::longest_escape) {
        out::length = out::escape_into(out::length, p, p + 1);
    } else if (n * out::longest_escape <= out::capacity - out::length) {
        out::length = out::escape_into(out::length, p, p + n);
    } else {
        return out::put_escaped_slow();
    }
    input_col += static_cast<std::int64_t>(n);
    output_col += static_cast<std::int64_t>(n);
}

inline void echo_token() {
    auto n = static_cast<std::size_t>(yyleng);
    if (n == 1 && out::length < out::capacity) {
        out::buffer[out::length++] = yytext[0];
        return;
    }
    if (n > out::capacity - out::length) return out::put_text_slow(yytext, n);
    // Tokens are short: a byte loop beats a call to memcpy.
    char *dst = out::buffer + out::length;
    const char *src = yytext;
    for (std::size_t i = 0; i != n; ++i) dst[i] = src[i];
    out::length += n;
}

inline void put_operator() {
    if (out::length > out::capacity - out::longest_escape) flush_output();
    out::put_entry(out::operator_forms.of[static_cast<unsigned char>(yytext[0])]);
    input_col += 1;  // an operator is one byte
    output_col += 1;
}

inline void put_keyword(bool bold) {
    align_output();
    if (bold) put_text("{\\bf ", 5);
    put_escaped();
    if (bold) put_text("}", 1);
}

inline void end_line() {
    input_col = 0;
    output_col = 0;
    tab_stops = 0;
    if (line_number > 0) out::put_line_number();
    put_text("\\\\\n", 3);
    flush_at_terminal();
}

inline void end_input() {
    // Every token but the line feed moves input_col: it is 0 at the end of
    // input exactly when the input is empty or ends in a line feed.
    if (line_number > 0 && input_col > 0) out::put_line_number();
}

inline void flush_at_terminal() {
    if (out::flush_each_line) flush_output();
}
