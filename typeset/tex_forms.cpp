// SPDX-License-Identifier: MIT
// tex_forms OUT: writes the style's copy of the filter's escape table, the
// LaTeX form of every byte that the filter writes as something else, one
// "\__quorva_form_of:nn { BYTE } { FORM }" line each, for the style's own
// reading of SDL text (quorva-inline.def reads it). The build runs it, so
// the style holds no second copy of the table typed by hand.
#include <cstdio>

#include "typeset.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fputs("usage: tex_forms OUT\n", stderr);
        return 2;
    }
    std::FILE *out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    std::fputs("%% SPDX-License-Identifier: LPPL-1.3c (see quorva.sty)\n"
               "%% quorva-forms.tex: the LaTeX form of each byte that the quorva filter\n"
               "%% writes as something else, for the style's own reading of SDL text.\n"
               "%% Written by the build from the filter's escape table (typeset/typeset.h,\n"
               "%% through typeset/tex_forms.cpp): edit that, not this.\n",
               out);
    for (int c = 0; c < 256; ++c) {
        const out::entry &form = layout::escapes.of[c];
        if (form.length == 1 && static_cast<unsigned char>(form.text[0]) == c) continue;
        std::fprintf(out, "\\__quorva_form_of:nn { %d } { %.*s }\n", c,
                     static_cast<int>(form.length), form.text);
    }
    std::fputs("\\endinput\n", out);
    if (std::ferror(out) != 0 || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 2;
    }
    return 0;
}
