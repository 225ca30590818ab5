#pragma once
// The text reader's plain cells: a row's cells read 64 characters at a time by a vector lane
// (grid/lanes/plain_cells_lanes.h), where the processor runs one: cells of the form
// "[-]digits[.digits]" of at most 15 characters, each followed by a blank, such as
// "1657.69 -9999 ". Every other cell, and every cell on a processor without such a lane, is
// left to the general reader (grid/text/number_text.h), which gives the same value for these:
// the digits make a whole number below 10^15 and the value is that number divided by a power of
// ten, correctly rounded.

#include <cstdint>

#include "grid/lanes/isa.h"

namespace grid {

// The lane that reads plain cells at `level`: its own or the next lower one there is (avx512,
// avx2), or portable for none (every cell goes the general way).
IsaLevel plain_cells_lane(IsaLevel level);

// Reads cells into row[column], row[column + 1], ... up to row[count - 1] from `p` on with the
// lane of `level` (one this processor runs), skipping the blanks before each, and stops at the
// first cell of another form or where fewer than 64 characters are left before `limit`.
// Every character of [begin, limit) must be readable; the lane reads none before begin and
// starts no window closer to begin than 15 characters. Leaves `p` at the cell it stopped at,
// or after the last cell read (at the blanks before the next), and returns the column it
// stopped at. `p` must stand at blanks or at the start of a cell. Without a lane it does
// nothing.
std::int32_t read_plain_cells(IsaLevel level, const char*& p, const char* begin, const char* limit, double* row,
                              std::int32_t column, std::int32_t count);

}  // namespace grid
