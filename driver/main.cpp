// quorva: typesets SDL text from standard input as the body of a LaTeX
// tabbing environment on standard output.
#include "arguments.h"
#include "typeset.h"

int yylex();

int main(int argc, char **argv) {
    start_output();
    read_arguments(argc, argv);
    return yylex();
}
