// The AVX-512 lane of the plain-cell reader (grid/lanes/plain_cells_lanes.h): the masks of 64 characters in
// one step, and the cells of up to eight characters, which are nearly all the cells of a grid,
// eight at a time with no turn per cell: their ends, starts and points are gathered by
// compressing the positions of the masks' bits, every digit is fetched into an eight-byte place
// of its cell by one byte permute, and the eight values are combined and divided at once. A
// window without a point (whole numbers, up to 32 cells) is read in groups of eight from one
// set of masks, without the division. Longer plain cells go one pair at a time as in the AVX2
// lane, and a call that starts at one goes to the AVX2 lane itself. A window of short cells
// takes the lighter plain-cell check, which leaves out what their length already tells.

#include <cstdint>

#include "grid/lanes/plain_cells_lanes.h"

#ifdef GRIDBIN_X86_LANES
#include "grid/lanes/avx2/plain_cells_window.h"

#include "grid/lanes/avx512/intrinsics_warnings.h"

namespace grid {
namespace {

using namespace plain_detail;

// The 512-bit constants, made once for all the windows of a call.
struct WideLanes {
    __m512i space, tab, four, zero, nine, point, minus;
    __m512i positions;  // byte i: i
    __m512i cell_of;    // byte i: i / 8, the cell whose place it is
    __m512i place;      // byte i: 7 - i % 8, the place of its digit from the right
    __m512i one, tens, hundreds, ten_thousand, eight;
    __m512d powers, negative_powers;  // 10^0 to 10^7, and their negatives
    __m512d sign;                     // -0.0, the sign bit
};

GRIDBIN_TARGET_AVX512 inline WideLanes make_wide_lanes()
{
    alignas(64) char positions[64];
    alignas(64) char cell_of[64];
    alignas(64) char place[64];
    for (int i = 0; i < 64; ++i) {
        positions[i] = static_cast<char>(i);
        cell_of[i] = static_cast<char>(i / 8);
        place[i] = static_cast<char>(7 - i % 8);
    }
    WideLanes k{_mm512_set1_epi8(' '),
                _mm512_set1_epi8('\t'),
                _mm512_set1_epi8('\r' - '\t'),
                _mm512_set1_epi8('0'),
                _mm512_set1_epi8(9),
                _mm512_set1_epi8('.'),
                _mm512_set1_epi8('-'),
                _mm512_load_si512(positions),
                _mm512_load_si512(cell_of),
                _mm512_load_si512(place),
                _mm512_set1_epi8(1),
                _mm512_set1_epi16(0x010a),
                _mm512_set1_epi32(0x00010064),
                _mm512_set1_epi64(10000),
                _mm512_set1_epi64(8),
                _mm512_setr_pd(1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7),
                _mm512_setr_pd(-1e0, -1e1, -1e2, -1e3, -1e4, -1e5, -1e6, -1e7),
                _mm512_set1_pd(-0.0)};
    // Held in registers for the whole call (AVX-512 has 32 of them): the compiler would
    // otherwise make them again for every 64 characters.
    __asm__("" : "+v"(k.space), "+v"(k.tab), "+v"(k.four), "+v"(k.zero), "+v"(k.nine), "+v"(k.point), "+v"(k.minus));
    __asm__("" : "+v"(k.positions), "+v"(k.cell_of), "+v"(k.place), "+v"(k.one), "+v"(k.tens), "+v"(k.hundreds));
    __asm__("" : "+v"(k.ten_thousand), "+v"(k.eight), "+v"(k.powers), "+v"(k.negative_powers),
            "+v"(k.sign));
    return k;
}

GRIDBIN_TARGET_AVX512 inline CharacterMasks wide_masks(const WideLanes& k, __m512i text)
{
    const __mmask64 blank = _mm512_cmpeq_epi8_mask(text, k.space) |
                            _mm512_cmple_epu8_mask(_mm512_sub_epi8(text, k.tab), k.four);
    return {blank, _mm512_cmple_epu8_mask(_mm512_sub_epi8(text, k.zero), k.nine),
            _mm512_cmpeq_epi8_mask(text, k.point), _mm512_cmpeq_epi8_mask(text, k.minus)};
}

// The cells of `text` that end at `cell_ends` (one to eight cells, plain and of at most eight
// characters, the first of the window) and start at the first as many of `starts`, into out[0]
// onwards.
GRIDBIN_TARGET_AVX512 inline void short_cell_values(const WideLanes& k, __m512i text, const CharacterMasks& m,
                                                  std::uint64_t starts, std::uint64_t cell_ends, int last_end,
                                                  double* out)
{
    const std::uint64_t first = _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(__builtin_popcountll(cell_ends)));
    const std::uint64_t cell_starts = _pdep_u64(first, starts);
    const std::uint64_t points = m.point & _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(last_end + 1));
    // A carry from each point runs through the digits after it and lands on the blank after its
    // cell: the cells with a point, one bit each.
    const std::uint64_t landings = ((m.point << 1) + m.digit) & m.blank;
    const std::uint64_t with_point = _pext_u64(landings >> 1, cell_ends);
    // Byte j: where cell j ends, starts and has its point, and its digits after the point.
    const __m512i end_at = _mm512_maskz_compress_epi8(cell_ends, k.positions);
    const __m512i start_at = _mm512_maskz_compress_epi8(cell_starts, k.positions);
    const __m512i point_at = _mm512_maskz_expand_epi8(with_point, _mm512_maskz_compress_epi8(points, k.positions));
    const __m512i decimals = _mm512_maskz_sub_epi8(with_point, end_at, point_at);
    // The place, counted from the right, from which a digit stands before the point: there it
    // comes from one character further left. Beyond every place for a cell without a point.
    const __m512i point_place = _mm512_mask_mov_epi8(_mm512_set1_epi8(127), with_point, decimals);
    // Every byte of the eight-byte places of cell j: the character its digit comes from, or
    // zero where that is before the cell (the sign reads as a zero too).
    const __m512i cell_end = _mm512_permutexvar_epi8(k.cell_of, end_at);
    const __m512i cell_start = _mm512_permutexvar_epi8(k.cell_of, start_at);
    __m512i from = _mm512_sub_epi8(cell_end, k.place);
    from = _mm512_mask_sub_epi8(from, _mm512_cmpge_epi8_mask(k.place, _mm512_permutexvar_epi8(k.cell_of, point_place)),
                                from, k.one);
    const __m512i digits =
        _mm512_subs_epu8(_mm512_maskz_permutexvar_epi8(_mm512_cmpge_epi8_mask(from, cell_start), from, text), k.zero);
    // Pairs, then fours: the first four digits in the low half of each place, the last four in
    // the high half; the whole number (below 10^8) and its value, exact.
    const __m512i fours = _mm512_madd_epi16(_mm512_maddubs_epi16(digits, k.tens), k.hundreds);
    const __m512i wholes = _mm512_add_epi64(_mm512_mul_epu32(fours, k.ten_thousand), _mm512_srli_epi64(fours, 32));
    // Divided by the power of ten of the decimals, negative for a cell with a sign: the negative
    // of the correctly rounded quotient.
    __m512i power = _mm512_cvtepu8_epi64(_mm512_castsi512_si128(decimals));
    power = _mm512_mask_add_epi64(power, static_cast<__mmask8>(_pext_u64(m.minus, cell_starts)), power, k.eight);
    const __m512d divisors = _mm512_permutex2var_pd(k.powers, power, k.negative_powers);
    _mm512_mask_storeu_pd(out, static_cast<__mmask8>(first), _mm512_div_pd(_mm512_cvtepu64_pd(wholes), divisors));
}

