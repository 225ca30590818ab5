// The SSE2 lane of the whole-cell writer (grid/lanes/whole_cells_lanes.h).

#include "grid/lanes/whole_cells_lanes.h"

#ifdef GRIDBIN_X86_LANES
#include "grid/lanes/sse2/four_wholes.h"

namespace grid {

using namespace whole_cells_detail;

namespace {

// Truncating to 32 bits (INT32_MIN for values beyond them, infinities and NaN) and back gives
// the same bits only for whole numbers other than -0. The four indexes, two in each 64 bits.
GRIDBIN_TARGET_SSE2 inline bool four_indexes(const double* values, std::uint64_t& first_two,
                                             std::uint64_t& last_two)
{
    const __m128d low = _mm_loadu_pd(values);
    const __m128d high = _mm_loadu_pd(values + 2);
    const __m128i low_whole = _mm_cvttpd_epi32(low);
    const __m128i high_whole = _mm_cvttpd_epi32(high);
    const __m128i same =
        _mm_and_si128(_mm_cmpeq_epi32(_mm_castpd_si128(_mm_cvtepi32_pd(low_whole)), _mm_castpd_si128(low)),
                      _mm_cmpeq_epi32(_mm_castpd_si128(_mm_cvtepi32_pd(high_whole)), _mm_castpd_si128(high)));
    const __m128i index =
        _mm_add_epi32(_mm_unpacklo_epi64(low_whole, high_whole), _mm_set1_epi32(small_whole_limit));
    if (_mm_movemask_epi8(_mm_and_si128(same, in_table(index))) != 0xFFFF)
        return false;
    first_two = static_cast<std::uint64_t>(_mm_cvtsi128_si64(index));
    last_two = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(index, index)));
    return true;
}

}  // namespace

GRIDBIN_TARGET_SSE2 char* write_small_wholes_sse2(char* out, const double*& cells, const double* end,
                                                  const char* stop)
{
    const double* cell = cells;
    std::uint64_t first_two = 0;
    std::uint64_t last_two = 0;
    while (end - cell >= 4 && out < stop && four_indexes(cell, first_two, last_two)) {
        write_four_entries(out, first_two, last_two);
        cell += 4;
    }
    cells = cell;
    return out;
}

GRIDBIN_TARGET_SSE2 bool four_small_whole_entries_sse2(const double* values, std::uint32_t (&index)[4])
{
    std::uint64_t first_two = 0;
    std::uint64_t last_two = 0;
    if (!four_indexes(values, first_two, last_two))
        return false;
    unpack_indexes(first_two, last_two, index);
    return true;
}

}  // namespace grid

#endif
