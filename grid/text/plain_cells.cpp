#include "grid/text/plain_cells.h"

#include <cfloat>

#include "grid/lanes/plain_cells_lanes.h"
#include "grid/text/long_decimal.h"
#include "grid/text/short_decimal.h"

namespace grid {
namespace {

#ifdef GRIDBIN_X86_LANES
// The value of a cell the lane took apart, as the general parser reads it: false for the few
// it alone can tell (long_decimal.h).
inline bool decimal_value(const DecimalCell& cell, double& value)
{
    const std::uint64_t digits = (cell.parts[0] * 100000000 + cell.parts[1]) * 100000000 + cell.parts[2];
    const auto exponent = static_cast<std::int32_t>(cell.parts[3]);
    const std::int32_t scale = (cell.negative_exponent ? -exponent : exponent) - cell.decimals;
    if (digits <= std::uint64_t{1} << 53 && scale >= -22 && scale <= 22) {
        value = exact_scaled_decimal(digits, scale, cell.negative);
        return true;
    }
    return long_decimal(digits, scale, cell.negative, value);
}

// The decimal cells from `p` on, taken apart by the AVX-512 lane a batch at a time and made
// values here, up to the first the lane or decimal_value leaves.
std::int32_t read_decimal_cells(const char*& p, const char* limit, double* row, std::int32_t column,
                                std::int32_t count)
{
    constexpr std::int32_t batch = 64;
    DecimalCell cells[batch];
    while (column < count) {
        const std::int32_t most = count - column < batch ? count - column : batch;
        const std::int32_t got = read_decimal_cells_avx512(p, limit, cells, most);
        std::int32_t made = 0;
        while (made < got && decimal_value(cells[made], row[column + made]))
            ++made;
        if (made > 0)
            p = cells[made - 1].end;
        column += made;
        if (made < most)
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
        // The short plain cells eight at a time; where they stop, the decimal cells one at a
        // time, until neither lane takes the next cell.
        for (;;) {
            column = read_plain_cells_avx512(p, limit, row, column, count);
            if (column == count)
                break;
            const std::int32_t before = column;
            column = read_decimal_cells(p, limit, row, column, count);
            if (column == before || column == count)
                break;
        }
        return column;
    case IsaLevel::avx2: return read_plain_cells_avx2(p, limit, row, column, count);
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
