#pragma once
// The lane that reads the cells of a text row 64 characters at a time where the processor has
// AVX2 or AVX-512 (grid/cpu_features.h): cells of the form "[-]digits[.digits]" of at most 15
// characters, each followed by a blank, such as "1657.69 -9999 ". Every other cell is left to
// the general reader (grid/text/number_text.h), which gives the same value for these: the digits
// make a whole number below 10^15 and the value is that number divided by a power of ten,
// correctly rounded.

#include <cstdint>

namespace grid {

// The ways of reading plain cells, each one wider than the one before.
enum class PlainLane {
    none,    // every cell goes the general way
    avx2,    // the masks of 64 characters from two 256-bit halves; cells two at a time
    avx512,  // the masks in one step; up to eight short cells (of at most 8 characters) at once
};

// The widest lane this processor runs (AVX-512 needs its byte, word and byte-permute parts).
PlainLane best_plain_lane();

// Reads cells into row[column], row[column + 1], ... up to row[count - 1] from `p` on with
// `lane` (no wider than best_plain_lane()), skipping the blanks before each, and stops at the
// first cell of another form or where fewer than 64 characters are left before `limit`.
// Every character of [begin, limit) must be readable; the lane reads none before begin and
// starts no window closer to begin than 15 characters. Leaves `p` at the cell it stopped at,
// or after the last cell read (at the blanks before the next), and returns the column it
// stopped at. `p` must stand at blanks or at the start of a cell. PlainLane::none does nothing.
std::int32_t read_plain_cells(PlainLane lane, const char*& p, const char* begin, const char* limit, double* row,
                              std::int32_t column, std::int32_t count);

}  // namespace grid