// The whole numbers of `text` (one to eight cells, plain, without a point and of at most eight
// characters) that start at `cell_starts` and end at `cell_ends`, into out[0] onwards: as in
// short_cell_values, with each value its whole number, the sign put on by itself (a "-0" is
// -0, as its division by -1 gives).
GRIDBIN_TARGET_AVX512 inline void short_whole_values(const WideLanes& k, __m512i text, std::uint64_t minus,
                                                   std::uint64_t cell_starts, std::uint64_t cell_ends, double* out)
{
    const std::uint64_t first = _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(__builtin_popcountll(cell_ends)));
    const __m512i cell_end = _mm512_permutexvar_epi8(k.cell_of, _mm512_maskz_compress_epi8(cell_ends, k.positions));
    const __m512i cell_start =
        _mm512_permutexvar_epi8(k.cell_of, _mm512_maskz_compress_epi8(cell_starts, k.positions));
    const __m512i from = _mm512_sub_epi8(cell_end, k.place);
    const __m512i digits =
        _mm512_subs_epu8(_mm512_maskz_permutexvar_epi8(_mm512_cmpge_epi8_mask(from, cell_start), from, text), k.zero);
    const __m512i fours = _mm512_madd_epi16(_mm512_maddubs_epi16(digits, k.tens), k.hundreds);
    const __m512i wholes = _mm512_add_epi64(_mm512_mul_epu32(fours, k.ten_thousand), _mm512_srli_epi64(fours, 32));
    const __m512d values = _mm512_cvtepu64_pd(wholes);
    const auto negative = static_cast<__mmask8>(_pext_u64(minus, cell_starts));
    _mm512_mask_storeu_pd(out, static_cast<__mmask8>(first), _mm512_mask_xor_pd(values, negative, values, k.sign));
}

