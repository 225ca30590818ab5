#pragma once
// The lanes that read the cells of a text row 64 characters at a time (grid/text/plain_cells.h
// chooses among them): cells of the form "[-]digits[.digits]" of at most 15 characters, each
// followed by a blank, such as "1657.69 -9999 ", with the values the general reader gives.

#include <cstdint>

#include "grid/lanes/target.h"

namespace grid {

#ifdef GRIDBIN_X86_LANES
// Read cells into row[column], row[column + 1], ... up to row[count - 1] from `p` on, skipping
// the blanks before each, and stop at the first cell of another form or where fewer than 64
// characters are left before `limit`. Each cell is loaded from the sixteen characters that end
// with it: at least 15 characters before `p` must be readable, and column < count. Leave `p` at
// the cell they stopped at, or after the last cell read, and return the column they stopped at.
//
// AVX2 (the masks of 64 characters from two 256-bit halves; cells two at a time):
std::int32_t read_plain_cells_avx2(const char*& p, const char* limit, double* row, std::int32_t column,
                                   std::int32_t count);
// AVX-512 (the masks in one step; up to eight cells of at most 8 characters at once):
std::int32_t read_plain_cells_avx512(const char*& p, const char* limit, double* row, std::int32_t column,
                                     std::int32_t count);
#endif

}  // namespace grid
