#pragma once
// One run of gridbin: the command line, the console dialogue, the row loop and the exit
// status. Everything is printed on `out`; nothing on standard error.

#include <cmath>
#include <cstdio>

#include "grid/grid_header.h"

namespace app {

// Exit statuses (the README lists each with its message).
constexpr int status_ok = 0;
constexpr int status_failed = 1;           // usage, empty reply, unreadable header or answer
constexpr int status_unsupported_size = 2; // ncols or nrows beyond 32-bit counts
constexpr int status_no_memory = 3;        // the row buffers cannot be allocated
constexpr int status_write_failed = 4;     // header, statistics, flush or close of the output
constexpr int status_row_read = 5;         // a row of the input is incomplete
constexpr int status_row_write = 6;        // a row of the output could not be written
constexpr int status_output_cannot_hold = 7;  // the output encoding cannot hold the header
constexpr int status_bad_input = 98;       // input cannot be opened or its encoding is unknown

// The output encoding chosen by the third argument, if any: "-f:" anywhere in it selects
// by the first character after the argument's first ':' ('s' single, 'd' double); anything
// else, or no third argument, gives text.
grid::GridEncoding parse_format_option(int argc, const char* const* argv);

// The class of one cell: nodata stays nodata (compared exactly; NaN equals nothing),
// anything else is floor((v - lower_limit) / class_width) as computed in 64 bits.
inline double classify_cell(double v, double nodata, double lower_limit, double class_width)
{
    if (v == nodata)
        return nodata;
    return std::floor((v - lower_limit) / class_width);
}

// Runs gridbin with `argv` (argv[0] the program name), reading answers from `in`.
int run(int argc, const char* const* argv, std::FILE* in, std::FILE* out);

}  // namespace app
