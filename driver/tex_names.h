// SPDX-License-Identifier: MIT
// The names quorva-tex is given: their hex form, which output names it may
// write, and how a name is shown in a message.
#pragma once

// Decodes text, two hex digits (either case) per byte, into name, which has
// room for strlen(text) / 2 + 1 bytes. Returns nullptr, or why text is no such
// encoding: an odd length, a character that is not a hex digit, or an encoded
// NUL byte.
const char *decode_hex(const char *text, char *name);

// Returns nullptr if quorva-tex's own rule lets it write the file out, or why
// not: its last component must end in ".tex" and not start with a dot (".tex"
// alone does). TeX's rules are judged apart (tex_rules.h). Only the name is
// judged, not the file system.
const char *refuse_output_name(const char *out);

// Whether out is output_directory (TEXMF_OUTPUT_DIRECTORY, where TeX writes
// under -output-directory; nullptr or empty when unset) followed by a slash
// and a rest with no ".." component.
bool in_output_directory(const char *out, const char *output_directory);

// Whether some slash-separated component of path is "..".
bool has_parent_component(const char *path);

// The name between single quotes, for a message on one line: every control
// byte (below 0x20, and 0x7f) written as \xHH, a backslash as \\. A new string
// from malloc, or nullptr if memory ran out.
char *quoted(const char *name);
