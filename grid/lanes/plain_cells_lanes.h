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

// Decimal cells taken apart, each array in the cells' order: the value of the
// digits before the exponent, the power of ten it is multiplied by, the sign (1 for "-") and
// where the cell ends (after its last character). A lane may write up to eight entries past
// the cells it returns.
struct DecimalCells {
    static constexpr int most = 64;
    static constexpr int room = most + 8;
    std::uint64_t digits[room];
    std::int64_t scale[room];
    std::uint8_t negative[room];
    const char* end[room];
};

#ifdef GRIDBIN_X86_LANES
// Take apart up to `most` cells from `p` on, skipping the blanks before each, into cells[0]
// onwards, and stop at the first cell of another form or where fewer than 64 characters are
// left before `limit`: cells of the form "[-]digits[.digits][(e|E)[+|-]digits]" of at most 32
// characters, 1 to 19 digits before the exponent (a point, if any, with a digit on each side)
// and 1 to 3 in it, each followed by a blank, such as "7.131594e+01", "-9999" or
// "1519.6597723093316". `p` must stand at blanks or at the start of a cell. Returns how many
// were taken apart.
//
// AVX-512 (each cell's form checked for all the cells of 64 characters at once; then up to
// eight cells at once: where each starts, ends, has its point and its exponent, and their digits
// put in place, each from the positions, by one permute of the 64 characters), into the arrays
// of `cells`, most at most DecimalCells::most:
int read_decimal_cells_avx512(const char* p, const char* limit, DecimalCells& cells, int most);
// AVX2 (the same check on the masks of two 32-character halves; each cell's mantissa loaded
// from the characters that end with it, its point taken out by a blend; the parts of four
// cells at once joined into their digits and power of ten): at least 15 characters before `p`
// must be readable.
int read_decimal_cells_avx2(const char* p, const char* limit, DecimalCells& cells, int most);
#endif

}  // namespace grid
