// libFuzzer target: the whole filter, in process, on arbitrary bytes. The
// first byte picks the command line (its low two bits) and how far short of
// full the output buffer starts (its upper six: 0 to 63 bytes), so that the
// first tokens meet the edge of the buffer at every offset; the rest is
// standard input. Beyond not
// crashing, every output must keep three promises, checked here:
//   - one line terminator per input line feed, numbered 1, 2, ... under -n,
//     where a last line without a line feed gets the next number alone;
//   - no LaTeX special character of the input reaches the output unescaped,
//     and decoding the escapes gives back the input line, each gap between
//     two tokens (tab moves, or the one blank that stands for a gap) as one
//     blank: the text is kept, and tokens apart in the input stay apart;
//   - the bold braces pair, within a line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "arguments.h"
#include "scanner.h"
#include "typeset.h"

namespace {

[[noreturn]] void broken(const char *promise, std::string_view line) {
    std::fprintf(stderr, "broken promise: %s\nin output line: %.*s\n", promise,
                 static_cast<int>(line.size()), line.data());
    std::abort();
}

// The input line as the output must show it: the leading blanks gone, and
// every gap between two visible tokens (a run of two or more blanks, or of
// tabs and blanks) as one blank; a single blank is a visible token.
std::string visible(std::string_view in) {
    std::string kept;
    std::size_t i = 0;
    while (i < in.size() && in[i] == ' ') ++i;
    bool gap = false;
    while (i < in.size()) {
        if (in[i] == '\t') {
            ++i;
            gap = true;
            continue;
        }
        std::size_t blanks = 0;
        while (i + blanks < in.size() && in[i + blanks] == ' ') ++blanks;
        if (blanks > 1) {
            i += blanks;
            gap = true;
            continue;
        }
        if (gap && !kept.empty()) kept += ' ';
        gap = false;
        kept += in[i++];
    }
    return kept;
}

bool take(std::string_view &s, std::string_view prefix) {
    if (s.substr(0, prefix.size()) != prefix) return false;
    s.remove_prefix(prefix.size());
    return true;
}

// Decodes one output line body; checks escapes, alignment commands and braces.
std::string decode(std::string_view line) {
    static const struct { const char *form; char byte; } escapes[] = {
        {"\\#", '#'}, {"\\$", '$'}, {"\\%", '%'}, {"\\&", '&'}, {"\\{", '{'},
        {"\\}", '}'}, {"$<$", '<'}, {"$>$", '>'}, {"$|$", '|'}, {"$-$", '-'},
        {"\\^{}", '^'}, {"\\~{}", '~'}, {"\\_\\,", '_'}, {"$\\backslash$", '\\'},
    };
    std::string_view s = line;
    std::string bytes;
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
            while (take(s, "\\>")) {
            }
            bytes += ' ';
            continue;
        }
        if (take(s, "{\\bf ")) {
            if (bold) broken("bold inside bold", line);
            bold = true;
            continue;
        }
        if (take(s, "}")) {
            if (!bold) broken("closing brace without bold", line);
            bold = false;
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
        bytes += c;
        s.remove_prefix(1);
    }
    if (bold) broken("bold left open at the line end", line);
    return bytes;
}

void check(std::string_view in, std::string_view out, bool numbered, const char *message) {
    if (message != nullptr && !take(out, message)) broken("the message first", out.substr(0, 80));
    std::int64_t number = 1;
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
        if (decode(body) != visible(in_line)) broken("the text, escapes decoded", body);
        if (in_end == std::string_view::npos) return;
        in.remove_prefix(in_end + 1);
        out.remove_prefix(out_end + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    static char name[] = "quorva", number[] = "-n", other[] = "-x";
    char *argv[] = {name, number, other, nullptr};
    int argc = 1;
    const char *message = nullptr;
    switch (data[0] % 4) {
        case 1: argv[1] = number; argc = 2; break;
        case 2: argv[1] = other; argc = 2; message = "quorva: unknown option -x\n"; break;
        case 3: argc = 3; message = "quorva: too many arguments\n"; break;
        default: break;
    }
    std::string_view in(reinterpret_cast<const char *>(data + 1), size - 1);
    static const std::string filler(out::capacity, 'f');
    std::size_t fill = out::capacity - (data[0] >> 2);

    input_col = output_col = tab_stops = line_number = 0;
    in_comment = in_string = in_line_comment = false;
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
    yyrestart(input);
    yylex();
    flush_output();
    stdout = saved;
    std::fclose(out);
    std::fclose(input);
    std::string_view written(out_bytes, out_size);
    if (written.substr(0, fill) != std::string_view(filler).substr(0, fill))
        broken("the bytes ahead of the run", written.substr(0, 80));
    written.remove_prefix(fill);
    check(in, written, argc == 2 && message == nullptr, message);
    std::free(out_bytes);
    return 0;
}
