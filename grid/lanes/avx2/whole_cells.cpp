// The AVX2 lane of the whole-cell writer (grid/lanes/whole_cells_lanes.h): the check of the
// SSE2 lane with the four cells in one register, two such checks a step.

#include "grid/lanes/whole_cells_lanes.h"

#ifdef GRIDBIN_X86_LANES
#include "grid/lanes/sse2/four_wholes.h"

namespace grid {

using namespace whole_cells_detail;

namespace {

// Truncating to 32 bits (INT32_MIN for values beyond them, infinities and NaN) and back gives
// the same bits only for whole numbers other than -0. The four indexes into `index`, and
// all-ones in each 64-bit lane of the result whose cell is in the table.
GRIDBIN_TARGET_AVX2 inline __m256i four_checked(const double* values, __m128i& index)
{
    const __m256d cells = _mm256_loadu_pd(values);
    const __m128i whole = _mm256_cvttpd_epi32(cells);
    const __m256i same = _mm256_cmpeq_epi64(_mm256_castpd_si256(_mm256_cvtepi32_pd(whole)), _mm256_castpd_si256(cells));
    index = _mm_add_epi32(whole, _mm_set1_epi32(small_whole_limit));
    return _mm256_and_si256(same, _mm256_cvtepi32_epi64(in_table(index)));
}

GRIDBIN_TARGET_AVX2 inline bool all_ones(__m256i good)
{
    return _mm256_testc_si256(good, _mm256_set1_epi64x(-1)) != 0;
}

GRIDBIN_TARGET_AVX2 inline void write_four(char*& out, __m128i index)
{
    write_four_entries(out, static_cast<std::uint64_t>(_mm_cvtsi128_si64(index)),
                       static_cast<std::uint64_t>(_mm_extract_epi64(index, 1)));
}

// The four indexes, two in each 64 bits.
GRIDBIN_TARGET_AVX2 inline bool four_indexes(const double* values, std::uint64_t& first_two,
                                             std::uint64_t& last_two)
{
    __m128i index;
    if (!all_ones(four_checked(values, index)))
        return false;
    first_two = static_cast<std::uint64_t>(_mm_cvtsi128_si64(index));
    last_two = static_cast<std::uint64_t>(_mm_extract_epi64(index, 1));
    return true;
}

}  // namespace

// The loop is compiled for AVX2 as well: a function compiled for AVX2 takes the check inline
// only where its caller is.
GRIDBIN_TARGET_AVX2 char* write_small_wholes_avx2(char* out, const double*& cells, const double* end,
                                                  const char* stop)
{
    const double* cell = cells;
    // Eight cells a step, checked together: one branch on the table for eight. The mark is
    // still checked after each four, so the lane stops where four at a time would.
    while (end - cell >= 8 && out < stop) {
        __m128i first;
        __m128i second;
        const __m256i good = _mm256_and_si256(four_checked(cell, first), four_checked(cell + 4, second));
        if (!all_ones(good))
            break;
        write_four(out, first);
        cell += 4;
        if (out >= stop)
            break;
        write_four(out, second);
        cell += 4;
    }
    std::uint64_t first_two = 0;
    std::uint64_t last_two = 0;
    while (end - cell >= 4 && out < stop && four_indexes(cell, first_two, last_two)) {
        write_four_entries(out, first_two, last_two);
        cell += 4;
    }
    cells = cell;
    return out;
}

GRIDBIN_TARGET_AVX2 bool four_small_whole_entries_avx2(const double* values, std::uint32_t (&index)[4])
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
