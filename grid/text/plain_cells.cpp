#include "grid/text/plain_cells.h"

#include <bit>
#include <cfloat>

#include "grid/lanes/exact_decimals_lanes.h"
#include "grid/lanes/plain_cells_lanes.h"
#include "grid/text/long_decimal.h"
#include "grid/text/short_decimal.h"

namespace grid {
namespace {

#ifdef GRIDBIN_X86_LANES
// Whether the exact division (or product) gives the value: Clinger's fast path.
inline bool exact_path(std::uint64_t digits, std::int32_t scale)
{
    return digits <= std::uint64_t{1} << 53 && scale >= -22 && scale <= 22;
}

// The value of cell i, long_decimal's or else the exact path's.
inline bool decimal_value(const DecimalCells& cells, std::int32_t i, double& value)
{
    const std::uint64_t digits = cells.digits[i];
    const auto scale = static_cast<std::int32_t>(cells.scale[i]);
    const bool negative = cells.negative[i] != 0;
    if (long_decimal(digits, scale, negative, value))
        return true;
    if (!exact_path(digits, scale))
        return false;
    value = exact_scaled_decimal(digits, scale, negative);
    return true;
}

// A lane that makes the values of the cells the exact path takes (grid/lanes/exact_decimals_lanes.h).
using ExactLane = std::uint64_t (*)(const DecimalCells& cells, int count, double* out);

// The values of cells 0 to count - 1 into out, as the general parser reads them, up to the
// first that only it can tell; returns how many. With `exact_first`, each cell the exact path
// takes goes that way and only the others to long_decimal, which suits batches the exact path
// takes whole (as "%.6e" and nearly every short form), where the division is the cheaper: by
// the lane `exact_values`, eight cells at once at AVX-512, four at AVX2. `exact_first` is
// cleared after the first batch with a cell it does not take. Without, every cell tries
// long_decimal first and the exact path only for what it leaves (zero among them), so that
// which way a cell goes does not depend on its digits: in a grid of "%.17g" about half the
// cells have few enough digits for the exact path, at random (picking those out for the lane
// measured slower). Built for the AVX2 level with BMI2 (shifts
// by a register, the 64-bit product in any registers), which every processor that runs the
// lanes has.
template <ExactLane exact_values>
GRIDBIN_TARGET_AVX2 std::int32_t decimal_values(const DecimalCells& cells, std::int32_t count, double* out,
                                                bool& exact_first)
{
    if (exact_first) {
        std::uint64_t left = exact_values(cells, count, out);
        if (left == 0)
            return count;
        exact_first = false;
        for (; left != 0; left &= left - 1) {
            const std::int32_t i = std::countr_zero(left);
            if (!long_decimal(cells.digits[i], static_cast<std::int32_t>(cells.scale[i]), cells.negative[i] != 0,
                              out[i]))
                return i;
        }
        return count;
    }
    std::int32_t i = 0;
    while (i < count && decimal_value(cells, i, out[i]))
        ++i;
    return i;
}

using PlainLane = std::int32_t (*)(const char*& p, const char* limit, double* row, std::int32_t column,
                                   std::int32_t count);

// A lane that takes decimal cells apart (grid/lanes/plain_cells_lanes.h).
using DecimalLane = int (*)(const char* p, const char* limit, DecimalCells& cells, int most);

// The decimal cells from `p` on, taken apart a batch at a time and made values here, up to the
// first the lane or decimal_values leaves.
template <DecimalLane take_apart, ExactLane exact_values>
std::int32_t read_decimal_cells(const char*& p, const char* limit, double* row, std::int32_t column,
                                std::int32_t count)
{
    DecimalCells batch;
    bool exact_first = true;
    while (column < count) {
        const std::int32_t most = count - column < DecimalCells::most ? count - column : DecimalCells::most;
        const std::int32_t got = take_apart(p, limit, batch, most);
        const std::int32_t made = decimal_values<exact_values>(batch, got, row + column, exact_first);
        if (made > 0)
            p = batch.end[made - 1];
        column += made;
        if (made < most)
            break;
    }
    return column;
}

// The short plain cells with `plain`; where it stops, the decimal cells of `take_apart`,
// until neither takes the next cell.
template <DecimalLane take_apart, ExactLane exact_values>
std::int32_t read_plain_and_decimal_cells(PlainLane plain, const char*& p, const char* limit, double* row,
                                          std::int32_t column, std::int32_t count)
{
    for (;;) {
        column = plain(p, limit, row, column, count);
        if (column == count)
            break;
        const std::int32_t before = column;
        column = read_decimal_cells<take_apart, exact_values>(p, limit, row, column, count);
        if (column == before || column == count)
            break;
    }
    return column;
}
#endif

}  // namespace

IsaLevel plain_cells_lane(IsaLevel level)
{
#ifdef GRIDBIN_X86_LANES
    if (level >= IsaLevel::avx512)
        return IsaLevel::avx512;
    if (level >= IsaLevel::avx2)
        return IsaLevel::avx2;
#else
    (void)level;
#endif
    return IsaLevel::portable;
}

std::int32_t read_plain_cells(IsaLevel level, const char*& p, const char* begin, const char* limit, double* row,
                              std::int32_t column, std::int32_t count)
{
    // Each cell is loaded from the sixteen characters that end with it.
    if (p - begin < 15 || column >= count)
        return column;
#ifdef GRIDBIN_X86_LANES
    switch (plain_cells_lane(level)) {
    case IsaLevel::avx512:
        return read_plain_and_decimal_cells<read_decimal_cells_avx512, exact_decimal_values_avx512>(
            read_plain_cells_avx512, p, limit, row, column, count);
    case IsaLevel::avx2:
        return read_plain_and_decimal_cells<read_decimal_cells_avx2, exact_decimal_values_avx2>(
            read_plain_cells_avx2, p, limit, row, column, count);
    default: break;
    }
#else
    (void)level;
    (void)limit;
    (void)row;
#endif
    return column;
}

}  // namespace grid
