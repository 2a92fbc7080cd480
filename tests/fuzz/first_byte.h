// SPDX-License-Identifier: MIT
// The first byte of a fuzz input: the command line the run gets and how many
// bytes short of full the output buffer starts. The fuzz target reads it; the
// property checks and the seed writer make it.
#pragma once

// The command lines, by number: 0 none, 1 "-n", 2 an unknown option ("-x"),
// 3 two arguments.
inline constexpr unsigned command_lines = 4;

// The most bytes short of full that a first byte can start the buffer.
inline constexpr unsigned most_short = 255 / command_lines;

// The first byte for command line (below command_lines) and a buffer short by
// short_by bytes (at most most_short).
constexpr unsigned char first_byte(unsigned command_line, unsigned short_by) {
    return static_cast<unsigned char>(command_line + command_lines * short_by);
}

// The command line that a first byte picks.
constexpr unsigned command_line_of(unsigned char byte) { return byte % command_lines; }

// How many bytes short of full a first byte starts the buffer.
constexpr unsigned short_of(unsigned char byte) { return byte / command_lines; }

static_assert(command_line_of(first_byte(3, most_short)) == 3 &&
              short_of(first_byte(3, most_short)) == most_short);
