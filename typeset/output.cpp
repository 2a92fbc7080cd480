// SPDX-License-Identifier: MIT
#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

char out::buffer[out::capacity + sizeof(out::entry)];
std::size_t out::used = 0;
char out::last_flushed = '\n';
bool out::flush_each_line = false;
const char *output_program = "quorva";
const char *output_name = "standard output";

namespace {

int write_error = 0;  // errno of the first failed write, 0 while none failed

void note_write_error() {
    if (write_error == 0) write_error = errno != 0 ? errno : EIO;
}

}  // namespace

void out::put_text_slow(const char *text, std::size_t length) {
    flush_output();
    if (length >= capacity) {
        last_flushed = text[length - 1];
        if (std::fwrite(text, 1, length, stdout) != length) note_write_error();
        return;
    }
    std::memcpy(buffer, text, length);
    used = length;
}

void flush_output() {
    if (out::used != 0) {
        out::last_flushed = out::buffer[out::used - 1];
        if (std::fwrite(out::buffer, 1, out::used, stdout) != out::used) note_write_error();
    }
    out::used = 0;
    if (std::fflush(stdout) != 0) note_write_error();
}

void reset_output() {
    out::used = 0;
    out::last_flushed = '\n';
    write_error = 0;
}

bool finish_output() {
    flush_output();
    if (write_error == 0) return true;
    std::fprintf(stderr, "%s: error writing %s: %s\n", output_program, output_name,
                 std::strerror(write_error));
    return false;
}

void start_output() {
    // exit() runs this before stdio's own flush, also on the scanner's fatal
    // errors, so what was written before a failure stays written.
    std::atexit(flush_output);
    out::flush_each_line = isatty(STDOUT_FILENO) == 1;
}