// A window without a point: its first `count` cells (1 to 32, all short and plain) in groups of
// eight.
GRIDBIN_TARGET_AVX512 inline void short_whole_cells(const WideLanes& k, __m512i text, const CharacterMasks& m,
                                                    const WindowCells& cells, int count, double* out)
{
    const std::uint64_t taken = _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(count));
    for (int group = 0; group < count; group += 8) {
        const std::uint64_t these = taken & (std::uint64_t{0xff} << group);
        short_whole_values(k, text, m.minus, _pdep_u64(these, cells.starts), _pdep_u64(these, cells.ends),
                           out + group);
    }
}

}  // namespace

GRIDBIN_TARGET_AVX512
std::int32_t read_plain_cells_avx512(const char*& p, const char* limit, double* row, std::int32_t column,
                                   std::int32_t count)
{
    // Cells that start with one of 9 characters or more (grids of six decimals) go to the AVX2
    // lane, which reads windows of such cells a little faster: both go the same pair way, but
    // this loop first tries the eight-at-once way on each window. (The constants made apart
    // for this test measure faster than one set for both.)
    if (limit - p >= 64) {
        const CharacterMasks first = wide_masks(make_wide_lanes(), _mm512_loadu_si512(p));
        const std::uint64_t ends = ~first.blank & (first.blank >> 1);
        if ((runs_of(first.blank, 9) & _blsmsk_u64(ends)) != 0)
            return read_plain_cells_avx2(p, limit, row, column, count);
    }
    const char* q = p;
    const Lanes narrow = make_lanes();
    const WideLanes k = make_wide_lanes();
    double* out = row + column;
    double* const out_end = row + count;
    while (out != out_end && limit - q >= 64) {
        const __m512i text = _mm512_loadu_si512(q);
        const CharacterMasks masks = wide_masks(k, text);
        const WindowCells cells = window_cells(masks);
        if (cells.ends == 0) {
            if (cells.skip == 0)
                break;
            q += cells.skip;
            continue;
        }
        // Whole numbers: every cell of the window, taken to be short and plain (and as many as
        // the row has room for), so that where the next window starts waits only for the
        // blanks; a few after the last group of eight are left to the next window, as a group
        // of them would cost nearly as much (without a branch, which a window of eight or nine
        // cells would take at random).
        if (masks.point == 0) {
            int count = __builtin_popcountll(cells.ends);
            if (count > out_end - out)
                count = static_cast<int>(out_end - out);
            const int rest = count & 7;
            count -= rest & -static_cast<int>((rest < 4) & (count > 8));
            const int count_end =
                63 - __builtin_clzll(_pdep_u64(_bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(count)), cells.ends));
            const std::uint64_t not_short =
                not_plain_short<false>(masks, cells.starts, cells.ends) | runs_of(masks.blank, 9);
            if ((not_short & _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(count_end + 1))) == 0) {
                short_whole_cells(k, text, masks, cells, count, out);
                out += count;
                q += count_end + 1;
                continue;
            }
        }
        // The first eight cells (or all there are), taken to be short and plain, so that where
        // the next window starts waits only for the blanks; when they are not, the window goes
        // the way of the AVX2 lane.
        const std::uint64_t eight_ends = _pdep_u64(0xff, cells.ends);
        const int last_end = 63 - __builtin_clzll(eight_ends);
        const std::ptrdiff_t eight = __builtin_popcountll(eight_ends);
        // Nine characters or more make a cell too long for its eight-byte place; among shorter
        // ones, the lighter check tells which are plain.
        if (((not_plain_short<true>(masks, cells.starts, cells.ends) | runs_of(masks.blank, 9)) &
             _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(last_end + 1))) == 0 &&
            eight <= out_end - out) {
            short_cell_values(k, text, masks, cells.starts, eight_ends, last_end, out);
            out += eight;
            q += last_end + 1;
            continue;
        }
        const WindowRead read = read_window_cells(narrow, q, masks, cells.starts, cells.ends,
                                                  not_plain(masks, cells.starts, cells.ends), out, out_end);
        q = read.next;
        out = read.out;
        if (read.stop)
            break;
    }
    p = q;
    return static_cast<std::int32_t>(out - row);
}

}  // namespace grid

#endif
