// SPDX-License-Identifier: MIT
// libFuzzer target: the whole filter, in process, on arbitrary bytes. The
// first byte picks the command line and how far short of full the output
// buffer starts (0 to 63 bytes; first_byte.h), so that the first tokens meet
// the edge of the buffer at every offset; the rest is standard input. Beyond
// not crashing, every output must keep these promises, checked here:
//   - one line terminator per input line feed, numbered 1, 2, ... under -n,
//     where a last line without a line feed gets the next number alone;
//   - no LaTeX special character of the input reaches the output unescaped,
//     and decoding the escapes gives back the input line, each gap between
//     two tokens (tab moves, or the one blank that stands for a gap) as one
//     blank: the text is kept, and tokens apart in the input stay apart;
//   - no blank is written beside a carriage return, where TeX would drop it,
//     without "{}" between them, and "{}" stands nowhere else;
//   - the bold braces pair, within a line, and hold exactly one word each;
//   - a word is bold only in code, never in a comment, a string or a line
//     comment, as a model of the modes kept here tells them, and in code a
//     word whose spelling is bold anywhere in the output is bold: so no
//     apostrophe or comment mark inside a line comment changes the modes of
//     the lines after it. At the end of the input the scanner's modes are
//     the model's;
//   - tab moves before a token reach the first tab stop at or beyond its
//     column, where a column is a character: a well-formed UTF-8 sequence
//     is one, as is every other byte, and a tab goes on to a multiple of 8.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "arguments.h"
#include "first_byte.h"
#include "scanner.h"
#include "typeset.h"

