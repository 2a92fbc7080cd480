// SPDX-License-Identifier: MIT
#include "arguments.h"

#include <cstring>

#include "typeset.h"

namespace {

// Maps the argument count and a lone option to numbering or a message, which goes out through
// put_text like the listing itself; with no arguments, nothing changes.
void put_message(const char *what, const char *argument) {
    // "quorva: " is 8 bytes without its NUL.
    put_text("quorva: ", 8);
    put_text(what, std::strlen(what));
    put_text(argument, std::strlen(argument));
    put_text("\n", 1);
    flush_at_terminal();
}

}  // namespace

void read_arguments(int argc, char **argv) {
    if (argc == 2) {
        if (std::strcmp(argv[1], "-n") == 0)
            line_number = 1;
        else
            put_message("unknown option ", argv[1]);
    } else if (argc > 2) {
        put_message("too many arguments", "");
    }
}
