// The AVX2 lane of the decimal-cell reader (grid/lanes/plain_cells_lanes.h): cells of up to 19
// digits with an exponent or none, such as "7.131594e+01", "1519.6597723093316" or
// "7.131593950029957796e+01". What each of 64 characters is comes from two 32-character halves
// and their byte masks, and the form of every cell of the 64 is checked at once on those bits
// (grid/lanes/decimal_forms.h). Each cell's mantissa is then loaded twice, from the 24
// characters that end with it and from the one before them, so that a blend by the place of
// its point (from a sliding mask) takes the point out; the exponent's last eight characters
// join them, masks keep the digits alone, and one multiply-add chain gives three eight-digit
// parts of the mantissa and the exponent's value. The signs of a window's cells and of their
// exponents come from its masks at once; at the end of the batch the parts of four cells at a
// time are joined into their digits and power of ten, the arrays the AVX-512 lane hands back.

#include <cstdint>

#include "grid/lanes/decimal_forms.h"
#include "grid/lanes/plain_cells_lanes.h"

#ifdef GRIDBIN_X86_LANES

namespace grid {
namespace {

using decimal_detail::DecimalForms;
using decimal_detail::decimal_forms_of;
using decimal_detail::cells_before_another_form;
using decimal_detail::step_to_cells;
using decimal_detail::take_window_cells;
using decimal_detail::WindowStep;

// The constants, made once for all the windows of a call.
struct DecimalLanes {
    __m256i space, tab, tab_to_return, zero, nine, point, minus, plus, lower, letter_e;
};

GRIDBIN_TARGET_AVX2 inline DecimalLanes make_decimal_lanes()
{
    DecimalLanes k{_mm256_set1_epi8(' '), _mm256_set1_epi8('\t'), _mm256_set1_epi8('\r' - '\t'),
                   _mm256_set1_epi8('0'), _mm256_set1_epi8(9),    _mm256_set1_epi8('.'),
                   _mm256_set1_epi8('-'), _mm256_set1_epi8('+'),  _mm256_set1_epi8(0x20),
                   _mm256_set1_epi8('e')};
    // Held in registers for the whole call: the compiler would otherwise make them again for
    // every 64 characters.
    __asm__("" : "+x"(k.space), "+x"(k.tab), "+x"(k.tab_to_return), "+x"(k.zero), "+x"(k.nine));
    __asm__("" : "+x"(k.point), "+x"(k.minus), "+x"(k.plus), "+x"(k.lower), "+x"(k.letter_e));
    return k;
}

// The bytes of `text` no greater than those of `most`, unsigned, as bits.
GRIDBIN_TARGET_AVX2 inline std::uint32_t at_most(__m256i text, __m256i most)
{
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(text, most), text)));
}

GRIDBIN_TARGET_AVX2 inline std::uint32_t equal(__m256i text, __m256i c)
{
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(text, c)));
}

GRIDBIN_TARGET_AVX2 inline std::uint64_t both(std::uint32_t low, std::uint32_t high)
{
    return low | (std::uint64_t{high} << 32);
}

GRIDBIN_TARGET_AVX2 inline DecimalForms decimal_forms(const DecimalLanes& k, __m256i low, __m256i high)
{
    const std::uint64_t blank =
        both(equal(low, k.space) | at_most(_mm256_sub_epi8(low, k.tab), k.tab_to_return),
             equal(high, k.space) | at_most(_mm256_sub_epi8(high, k.tab), k.tab_to_return));
    const std::uint64_t digit =
        both(at_most(_mm256_sub_epi8(low, k.zero), k.nine), at_most(_mm256_sub_epi8(high, k.zero), k.nine));
    const std::uint64_t point = both(equal(low, k.point), equal(high, k.point));
    const std::uint64_t minus = both(equal(low, k.minus), equal(high, k.minus));
    const std::uint64_t sign = minus | both(equal(low, k.plus), equal(high, k.plus));
    const std::uint64_t mark =
        both(equal(_mm256_or_si256(low, k.lower), k.letter_e), equal(_mm256_or_si256(high, k.lower), k.letter_e));
    return decimal_forms_of(blank, digit, point, minus, sign, mark);
}

// 33 zeros, then 32 bytes of all ones: 32 of them from `count + 1` on are ones from byte
// 32 - count (count -1 to 32; -1 and 0 give none).
alignas(64) constexpr unsigned char ones_after[65] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// Bytes `32 - count` to 31 all ones, the others zeros (count -1 to 32).
GRIDBIN_TARGET_AVX2 inline __m256i last_bytes(int count)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ones_after + 1 + count));
}

