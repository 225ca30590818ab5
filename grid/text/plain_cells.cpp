#include "grid/text/plain_cells.h"

#include "grid/lanes/plain_cells_lanes.h"

namespace grid {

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
    case IsaLevel::avx512: return read_plain_cells_avx512(p, limit, row, column, count);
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