namespace {

[[noreturn]] void broken(const char *promise, std::string_view line) {
    std::fprintf(stderr, "broken promise: %s\nin output line: %.*s\n", promise,
                 static_cast<int>(line.size()), line.data());
    std::abort();
}

// The length of the well-formed UTF-8 sequence of two to four bytes at the
// start of s, or 0.
std::size_t character_length(std::string_view s) {
    auto at = [&](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
    auto tail = [&](std::size_t i) { return at(i) >= 0x80 && at(i) <= 0xBF; };
    unsigned lead = at(0);
    unsigned low = 0x80, high = 0xBF;  // the range of the second byte
    std::size_t n = 0;
    if (lead >= 0xC2 && lead <= 0xDF) n = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) n = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) n = 4;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    if (n == 0 || at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (!tail(i)) return 0;
    return n;
}

// The input line as the output must show it: the leading blanks gone, and
// every gap between two visible tokens (a run of two or more blanks, or of
// tabs and blanks) as one blank; a single blank is a visible token.
struct visible_line {
    std::string text;
    // For each gap: its blank's place in text, and the column of the token
    // after it.
    std::vector<std::pair<std::size_t, std::int64_t>> gaps;
};

visible_line visible(std::string_view in) {
    visible_line v;
    std::size_t i = 0;
    std::int64_t col = 0;
    for (; i < in.size() && in[i] == ' '; ++i) ++col;
    bool gap = false;
    while (i < in.size()) {
        if (in[i] == '\t') {
            ++i;
            col = (col / 8 + 1) * 8;
            gap = true;
            continue;
        }
        std::size_t blanks = 0;
        while (i + blanks < in.size() && in[i + blanks] == ' ') ++blanks;
        if (blanks > 1) {
            i += blanks;
            col += static_cast<std::int64_t>(blanks);
            gap = true;
            continue;
        }
        if (gap && !v.text.empty()) {
            v.gaps.emplace_back(v.text.size(), col);
            v.text += ' ';
        }
        gap = false;
        std::size_t n = std::max<std::size_t>(character_length(in.substr(i)), 1);
        v.text.append(in.substr(i, n));
        i += n;
        ++col;
    }
    return v;
}

// The modes, as the scanner should keep them, run over decoded text: a gap
// written as one blank parts the same marks as the gap did.
struct modes {
    bool comment = false, string = false, line_comment = false;
    bool code() const { return !comment && !string && !line_comment; }
};

// Whether each byte of the line starts in code; carries the modes on.
std::vector<bool> code_at(std::string_view text, modes &m) {
    std::vector<bool> code(text.size() + 1, false);
    for (std::size_t i = 0; i < text.size();) {
        code[i] = m.code();
        std::string_view two = text.substr(i, 2);
        if (m.line_comment) {
            ++i;
        } else if (two == "/*" || two == "*/") {
            m.comment = !m.comment;
            i += 2;
        } else if (text[i] == '\'') {
            if (!m.comment) m.string = !m.string;
            ++i;
        } else if (two == "--") {
            if (m.code()) m.line_comment = true;
            i += 2;
        } else {
            ++i;
        }
    }
    return code;
}

bool take(std::string_view &s, std::string_view prefix) {
    if (s.substr(0, prefix.size()) != prefix) return false;
    s.remove_prefix(prefix.size());
    return true;
}

// What decoding a line body gives: its bytes, where bold opens and closes, and
// where a run of tab moves stands, with the stop it reaches.
struct decoded_line {
    std::string bytes;
    std::vector<std::pair<std::size_t, std::size_t>> bold;
    std::vector<std::pair<std::size_t, std::int64_t>> moves;
};

// Decodes one output line body; checks escapes, alignment commands and braces.
decoded_line decode(std::string_view line) {
    decoded_line d;
    std::string &bytes = d.bytes;
    std::int64_t stop = 0;
    static const struct { const char *form; char byte; } escapes[] = {
        {"\\#", '#'}, {"\\$", '$'}, {"\\%", '%'}, {"\\&", '&'}, {"\\{", '{'},
        {"\\}", '}'}, {"$<$", '<'}, {"$>$", '>'}, {"$|$", '|'}, {"$-$", '-'},
        {"\\^{}", '^'}, {"\\~{}", '~'}, {"\\_\\,", '_'}, {"$\\backslash$", '\\'},
    };
    std::string_view s = line;
    bool bold = false;
    if (take(s, "\\hspace{")) {
        std::size_t digits = 0;
        while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') ++digits;
        if (digits == 0) broken("\\hspace figure", line);
        s.remove_prefix(digits);
        if (!take(s, ".0em}") && !take(s, ".5em}")) broken("\\hspace figure", line);
    }
    while (!s.empty()) {
        if (take(s, "\\>")) {  // a run of moves stands for one gap
            ++stop;
            while (take(s, "\\>")) ++stop;
            d.moves.emplace_back(bytes.size(), stop);
            bytes += ' ';
            continue;
        }
        std::size_t at = static_cast<std::size_t>(s.data() - line.data());
        char before = at > 0 ? line[at - 1] : '\0';
        if (take(s, "{}")) {
            char after = s.empty() ? '\0' : s[0];
            if (!(before == ' ' && after == '\r') && !(before == '\r' && after == ' '))
                broken("an empty group only between a blank and a carriage return", line);
            continue;
        }
        if (take(s, "{\\bf ")) {
            if (bold) broken("bold inside bold", line);
            bold = true;
            d.bold.emplace_back(bytes.size(), 0);
            continue;
        }
        if (take(s, "}")) {
            if (!bold) broken("closing brace without bold", line);
            bold = false;
            d.bold.back().second = bytes.size();
            continue;
        }
        bool escaped = false;
        for (const auto &e : escapes) {
            if (take(s, e.form)) {
                bytes += e.byte;
                escaped = true;
                break;
            }
        }
        if (escaped) continue;
        char c = s[0];
        if (std::strchr("\\{}$#%&~^_|<>-\n", c) != nullptr && c != '\0')
            broken("special character unescaped", line);
        if ((c == '\r' && before == ' ') || (c == ' ' && before == '\r'))
            broken("a blank beside a carriage return, with no \"{}\" between", line);
        bytes += c;
        s.remove_prefix(1);
    }
    if (bold) broken("bold left open at the line end", line);
    return d;
}

// A word of the output, as the scanner cuts them: a letter or an underscore,
// then letters, digits and underscores.
struct word_seen {
    std::string spelling;
    bool code, bold;
};

bool word_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The promises of one line beyond its text: bold braces around whole words in
// code only, and each run of moves at a gap, reaching the first stop at or
// beyond the column after it. Carries the modes over the line; adds the
// line's words to seen.
void check_line(const visible_line &in, const decoded_line &out, std::string_view body,
                modes &m, std::vector<word_seen> &seen) {
    std::vector<bool> code = code_at(out.bytes, m);
    std::string_view text = out.bytes;
    std::size_t spans = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (!word_byte(text[i]) || (text[i] >= '0' && text[i] <= '9')) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < text.size() && word_byte(text[end])) ++end;
        bool bold = spans < out.bold.size() && out.bold[spans].first == i;
        if (bold && out.bold[spans++].second != end) broken("bold braces around a whole word", body);
        if (bold && !code[i]) broken("bold only in code", body);
        seen.push_back({std::string(text.substr(i, end - i)), code[i], bold});
        i = end;
    }
    if (spans != out.bold.size()) broken("bold braces around a whole word", body);
    std::size_t g = 0;
    for (const auto &[at, stop] : out.moves) {
        while (g < in.gaps.size() && in.gaps[g].first < at) ++g;
        if (g == in.gaps.size() || in.gaps[g].first != at) broken("tab moves only at a gap", body);
        if (stop != (in.gaps[g].second - 1) / 8 + 1)
            broken("tab moves to the first stop at or beyond the column, in characters", body);
    }
}