// The cells of a batch between their parts and their values: per cell the values of its three
// eight-digit groups and of its exponent's digits, the digits after its point and the sign of
// its exponent (each window writes eight of these, whatever its count).
struct TakenCells {
    alignas(32) std::uint64_t parts[DecimalCells::room][4];
    std::uint8_t decimals[DecimalCells::room];
    std::uint8_t negative_exponent[DecimalCells::room];
};

// For each cell of `after` (the blank after each cell, in order), whether a character of `marks`
// lies in it, one byte a cell (1 or 0), for up to eight cells. A carry from each such character
// runs through the rest of its cell and lands on the blank after it; the cells hold at most one
// each.
GRIDBIN_TARGET_AVX2 inline std::uint64_t cells_holding(std::uint64_t marks, std::uint64_t inside, std::uint64_t after)
{
    return _pdep_u64(_pext_u64((inside + marks) & ~inside, after), 0x0101010101010101);
}

// Each cell's digits and power of ten from its parts, four cells at once (the four records of
// parts turned into a vector of each part), for cells 0 to count - 1 and up to three past them.
// Returns the count of cells up to the first of more than 19 digits (a first group of four
// digits or more), whose digits would not fit.
GRIDBIN_TARGET_AVX2 inline int join_parts(TakenCells& taken, int count, DecimalCells& cells)
{
    for (int i = count; i < (count + 3) / 4 * 4; ++i) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(taken.parts[i]), _mm256_setzero_si256());
        taken.decimals[i] = 0;
        taken.negative_exponent[i] = 0;
    }
    const __m256i ten_to_8 = _mm256_set1_epi64x(100000000);
    // 10^16 in two 32-bit halves: the first part (at most three digits) times each.
    const __m256i ten_to_16_low = _mm256_set1_epi64x(10000000000000000 & 0xffffffff);
    const __m256i ten_to_16_high = _mm256_set1_epi64x(10000000000000000 >> 32);
    const __m256i most_first = _mm256_set1_epi64x(999);
    for (int i = 0; i < count; i += 4) {
        const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(taken.parts[i]));
        const __m256i b = _mm256_load_si256(reinterpret_cast<const __m256i*>(taken.parts[i + 1]));
        const __m256i c = _mm256_load_si256(reinterpret_cast<const __m256i*>(taken.parts[i + 2]));
        const __m256i d = _mm256_load_si256(reinterpret_cast<const __m256i*>(taken.parts[i + 3]));
        const __m256i ab_even = _mm256_unpacklo_epi64(a, b);
        const __m256i ab_odd = _mm256_unpackhi_epi64(a, b);
        const __m256i cd_even = _mm256_unpacklo_epi64(c, d);
        const __m256i cd_odd = _mm256_unpackhi_epi64(c, d);
        const __m256i first = _mm256_permute2x128_si256(ab_even, cd_even, 0x20);
        const __m256i last = _mm256_permute2x128_si256(ab_even, cd_even, 0x31);
        const __m256i middle = _mm256_permute2x128_si256(ab_odd, cd_odd, 0x20);
        const __m256i exponent = _mm256_permute2x128_si256(ab_odd, cd_odd, 0x31);
        const int too_long = _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(first, most_first)));
        if (too_long != 0) {
            const int cut = i + __builtin_ctz(static_cast<unsigned>(too_long));
            if (cut < count)
                count = cut;
        }
        const __m256i digits = _mm256_add_epi64(
            _mm256_add_epi64(_mm256_mul_epu32(first, ten_to_16_low),
                             _mm256_slli_epi64(_mm256_mul_epu32(first, ten_to_16_high), 32)),
            _mm256_add_epi64(_mm256_mul_epu32(middle, ten_to_8), last));
        std::int32_t four_decimals, four_signs;
        __builtin_memcpy(&four_decimals, taken.decimals + i, sizeof four_decimals);
        __builtin_memcpy(&four_signs, taken.negative_exponent + i, sizeof four_signs);
        const __m256i negative = _mm256_sub_epi64(_mm256_setzero_si256(),
                                                  _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(four_signs)));
        const __m256i scale =
            _mm256_sub_epi64(_mm256_sub_epi64(_mm256_xor_si256(exponent, negative), negative),
                             _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(four_decimals)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cells.digits + i), digits);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cells.scale + i), scale);
    }
    return count;
}

}  // namespace

