// SPDX-License-Identifier: MIT
// The command line of quorva.
#pragma once

// Reads the arguments after the program name: exactly "-n" switches line
// numbering on; any other single argument, or two or more, is reported at the
// head of the output and leaves numbering off. Nothing stops the run. Called
// after reset_run(), which would turn numbering off again.
void read_arguments(int argc, char **argv);
