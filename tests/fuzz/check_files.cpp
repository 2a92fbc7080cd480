// SPDX-License-Identifier: MIT
// The fuzz target's property checks without libFuzzer, over real text: every
// file named on the command line, under each command line the target knows
// and with the output buffer at several distances from full. A broken promise
// aborts with its message, as under the fuzzer.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "first_byte.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

int main(int argc, char **argv) {
    static const unsigned shorts[] = {0, 1, 2, 3, 5, 8, 13, 21, 34, 55, most_short};
    long runs = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::string input = " " + std::string(std::istreambuf_iterator<char>(in), {});
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        for (unsigned command_line = 0; command_line < command_lines; ++command_line) {
            for (unsigned s : shorts) {
                input[0] = static_cast<char>(first_byte(command_line, s));
                LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(input.data()),
                                       input.size());
                ++runs;
            }
        }
    }
    std::printf("%d files, %ld runs: every promise kept\n", argc - 1, runs);
    return argc > 1 ? 0 : 1;
}
