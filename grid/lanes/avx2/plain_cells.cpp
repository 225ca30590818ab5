// The AVX2 lane of the plain-cell reader (grid/lanes/plain_cells_lanes.h).

#include <cstdint>

#include "grid/lanes/plain_cells_lanes.h"

#ifdef GRIDBIN_X86_LANES
#include "grid/base/blanks.h"
#include "grid/lanes/avx2/plain_cells_window.h"

namespace grid {

namespace {

using namespace plain_detail;

// The low half fills bits 0 to 31 and the high half bits 32 to 63. Each movemask is an int, so it
// goes through uint32_t first: with its byte 31 set it would otherwise extend its sign over the
// upper 32 bits.
GRIDBIN_TARGET_AVX2 inline std::uint64_t mask_of(__m256i low_half, __m256i high_half)
{
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(low_half))) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high_half))) << 32;
}

GRIDBIN_TARGET_AVX2 inline __m256i blank_lanes(const Lanes& k, __m256i text)
{
    // The lookup goes by the low four bits alone, so the comparison must follow: 'I' (0x49) looks
    // up a tab (0x09), differs from it and is no blank.
    return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(k.blanks, text), text);
}

GRIDBIN_TARGET_AVX2 inline __m256i digit_lanes(const Lanes& k, __m256i text)
{
    // Unsigned: a character below '0' wraps above 9.
    const __m256i values = _mm256_sub_epi8(text, k.zero);
    // The minimum with 9 gives a value back just when it is at most 9: '/' becomes 255, its
    // minimum is 9, and the two differ.
    return _mm256_cmpeq_epi8(_mm256_min_epu8(values, k.nine), values);
}

GRIDBIN_TARGET_AVX2 inline CharacterMasks character_masks(const Lanes& k, const char* p)
{
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    return {mask_of(blank_lanes(k, low), blank_lanes(k, high)), mask_of(digit_lanes(k, low), digit_lanes(k, high)),
            mask_of(_mm256_cmpeq_epi8(low, k.point), _mm256_cmpeq_epi8(high, k.point)),
            mask_of(_mm256_cmpeq_epi8(low, k.minus), _mm256_cmpeq_epi8(high, k.minus))};
}

}  // namespace

// 64 characters at a time: what each character is, found for all 64 at once, tells where
// each cell starts and ends and which cells are plain, so that reading a cell is finding its
// two ends and its point, and converting it.
GRIDBIN_TARGET_AVX2
std::int32_t read_plain_cells_avx2(const char*& p, const char* limit, double* row, std::int32_t column,
                                   std::int32_t count)
{
    const char* q = p;
    const Lanes k = make_lanes();
    double* out = row + column;
    // `count` is the row's full width, not the number still to read: from column 2 of 10, eight
    // values fit.
    double* const out_end = row + count;
    while (out != out_end && limit - q >= 64) {
        const CharacterMasks masks = character_masks(k, q);
        const WindowCells cells = window_cells(masks);
        if (cells.ends == 0) {
            // A word fills the window from its first character, so loading again from here would
            // never get further.
            if (cells.skip == 0)
                break;
            // Past 64 blanks, or up to a cell cut off by the window's end: after 60 blanks, "12.5"
            // gives 60, and the next window starts with that cell whole.
            q += cells.skip;
            continue;
        }
        // Eight-character loads may reach before `q`, so a cell at the window's very start needs a
        // blank just before it to keep earlier digits out.
        const bool short_cells = runs_of(masks.blank, 9) == 0 && ((masks.blank & 1) != 0 || is_blank(q[-1]));
        const WindowRead read =
            !short_cells
                ? read_window_cells(k, q, masks, cells.starts, cells.ends, not_plain(masks, cells.starts, cells.ends),
                                    out, out_end)
            : masks.point == 0
                ? read_window_cells<Fours::wholes>(k, q, masks, cells.starts, cells.ends,
                                                   not_plain_short<false>(masks, cells.starts, cells.ends), out,
                                                   out_end)
                : read_window_cells<Fours::short_cells>(k, q, masks, cells.starts, cells.ends,
                                                        not_plain_short<true>(masks, cells.starts, cells.ends), out,
                                                        out_end);
        q = read.next;
        out = read.out;
        if (read.stop)
            break;
    }
    p = q;
    // The column reached, not the number read: five values from column 3 return 8.
    return static_cast<std::int32_t>(out - row);
}

}  // namespace grid

#endif
