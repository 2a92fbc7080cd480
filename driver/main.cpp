// quorva: typesets SDL text from standard input as the body of a LaTeX
// tabbing environment on standard output.
#include <cstring>

#include "typeset.h"

int yylex();

namespace {

void put_message(const char *what, const char *argument) {
    put_text("quorva: ", 8);
    put_text(what, std::strlen(what));
    put_text(argument, std::strlen(argument));
    put_text("\n", 1);
}

}  // namespace

int main(int argc, char **argv) {
    start_output();
    // Problems with the arguments are reported in the output itself and never
    // stop the run: the text is typeset, unnumbered, all the same.
    if (argc == 2) {
        if (std::strcmp(argv[1], "-n") == 0)
            line_number = 1;
        else
            put_message("unknown option ", argv[1]);
    } else if (argc > 2) {
        put_message("too many arguments", "");
    }
    return yylex();
}
