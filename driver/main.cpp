// SPDX-License-Identifier: MIT
// quorva: typesets SDL text from standard input as the body of a LaTeX
// tabbing environment on standard output.
#include "arguments.h"
#include "scanner.h"
#include "typeset.h"

int main(int argc, char **argv) {
    start_output();
    reset_run();
    read_arguments(argc, argv);
    int status = run_filter(stdin);
    // Output that could not be written (a full disk, a closed descriptor) is a
    // failed run: a build must not take a truncated file for a good one.
    return finish_output() ? status : 2;
}
