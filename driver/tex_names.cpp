// SPDX-License-Identifier: MIT
#include "tex_names.h"

#include <cstdlib>
#include <cstring>

namespace {

// Judges and converts names purely as byte strings, without asking the file system. The checks
// that can refuse return nullptr for success, else a constant phrase the caller must not free;
// quoted instead hands over memory, and there nullptr means failure.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Where out's rest begins if out lies in folder (folder, a slash, the rest),
// else nullptr.
const char *inside_folder(const char *out, const char *folder) {
    // folder must not be empty, as folder[length - 1] is read below; in_output_directory turns an
    // empty one away first.
    std::size_t length = std::strlen(folder);
    while (length > 1 && folder[length - 1] == '/') --length;
    if (std::strncmp(out, folder, length) != 0) return nullptr;
    if (folder[length - 1] == '/') return out + length;  // the folder "/"
    // The match must end at a slash: folder "build" takes "build/a.tex", giving "a.tex", but not
    // "builder/a.tex".
    return out[length] == '/' ? out + length + 1 : nullptr;
}

}  // namespace

bool has_parent_component(const char *path) {
    for (const char *p = path;; ++p) {
        const char *end = std::strchr(p, '/');
        const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - p)
                                                  : std::strlen(p);
        if (length == 2 && p[0] == '.' && p[1] == '.') return true;
        if (end == nullptr) return false;
        p = end;
    }
}

const char *decode_hex(const char *text, char *name) {
    for (const char *p = text; *p != '\0'; p += 2) {
        // Stopping here keeps p += 2 from stepping over the terminator.
        if (p[1] == '\0') return "an odd number of hex digits";
        const int high = hex_value(p[0]);
        const int low = hex_value(p[1]);
        if (high < 0 || low < 0) return "a character that is not a hex digit";
        if (high == 0 && low == 0) return "an encoded NUL byte";
        *name++ = static_cast<char>(high * 16 + low);
    }
    *name = '\0';
    return nullptr;
}

const char *refuse_output_name(const char *out) {
    if (*out == '\0') return "an empty name";
    const char *slash = std::strrchr(out, '/');
    const char *last = slash != nullptr ? slash + 1 : out;
    const std::size_t length = std::strlen(last);
    // The length test comes first because length - 4 would wrap for a shorter name.
    if (length < 4 || std::strcmp(last + length - 4, ".tex") != 0)
        return "its name does not end in .tex";
    if (last[0] == '.') return "its name starts with a dot";
    return nullptr;
}

bool in_output_directory(const char *out, const char *output_directory) {
    if (output_directory == nullptr || *output_directory == '\0') return false;
    const char *rest = inside_folder(out, output_directory);
    // Only the rest is searched, so the folder's own name may contain "..".
    return rest != nullptr && !has_parent_component(rest);
}

char *quoted(const char *name) {
    static const char digits[] = "0123456789abcdef";
    // At worst each byte becomes four (\xHH); the 3 covers two quotes and the NUL.
    char *text = static_cast<char *>(std::malloc(4 * std::strlen(name) + 3));
    if (text == nullptr) return nullptr;
    char *end = text;
    *end++ = '\'';
    for (const char *p = name; *p != '\0'; ++p) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control bytes;
        // unsigned, they pass unchanged.
        const auto byte = static_cast<unsigned char>(*p);
        if (byte < 0x20 || byte == 0x7f) {
            *end++ = '\\';
            *end++ = 'x';
            *end++ = digits[byte >> 4];
            *end++ = digits[byte & 15];
        } else {
            // Doubling keeps a name's literal "\x0a" distinct from an escaped line feed.
            if (*p == '\\') *end++ = '\\';
            *end++ = *p;
        }
    }
    *end++ = '\'';
    *end = '\0';
    return text;
}
