// SPDX-License-Identifier: MIT
// The scanning floor: the filter's own rule file and driver built against
// typesetting routines that do nothing, so that a benchmark can tell the cost
// of flex's matching from the cost of the actions and the output.
#pragma once

#include <cstddef>
#include <cstdint>

extern char *yytext;
extern int yyleng;

inline std::int64_t input_col;
inline std::int64_t output_col;
inline std::int64_t tab_stops;
inline std::int64_t line_number;

inline void reset_layout() {}
inline void reset_output() {}

inline void skip_spaces() {}
inline void skip_tabs() {}
inline void align_output() {}
inline void put_escaped() {}
inline void put_operator() {}
inline void put_character() {}
inline void put_keyword(bool) {}
inline void put_carriage_return(bool) {}
inline void end_line() {}
inline void end_input() {}
inline void put_text(const char *, std::size_t) {}
inline void flush_at_terminal() {}
inline void start_output() {}
inline void flush_output() {}
inline bool finish_output() { return true; }
