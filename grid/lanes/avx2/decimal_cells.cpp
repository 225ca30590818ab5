// The AVX2 lane of the decimal-cell reader (grid/lanes/plain_cells_lanes.h): cells of up to 19
// digits with an exponent or none, such as "7.131594e+01", "1519.6597723093316" or
// "7.131593950029957796e+01". What each of 64 characters is comes from two 32-character halves
// and their byte masks, and the form of every cell of the 64 is checked at once on those bits
// (grid/lanes/decimal_forms.h). Each cell's mantissa is then loaded twice, from the 24
// characters that end with it and from the one before them, so that a blend by the place of
// its point (from a sliding mask) takes the point out; the exponent's last eight characters
// join them, masks keep the digits alone, and one multiply-add chain gives three eight-digit
// parts of the mantissa and the exponent's value.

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

// 32 zeros, then 32 bytes of all ones: 32 of them from `count` on are ones from byte 32 - count.
alignas(64) constexpr unsigned char ones_after[64] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// Bytes `32 - count` to 31 all ones, the others zeros (count 0 to 32).
GRIDBIN_TARGET_AVX2 inline __m256i last_bytes(int count)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ones_after + count));
}

}  // namespace

GRIDBIN_TARGET_AVX2
int read_decimal_cells_avx2(const char* p, const char* limit, DecimalCell* cells, int most)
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
        std::uint64_t starts = f.starts;
        std::uint64_t ends = f.ends;
        // Where the next window starts depends on the blanks alone, so that loading it need not
        // wait for the cells of this one.
        const char* const next = q + 64 - __builtin_clzll(ends);
        const std::uint64_t good = cells_before_another_form(f);
        bool stop = (ends & ~good) != 0;
        ends &= good;
        // A mantissa ends at its exponent's mark or after the cell.
        const std::uint64_t after_mantissa = f.mark | (f.ends << 1);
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
            if (read == most) {
                stop = true;
                break;
            }
            const auto start = static_cast<unsigned>(__builtin_ctzll(starts));
            const auto end = static_cast<unsigned>(__builtin_ctzll(ends));
            const std::uint64_t cell = (std::uint64_t{2} << end) - (std::uint64_t{1} << start);
            const int exponent_count = __builtin_popcountll(f.exponent & cell);
            const int digit_count = __builtin_popcountll(f.digit & cell) - exponent_count;
            if (digit_count > 19 || exponent_count > 3) {
                stop = true;
                break;
            }
            starts &= starts - 1;
            ends &= ends - 1;
            const int decimals = __builtin_popcountll(f.fraction & cell);
            const auto mantissa_end = __builtin_ctzll(after_mantissa >> start) + static_cast<int>(start);
            // Bytes 0 to 23: the mantissa's characters that end at byte 23, those before its
            // point moved up by one over it; bytes 24 to 31: the cell's last eight characters.
            const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + mantissa_end - 24));
            const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + mantissa_end - 25));
            const __m256i joined = _mm256_blendv_epi8(before, at, last_bytes(decimals != 0 ? 8 + decimals : 32));
            std::int64_t last_eight;
            __builtin_memcpy(&last_eight, q + end - 7, sizeof last_eight);
            const __m256i text = _mm256_blend_epi32(joined, _mm256_set1_epi64x(last_eight), 0xc0);
            // The mantissa's digits end at byte 23, the exponent's at byte 31, zeros before each.
            const __m256i digits = _mm256_and_si256(
                _mm256_subs_epu8(text, k.zero),
                _mm256_or_si256(_mm256_and_si256(last_bytes(8 + digit_count), mantissa_places), last_bytes(exponent_count)));
            const __m256i fours = _mm256_madd_epi16(_mm256_maddubs_epi16(digits, tens), hundreds);
            const __m256i eights = _mm256_add_epi64(_mm256_mul_epu32(fours, ten_thousand), _mm256_srli_epi64(fours, 32));
            DecimalCell& out = cells[read++];
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.parts), eights);
            out.decimals = decimals;
            // A cell's "-" is at its start or its exponent's sign.
            const std::uint64_t signs = (f.minus & cell) >> start;
            out.negative = (signs & 1) != 0;
            out.negative_exponent = signs > 1;
            out.end = q + end + 1;
        }
        if (stop)
            break;
        q = next;
    }
    return read;
}

}  // namespace grid

#endif
