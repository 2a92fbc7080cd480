// SPDX-License-Identifier: MIT
// Prints the output buffer's capacity, for the test of the buffer's edge.
#include <cstdio>

#include "output.h"

int main() {
    std::printf("%zu\n", out::capacity);
    return 0;
}
