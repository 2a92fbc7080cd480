// SPDX-License-Identifier: MIT
// libFuzzer's first seeds: each file named on the command line under every
// command line and a few buffer offsets, its first byte made as the fuzz
// target reads it.
//
// usage: write_seeds FOLDER FILE...
// writes FOLDER/NAME.COMMAND_LINE.SHORT for each FILE, NAME its last component.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "first_byte.h"

int main(int argc, char **argv) {
    namespace fs = std::filesystem;
    if (argc < 3) {
        std::fprintf(stderr, "usage: write_seeds FOLDER FILE...\n");
        return 2;
    }
    static const unsigned shorts[] = {0, 3, 7, 11};
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::string text(std::istreambuf_iterator<char>(in), {});
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "write_seeds: cannot read %s\n", argv[i]);
            return 1;
        }
        std::string name = fs::path(argv[i]).filename().string();
        for (unsigned command_line = 0; command_line < command_lines; ++command_line) {
            for (unsigned s : shorts) {
                fs::path seed = fs::path(argv[1]) /
                    (name + "." + std::to_string(command_line) + "." + std::to_string(s));
                std::ofstream out(seed, std::ios::binary);
                out.put(static_cast<char>(first_byte(command_line, s)));
                out << text;
                if (!out.flush()) {
                    std::fprintf(stderr, "write_seeds: cannot write %s\n", seed.c_str());
                    return 1;
                }
            }
        }
    }
    return 0;
}