GRIDBIN_TARGET_AVX2
int read_decimal_cells_avx2(const char* p, const char* limit, DecimalCells& cells, int most)
{
    const DecimalLanes k = make_decimal_lanes();
    const __m256i tens = _mm256_set1_epi16(0x010a);
    const __m256i hundreds = _mm256_set1_epi32(0x00010064);
    const __m256i ten_thousand = _mm256_set1_epi64x(10000);
    // The mantissa's places, bytes 0 to 23.
    const __m256i mantissa_places = _mm256_setr_epi64x(-1, -1, -1, 0);
    // The window after 32 zeros (and 8 more), for the windows where the characters a mantissa
    // is read from may reach before the 15 readable before `p` or to `limit`.
    alignas(32) char near_start[104] = {};
    TakenCells taken;
    const char* q = p;
    int read = 0;
    while (read < most && limit - q >= 64) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32));
        const DecimalForms f = decimal_forms(k, low, high);
        const WindowStep step = step_to_cells(f, q);
        if (step == WindowStep::stop)
            break;
        if (step == WindowStep::moved)
            continue;
        // Where the next window starts depends on the blanks alone, so that loading it need not
        // wait for the cells of this one.
        const char* next = q + 64 - __builtin_clzll(f.ends);
        std::uint64_t ends = f.ends & cells_before_another_form(f);
        // The cells before the first exponent of four digits or more.
        const std::uint64_t long_exponent = f.exponent & (f.exponent >> 1) & (f.exponent >> 2) & (f.exponent >> 3);
        if (long_exponent != 0)
            ends &= _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(__builtin_ctzll(long_exponent)));
        bool stop = ends != f.ends;
        take_window_cells(ends, q, most - read, next, stop);
        // The signs of the cells and of their exponents, eight bytes at once.
        const std::uint64_t inside = ~f.blank;
        const std::uint64_t after = ends << 1;
        const std::uint64_t negative = _pdep_u64(_pext_u64(f.minus & f.starts, f.starts), 0x0101010101010101);
        const std::uint64_t negative_exponent = cells_holding(f.negative_exponent, inside, after);
        __builtin_memcpy(cells.negative + read, &negative, sizeof negative);
        __builtin_memcpy(taken.negative_exponent + read, &negative_exponent, sizeof negative_exponent);
        std::uint64_t starts = f.starts;
        // A mantissa ends at its exponent's mark or after the cell.
        const std::uint64_t after_mantissa = f.mark | (f.ends << 1);
        const std::uint64_t fraction = f.fraction;
        // A mantissa is read from the 25 characters before its end to the 7 after it: from `q`
        // where those are all at or after the 15 readable before `p` and before `limit`, else
        // from the copy of the window.
        const char* source = q;
        if (q - p < 10 || limit - q < 64 + 7) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(near_start + 32), low);
            _mm256_store_si256(reinterpret_cast<__m256i*>(near_start + 64), high);
            source = near_start + 32;
        }
        while (ends != 0) {
            const auto start = static_cast<unsigned>(__builtin_ctzll(starts));
            const auto end = static_cast<int>(__builtin_ctzll(ends));
            // The mantissa's characters, its sign and point among them: at most 24 (the digits
            // beyond 19 are found by join_parts).
            const int length = __builtin_ctzll(after_mantissa >> start);
            if (length > 24) {
                stop = true;
                break;
            }
            starts &= starts - 1;
            ends &= ends - 1;
            const int decimals = __builtin_popcountll(_bzhi_u64(fraction >> start, static_cast<unsigned>(length)));
            const int mantissa_end = static_cast<int>(start) + length;
            // Bytes 0 to 23: the mantissa's characters that end at byte 23, those before its
            // point moved up by one over it; bytes 24 to 31: the cell's last eight characters.
            const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + mantissa_end - 24));
            const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + mantissa_end - 25));
            const __m256i joined = _mm256_blendv_epi8(before, at, last_bytes(decimals != 0 ? 8 + decimals : 32));
            std::int64_t last_eight;
            __builtin_memcpy(&last_eight, q + end - 7, sizeof last_eight);
            const __m256i text = _mm256_blend_epi32(joined, _mm256_set1_epi64x(last_eight), 0xc0);
            // Blanks, signs and the point are below '0' and become zeros; masks keep the
            // mantissa from the character before its first on (a blank, or a zero of the copy)
            // and the exponent's characters after the mark (none without one).
            const __m256i digits = _mm256_and_si256(
                _mm256_subs_epu8(text, k.zero),
                _mm256_or_si256(_mm256_and_si256(last_bytes(8 + length), mantissa_places),
                                last_bytes(end - mantissa_end)));
            const __m256i fours = _mm256_madd_epi16(_mm256_maddubs_epi16(digits, tens), hundreds);
            const __m256i eights =
                _mm256_add_epi64(_mm256_mul_epu32(fours, ten_thousand), _mm256_srli_epi64(fours, 32));
            _mm256_store_si256(reinterpret_cast<__m256i*>(taken.parts[read]), eights);
            taken.decimals[read] = static_cast<std::uint8_t>(decimals);
            cells.end[read] = q + end + 1;
            ++read;
        }
        if (stop)
            break;
        q = next;
    }
    return join_parts(taken, read, cells);
}

}  // namespace grid

#endif
