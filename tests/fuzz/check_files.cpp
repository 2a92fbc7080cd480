// The fuzz target's property checks without libFuzzer, over real text: every
// file below the folders named on the command line, under each command line
// the target knows and with the output buffer at several distances from
// full. A broken promise aborts with its message, as under the fuzzer.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

int main(int argc, char **argv) {
    namespace fs = std::filesystem;
    // The first byte of a fuzz input: the command line in its low two bits,
    // how many bytes short of full the buffer starts in the upper six.
    static const unsigned shorts[] = {0, 1, 2, 3, 5, 8, 13, 21, 34, 55, 63};
    long files = 0;
    long runs = 0;
    for (int i = 1; i < argc; ++i) {
        for (const auto &item : fs::recursive_directory_iterator(argv[i])) {
            std::string name = item.path().filename().string();
            if (!item.is_regular_file() || name == "README.md" || name == "SOURCES.tsv") continue;
            std::ifstream in(item.path(), std::ios::binary);
            std::string input = " " + std::string(std::istreambuf_iterator<char>(in), {});
            if (!in.good() && !in.eof()) {
                std::fprintf(stderr, "cannot read %s\n", item.path().c_str());
                return 1;
            }
            ++files;
            for (unsigned mode = 0; mode < 4; ++mode) {
                for (unsigned s : shorts) {
                    input[0] = static_cast<char>(mode + 4 * s);
                    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(input.data()),
                                           input.size());
                    ++runs;
                }
            }
        }
    }
    std::printf("%ld files, %ld runs: every promise kept\n", files, runs);
    return files > 0 ? 0 : 1;
}
