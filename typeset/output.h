// SPDX-License-Identifier: MIT
// The output of the filter: one block buffer that drains to standard output.
// The per-byte paths of the layout routines write into it directly; every
// other write goes through put_text().
#pragma once

#include <cstddef>
#include <cstring>

namespace out {

// Large enough that a block of ordinary text costs one write, small enough to
// stay in cache.
inline constexpr std::size_t capacity = 64 * 1024;

// A piece of text of at most 15 bytes in a fixed 16-byte entry, copied with
// one move and no branch whatever its length. The buffer keeps room for one
// entry beyond its capacity, for the overrun of copying a whole entry.
struct entry {
    char text[15];
    unsigned char length;
};

// The longest text among the entries of a table: the room a copy from it needs.
template <std::size_t count>
constexpr std::size_t longest(const entry (&entries)[count]) {
    std::size_t n = 0;
    for (const entry &e : entries) n = e.length > n ? e.length : n;
    return n;
}

// The buffered bytes. used never exceeds capacity: every room check
// subtracts it from capacity.
extern char buffer[capacity + sizeof(entry)];
extern std::size_t used;

// The last byte that left the buffer, or a line feed while none has: what
// last_written() gives when the buffer is empty.
extern char last_flushed;

extern bool flush_each_line;  // standard output is a terminal

// Hands the buffer to standard output, then buffers the text (or writes it
// straight through when it would fill the buffer by itself).
void put_text_slow(const char *text, std::size_t length);

// Appends one entry's text; the caller has checked that it fits.
inline void put_entry(const entry &e) {
    std::memcpy(buffer + used, &e, sizeof e);
    used += e.length;
}

}  // namespace out

// The last byte of the output so far, buffered or written; a line feed before
// the first.
inline char last_written() {
    return out::used != 0 ? out::buffer[out::used - 1] : out::last_flushed;
}

// Appends bytes to the output buffer.
inline void put_text(const char *text, std::size_t length) {
    if (length > out::capacity - out::used) return out::put_text_slow(text, length);
    std::memcpy(out::buffer + out::used, text, length);
    out::used += length;
}

// Prepares the output: registers the final flush for every way the run can
// end, and notes whether standard output is a terminal.
void start_output();

// Puts the output back at its start, for a run in a process that has run
// before: nothing buffered (whatever is, is dropped unwritten), a line feed as
// the last byte written, no failed write remembered. What start_output() found
// and the names below stay.
void reset_output();

// Hands everything buffered to standard output. A failed write does not stop
// the run; it is remembered for finish_output().
void flush_output();

// Hands what is buffered to standard output at once when it is a terminal,
// where someone reads each line as it is written; elsewhere does nothing.
inline void flush_at_terminal() {
    if (out::flush_each_line) flush_output();
}

// Flushes the output at the end of the run. Returns false, after the message
// "PROGRAM: error writing OUTPUT: REASON" on standard error, if any of the
// output could not be written.
bool finish_output();

// The names in finish_output()'s message: the program's ("quorva") and the
// output's ("standard output"); a program that writes elsewhere sets them.
extern const char *output_program;
extern const char *output_name;
