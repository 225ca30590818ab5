/*
 * Turns runs of cells into text four at a time: a lane writes the groups whose four cells are all
 * in the table of small whole numbers, and a group it stops at is written cell by cell in the
 * general way. Both steps advance the same cell pointer, from which the caller learns how far the
 * writing got. One to three cells left before the end stay with the caller.
 */
#include "grid/text/whole_cells.h"

#include "grid/base/small_whole_text.h"
#include "grid/lanes/whole_cells_lanes.h"
#include "grid/text/number_text.h"

namespace grid {

namespace {

bool four_entries_portable(const double* values, std::uint32_t (&index)[4])
{
    for (int i = 0; i < 4; ++i) {
        // A false return leaves the entries before the failing cell already set, so they count
        // only after true.
        if (!small_whole_index(values[i], index[i]))
            return false;
    }
    return true;
}

// The portable lane: the groups of four whose cells are all in the table.
char* write_small_wholes_portable(char* out, const double*& cells, const double* end, const char* stop)
{
    const double* cell = cells;
    std::uint32_t index[4];
    // The mark is tested only between groups, so the buffer needs room for four whole cells behind
    // it.
    while (end - cell >= 4 && out < stop && four_entries_portable(cell, index)) {
        for (const std::uint32_t entry : index)
            out = write_small_whole_entry(out, entry);
        cell += 4;
    }
    cells = cell;
    return out;
}

using WriteSmallWholes = char* (*)(char*, const double*&, const double*, const char*);

WriteSmallWholes small_wholes_lane(IsaLevel level)
{
#ifdef GRIDBIN_X86_LANES
    // Highest level first, since avx2 also passes the sse2 test.
    if (level >= IsaLevel::avx2)
        return write_small_wholes_avx2;
    if (level >= IsaLevel::sse2)
        return write_small_wholes_sse2;
#else
    (void)level;
#endif
    return write_small_wholes_portable;
}

// The lane's groups, and each group it stops at, that is not all in the table, the general way.
char* write_groups(WriteSmallWholes lane, char* out, const double*& cells, const double* end, const char* stop)
{
    const double* cell = cells;
    while (end - cell >= 4 && out < stop) {
        out = lane(out, cell, end, stop);
        // Only a group outside the table goes on from here; with fewer than four cells left, the
        // loop below would read past the end. Of ten cells with 0.5 as the sixth, the lane writes
        // four, the loop four, and two remain.
        if (end - cell < 4 || out >= stop)
            break;
        for (int i = 0; i < 4; ++i)
            out = format_number_and_tab(out, cell[i]);
        cell += 4;
    }
    cells = cell;
    return out;
}

}  // namespace

char* write_whole_cells_at(IsaLevel level, char* out, const double*& cells, const double* end, const char* stop)
{
    return write_groups(small_wholes_lane(level), out, cells, end, stop);
}

char* write_whole_cells(char* out, const double*& cells, const double* end, const char* stop)
{
    // Chosen once, at the first call: the processor does not change under the run.
    static const WriteSmallWholes lane = small_wholes_lane(lane_level());
    return write_groups(lane, out, cells, end, stop);
}

bool four_small_whole_entries_at(IsaLevel level, const double* values, std::uint32_t (&index)[4])
{
#ifdef GRIDBIN_X86_LANES
    if (level >= IsaLevel::avx2)
        return four_small_whole_entries_avx2(values, index);
    if (level >= IsaLevel::sse2)
        return four_small_whole_entries_sse2(values, index);
#else
    (void)level;
#endif
    return four_entries_portable(values, index);
}

bool four_small_whole_entries(const double* values, std::uint32_t (&index)[4])
{
    static const IsaLevel level = lane_level();
    return four_small_whole_entries_at(level, values, index);
}

}  // namespace grid
