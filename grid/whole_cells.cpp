#include "grid/whole_cells.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "grid/cpu_features.h"
#include "grid/text/number_text.h"

// The vector forms are built for x86-64 with GCC or clang (MinGW's too); the AVX2 one is
// compiled for AVX2 alone, so the rest of the program still runs on any x86-64.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define GRIDBIN_WHOLE_CELLS_SSE2 1
#define GRIDBIN_WHOLE_CELLS_AVX2 __attribute__((target("avx2")))
#include <immintrin.h>
#endif

namespace grid {
namespace {

using number_text_detail::small_whole_limit;
using number_text_detail::write_small_whole;
using number_text_detail::write_small_whole_entry;

// Writes values[0..3] from the table when all four are whole numbers from -9999 to 9999 other
// than -0; false, with nothing written, otherwise.
bool four_small_wholes_portable(char*& out, const double* values)
{
    std::int32_t wholes[4];
    for (int i = 0; i < 4; ++i) {
        const double value = values[i];
        // False for infinities and NaN.
        if (!(std::fabs(value) <= small_whole_limit))
            return false;
        wholes[i] = static_cast<std::int32_t>(value);
        if (std::bit_cast<std::uint64_t>(static_cast<double>(wholes[i])) != std::bit_cast<std::uint64_t>(value))
            return false;
    }
    for (const std::int32_t whole : wholes)
        out = write_small_whole(out, whole);
    return true;
}

bool four_entries_portable(const double* values, std::uint32_t (&index)[4])
{
    for (int i = 0; i < 4; ++i) {
        const double value = values[i];
        if (!(std::fabs(value) <= small_whole_limit))
            return false;
        const auto whole = static_cast<std::int32_t>(value);
        if (std::bit_cast<std::uint64_t>(static_cast<double>(whole)) != std::bit_cast<std::uint64_t>(value))
            return false;
        index[i] = static_cast<std::uint32_t>(whole + small_whole_limit);
    }
    return true;
}

// Four cells that are not all in the table, each the general way.
char* write_four_in_full(char* out, const double* values)
{
    for (int i = 0; i < 4; ++i)
        out = format_number_and_tab(out, values[i]);
    return out;
}

// The loop of write_whole_cells over the check of four that writes them from the table.
template <bool (*four_small_wholes)(char*&, const double*)>
char* write_groups(char* out, const double*& cells, const double* end, const char* stop)
{
    const double* cell = cells;
    while (end - cell >= 4 && out < stop) {
        if (!four_small_wholes(out, cell))
            out = write_four_in_full(out, cell);
        cell += 4;
    }
    cells = cell;
    return out;
}

#ifdef GRIDBIN_WHOLE_CELLS_SSE2

// The four indexes into the table, two in each 64 bits, the first in the low half.
inline void write_four_entries(char*& out, std::uint64_t first_two, std::uint64_t last_two)
{
    out = write_small_whole_entry(out, static_cast<std::uint32_t>(first_two));
    out = write_small_whole_entry(out, static_cast<std::uint32_t>(first_two >> 32));
    out = write_small_whole_entry(out, static_cast<std::uint32_t>(last_two));
    out = write_small_whole_entry(out, static_cast<std::uint32_t>(last_two >> 32));
}

// All-ones in each 32-bit lane whose index, taken unsigned, is within the table (at most twice
// the limit). SSE2 compares only signed, so the top bit is flipped on both sides.
inline __m128i in_table(__m128i index)
{
    const __m128i top_bit = _mm_set1_epi32(INT32_MIN);
    return _mm_cmpgt_epi32(_mm_set1_epi32(INT32_MIN + 2 * small_whole_limit + 1), _mm_xor_si128(index, top_bit));
}

// The four indexes of two 64-bit halves, the first in the low half of the first.
inline void unpack_indexes(std::uint64_t first_two, std::uint64_t last_two, std::uint32_t (&index)[4])
{
    index[0] = static_cast<std::uint32_t>(first_two);
    index[1] = static_cast<std::uint32_t>(first_two >> 32);
    index[2] = static_cast<std::uint32_t>(last_two);
    index[3] = static_cast<std::uint32_t>(last_two >> 32);
}

// Truncating to 32 bits (INT32_MIN for values beyond them, infinities and NaN) and back gives
// the same bits only for whole numbers other than -0. The four indexes, two in each 64 bits.
inline bool four_indexes_sse2(const double* values, std::uint64_t& first_two, std::uint64_t& last_two)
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

inline bool four_small_wholes_sse2(char*& out, const double* values)
{
    std::uint64_t first_two = 0;
    std::uint64_t last_two = 0;
    if (!four_indexes_sse2(values, first_two, last_two))
        return false;
    write_four_entries(out, first_two, last_two);
    return true;
}

// The same with the four in one register.
GRIDBIN_WHOLE_CELLS_AVX2 inline bool four_indexes_avx2(const double* values, std::uint64_t& first_two,
                                                       std::uint64_t& last_two)
{
    const __m256d cells = _mm256_loadu_pd(values);
    const __m128i whole = _mm256_cvttpd_epi32(cells);
    const __m256i same = _mm256_cmpeq_epi64(_mm256_castpd_si256(_mm256_cvtepi32_pd(whole)), _mm256_castpd_si256(cells));
    const __m128i index = _mm_add_epi32(whole, _mm_set1_epi32(small_whole_limit));
    const __m256i good = _mm256_and_si256(same, _mm256_cvtepi32_epi64(in_table(index)));
    if (!_mm256_testc_si256(good, _mm256_set1_epi64x(-1)))
        return false;
    first_two = static_cast<std::uint64_t>(_mm_cvtsi128_si64(index));
    last_two = static_cast<std::uint64_t>(_mm_extract_epi64(index, 1));
    return true;
}

GRIDBIN_WHOLE_CELLS_AVX2 inline bool four_small_wholes_avx2(char*& out, const double* values)
{
    std::uint64_t first_two = 0;
    std::uint64_t last_two = 0;
    if (!four_indexes_avx2(values, first_two, last_two))
        return false;
    write_four_entries(out, first_two, last_two);
    return true;
}

GRIDBIN_WHOLE_CELLS_AVX2 bool four_entries_avx2(const double* values, std::uint32_t (&index)[4])
{
    std::uint64_t first_two = 0;
    std::uint64_t last_two = 0;
    if (!four_indexes_avx2(values, first_two, last_two))
        return false;
    unpack_indexes(first_two, last_two, index);
    return true;
}

// write_groups for the AVX2 check, written out: a function compiled for AVX2 takes the
// check inline only where the loop around it is compiled for AVX2 as well.
GRIDBIN_WHOLE_CELLS_AVX2 char* write_groups_avx2(char* out, const double*& cells, const double* end,
                                                 const char* stop)
{
    const double* cell = cells;
    while (end - cell >= 4 && out < stop) {
        if (!four_small_wholes_avx2(out, cell))
            out = write_four_in_full(out, cell);
        cell += 4;
    }
    cells = cell;
    return out;
}

#endif

}  // namespace

bool whole_cells_form_available(WholeCellsForm form)
{
    switch (form) {
    case WholeCellsForm::portable: return true;
#ifdef GRIDBIN_WHOLE_CELLS_SSE2
    case WholeCellsForm::sse2: return true;
    case WholeCellsForm::avx2: return cpu_has_avx2();
#else
    case WholeCellsForm::sse2:
    case WholeCellsForm::avx2: break;
#endif
    }
    return false;
}

char* write_whole_cells_in(WholeCellsForm form, char* out, const double*& cells, const double* end,
                           const char* stop)
{
#ifdef GRIDBIN_WHOLE_CELLS_SSE2
    if (form == WholeCellsForm::avx2)
        return write_groups_avx2(out, cells, end, stop);
    if (form == WholeCellsForm::sse2)
        return write_groups<four_small_wholes_sse2>(out, cells, end, stop);
#else
    (void)form;
#endif
    return write_groups<four_small_wholes_portable>(out, cells, end, stop);
}

namespace {

// Chosen once, at the first call: the processor does not change under the run.
WholeCellsForm best_whole_cells_form()
{
    static const WholeCellsForm best = whole_cells_form_available(WholeCellsForm::avx2)   ? WholeCellsForm::avx2
                                       : whole_cells_form_available(WholeCellsForm::sse2) ? WholeCellsForm::sse2
                                                                                          : WholeCellsForm::portable;
    return best;
}

}  // namespace

char* write_whole_cells(char* out, const double*& cells, const double* end, const char* stop)
{
    return write_whole_cells_in(best_whole_cells_form(), out, cells, end, stop);
}

bool four_small_whole_entries(const double* values, std::uint32_t (&index)[4])
{
    const WholeCellsForm form = best_whole_cells_form();
#ifdef GRIDBIN_WHOLE_CELLS_SSE2
    if (form == WholeCellsForm::avx2)
        return four_entries_avx2(values, index);
    if (form == WholeCellsForm::sse2) {
        std::uint64_t first_two = 0;
        std::uint64_t last_two = 0;
        if (!four_indexes_sse2(values, first_two, last_two))
            return false;
        unpack_indexes(first_two, last_two, index);
        return true;
    }
#else
    (void)form;
#endif
    return four_entries_portable(values, index);
}

}  // namespace grid
