// SPDX-License-Identifier: MIT
// Two runs of the filter in one process, for the test that the second gives
// what a fresh process gives: whatever a run leaves behind that reset_run()
// does not put back shows in the second run's output or status.
//
// usage: run_twice FIRST_INPUT FIRST_OUTPUT FIRST_MESSAGES [ARG...] -- [ARG...]
//
// The first run reads FIRST_INPUT under the ARGs before "--" and writes
// FIRST_OUTPUT and, for its standard error, FIRST_MESSAGES. The second is
// quorva's own run under the ARGs after "--": standard input to standard
// output, its messages and status the program's, so that the test compares
// it with the real program's run as it stands.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "arguments.h"
#include "scanner.h"
#include "typeset.h"

namespace {

// One run, as driver/main.cpp makes it after start_output().
int run(char *program, char **first_arg, char **end, FILE *input) {
    std::vector<char *> argv{program};
    argv.insert(argv.end(), first_arg, end);
    argv.push_back(nullptr);
    reset_run();
    read_arguments(static_cast<int>(argv.size() - 1), argv.data());
    int status = run_filter(input);
    return finish_output() ? status : 2;
}

}  // namespace

int main(int argc, char **argv) {
    char **end = argv + argc;
    auto is_separator = [](const char *arg) { return std::strcmp(arg, "--") == 0; };
    char **separator = argc < 4 ? end : std::find_if(argv + 4, end, is_separator);
    if (separator == end) {
        std::fprintf(stderr, "usage: run_twice FIRST_INPUT FIRST_OUTPUT FIRST_MESSAGES [ARG...]"
                             " -- [ARG...]\n");
        return 64;
    }
    FILE *input = std::fopen(argv[1], "rb");
    FILE *output = std::fopen(argv[2], "wb");
    FILE *messages = std::fopen(argv[3], "wb");
    if (input == nullptr || output == nullptr || messages == nullptr) {
        std::perror("run_twice: cannot open the first run's files");
        return 64;
    }
    // Once for the process: what it registers and finds is not a run's, and
    // reset_run() leaves it as it is.
    start_output();

    // Streams of the first run's own, swapped in as the fuzz target does, so
    // that all the second run meets of the first is the filter's own state,
    // not stdio's: no error flag of a failed write, no byte it still holds.
    FILE *real_output = stdout;
    FILE *real_messages = stderr;
    stdout = output;
    stderr = messages;
    run(argv[0], argv + 4, separator, input);
    stdout = real_output;
    stderr = real_messages;
    // A full device fails this flush as it failed the run's; the run has
    // reported it in FIRST_MESSAGES already.
    std::fclose(output);
    std::fclose(messages);

    // The first input stays open: a second run that reads on from it then
    // finds its end, a fault the output shows, not a freed stream.
    int status = run(argv[0], separator + 1, end, stdin);
    std::fclose(input);
    return status;
}