// Checks the whole output; returns the modes at the end of the input.
modes check(std::string_view in, std::string_view out, bool numbered, const char *message) {
    if (message != nullptr && !take(out, message)) broken("the message first", out.substr(0, 80));
    std::int64_t number = 1;
    modes m;
    std::vector<word_seen> seen;
    while (true) {
        std::size_t in_end = in.find('\n');
        std::size_t out_end = out.find('\n');
        if ((in_end == std::string_view::npos) != (out_end == std::string_view::npos))
            broken("one terminator per line feed", out.substr(0, 200));
        std::string_view in_line = in.substr(0, in_end);
        std::string_view body = out.substr(0, out_end);
        if (in_end != std::string_view::npos) {
            std::string terminator = numbered
                ? "\\`\\footnotesize" + std::to_string(number++) + "\\\\" : "\\\\";
            if (body.size() < terminator.size() ||
                body.substr(body.size() - terminator.size()) != terminator)
                broken("the line terminator", body);
            body.remove_suffix(terminator.size());
        } else if (numbered && !in_line.empty()) {
            std::string field = "\\`\\footnotesize" + std::to_string(number++);
            if (body.size() < field.size() || body.substr(body.size() - field.size()) != field)
                broken("the number of a last line without a line feed", body);
            body.remove_suffix(field.size());
        }
        visible_line expected = visible(in_line);
        decoded_line got = decode(body);
        if (got.bytes != expected.text) broken("the text, escapes decoded", body);
        check_line(expected, got, body, m, seen);
        // The line feed ends a line comment; at the end of the input one stays open.
        if (in_end == std::string_view::npos) break;
        m.line_comment = false;
        in.remove_prefix(in_end + 1);
        out.remove_prefix(out_end + 1);
    }
    std::unordered_set<std::string> keywords;
    for (const word_seen &w : seen)
        if (w.bold) keywords.insert(w.spelling);
    for (const word_seen &w : seen)
        if (w.code && !w.bold && keywords.count(w.spelling) != 0)
            broken("a keyword in code is bold as elsewhere", w.spelling);
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    static char name[] = "quorva", number[] = "-n", other[] = "-x";
    char *argv[] = {name, number, other, nullptr};
    int argc = 1;
    const char *message = nullptr;
    switch (command_line_of(data[0])) {
        case 1: argv[1] = number; argc = 2; break;
        case 2: argv[1] = other; argc = 2; message = "quorva: unknown option -x\n"; break;
        case 3: argc = 3; message = "quorva: too many arguments\n"; break;
        default: break;
    }
    std::string_view in(reinterpret_cast<const char *>(data + 1), size - 1);
    static const std::string filler(out::capacity, 'f');
    std::size_t fill = out::capacity - short_of(data[0]);

    reset_run();
    char *out_bytes = nullptr;
    std::size_t out_size = 0;
    FILE *out = open_memstream(&out_bytes, &out_size);
    std::string copy(in);
    FILE *input = fmemopen(copy.data(), copy.size() + (copy.empty() ? 1 : 0), "r");
    if (copy.empty()) std::fgetc(input);  // an empty stream: at its end from the start
    FILE *saved = stdout;
    stdout = out;
    put_text(filler.data(), fill);
    read_arguments(argc, argv);
    run_filter(input);
    flush_output();
    stdout = saved;
    std::fclose(out);
    std::fclose(input);
    std::string_view written(out_bytes, out_size);
    if (written.substr(0, fill) != std::string_view(filler).substr(0, fill))
        broken("the bytes ahead of the run", written.substr(0, 80));
    written.remove_prefix(fill);
    modes m = check(in, written, argc == 2 && message == nullptr, message);
    if (m.comment != in_comment || m.string != in_string || m.line_comment != in_line_comment)
        broken("the modes at the end of the input", written.substr(written.size() > 200 ? written.size() - 200 : 0));
    std::free(out_bytes);
    return 0;
}
