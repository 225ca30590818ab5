#pragma once
// The lanes that make the decimal cells' values (grid/lanes/plain_cells_lanes.h: DecimalCells)
// which need one exact operation: digits of at most 2^53 and a power of ten from 10^-22 to 10^22
// are both exact doubles, so the one division (or product) of the two is correctly rounded, the
// value the general parser gives. Several cells at once, each cell's way chosen by a mask, not a
// branch; grid/text/plain_cells.cpp makes the others' values.

#include <cstdint>

#include "grid/lanes/plain_cells_lanes.h"
#include "grid/lanes/target.h"

namespace grid {

#ifdef GRIDBIN_X86_LANES
// Write into out[i] the value of each of cells 0 to count - 1 (count at most
// DecimalCells::most) that takes the exact operation, with its sign; return the cells that do
// not, bit i for cell i, leaving their out[i] unspecified. Writes nothing at or past out[count].
//
// AVX-512 (eight cells at once: vcvtuqq2pd, the powers from registers by two permutes; reads no
// entry of `cells` past count - 1):
std::uint64_t exact_decimal_values_avx512(const DecimalCells& cells, int count, double* out);
// AVX2 (four at once: the digits converted in two 32-bit halves, the powers from registers by
// permutes of 32-bit pairs): reads the entries of `cells` up to the next multiple of four, which
// the decimal-cell lanes write, and uses none of them past count - 1.
std::uint64_t exact_decimal_values_avx2(const DecimalCells& cells, int count, double* out);
#endif

}  // namespace grid
