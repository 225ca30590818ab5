// The AVX-512 lane of the decimal-cell reader (grid/lanes/plain_cells_lanes.h): cells of up to
// 19 digits with an exponent or none, such as "7.131594e+01", "1519.6597723093316" or
// "7.131593950029957796e+01". What each of 64 characters is comes from one step of masks, and
// the form of every cell of the 64 is checked at once on those bits; then each cell's digits,
// the mantissa's and the exponent's together, are gathered by one compress and put in place by
// one expand, and one multiply-add chain gives three eight-digit parts of the mantissa and the
// exponent's value.

#include <cstdint>

#include "grid/lanes/decimal_forms.h"
#include "grid/lanes/plain_cells_lanes.h"

#ifdef GRIDBIN_X86_LANES

// GCC 12 takes the undefined vectors that its masked AVX-512 intrinsics start from for values
// that may be used uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace grid {
namespace {

using decimal_detail::DecimalForms;
using decimal_detail::decimal_forms_of;
using decimal_detail::cells_before_another_form;
using decimal_detail::step_to_cells;
using decimal_detail::WindowStep;

// The 512-bit constants, made once for all the windows of a call.
struct DecimalLanes {
    __m512i space, tab, tab_to_return, zero, nine, point, minus, plus, lower, letter_e;
};

GRIDBIN_TARGET_AVX512 inline DecimalLanes make_decimal_lanes()
{
    DecimalLanes k{_mm512_set1_epi8(' '), _mm512_set1_epi8('\t'), _mm512_set1_epi8('\r' - '\t'),
                   _mm512_set1_epi8('0'), _mm512_set1_epi8(9),    _mm512_set1_epi8('.'),
                   _mm512_set1_epi8('-'), _mm512_set1_epi8('+'),  _mm512_set1_epi8(0x20),
                   _mm512_set1_epi8('e')};
    // Held in registers for the whole call: the compiler would otherwise make them again for
    // every 64 characters.
    __asm__("" : "+v"(k.space), "+v"(k.tab), "+v"(k.tab_to_return), "+v"(k.zero), "+v"(k.nine));
    __asm__("" : "+v"(k.point), "+v"(k.minus), "+v"(k.plus), "+v"(k.lower), "+v"(k.letter_e));
    return k;
}

GRIDBIN_TARGET_AVX512 inline DecimalForms decimal_forms(const DecimalLanes& k, __m512i text)
{
    const std::uint64_t blank = _mm512_cmpeq_epi8_mask(text, k.space) |
                                _mm512_cmple_epu8_mask(_mm512_sub_epi8(text, k.tab), k.tab_to_return);
    const std::uint64_t digit = _mm512_cmple_epu8_mask(_mm512_sub_epi8(text, k.zero), k.nine);
    const std::uint64_t point = _mm512_cmpeq_epi8_mask(text, k.point);
    const std::uint64_t minus = _mm512_cmpeq_epi8_mask(text, k.minus);
    const std::uint64_t sign = minus | _mm512_cmpeq_epi8_mask(text, k.plus);
    const std::uint64_t mark = _mm512_cmpeq_epi8_mask(_mm512_or_si512(text, k.lower), k.letter_e);
    return decimal_forms_of(blank, digit, point, minus, sign, mark);
}

}  // namespace

GRIDBIN_TARGET_AVX512
int read_decimal_cells_avx512(const char* p, const char* limit, DecimalCell* cells, int most)
{
    const DecimalLanes k = make_decimal_lanes();
    const __m256i tens = _mm256_set1_epi16(0x010a);
    const __m256i hundreds = _mm256_set1_epi32(0x00010064);
    const __m256i ten_thousand = _mm256_set1_epi64x(10000);
    const char* q = p;
    int read = 0;
    while (read < most && limit - q >= 64) {
        const __m512i text = _mm512_loadu_si512(q);
        const DecimalForms f = decimal_forms(k, text);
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
        const __m512i values = _mm512_sub_epi8(text, k.zero);
        while (ends != 0) {
            if (read == most) {
                stop = true;
                break;
            }
            const auto start = static_cast<unsigned>(__builtin_ctzll(starts));
            const auto end = static_cast<unsigned>(__builtin_ctzll(ends));
            const std::uint64_t cell = (std::uint64_t{2} << end) - (std::uint64_t{1} << start);
            const std::uint64_t digits = f.digit & cell;
            const int exponent_count = __builtin_popcountll(f.exponent & cell);
            const int digit_count = __builtin_popcountll(digits) - exponent_count;
            if (digit_count > 19 || exponent_count > 3) {
                stop = true;
                break;
            }
            starts &= starts - 1;
            ends &= ends - 1;
            // The mantissa's digits end at byte 23, the exponent's at byte 31, zeros before each.
            const auto places = static_cast<__mmask32>((std::uint64_t{1} << 24) - (std::uint64_t{1} << (24 - digit_count)) +
                                                       (std::uint64_t{1} << 32) - (std::uint64_t{1} << (32 - exponent_count)));
            const __m512i gathered = _mm512_maskz_compress_epi8(digits, values);
            const __m256i placed = _mm256_maskz_expand_epi8(places, _mm512_castsi512_si256(gathered));
            const __m256i fours = _mm256_madd_epi16(_mm256_maddubs_epi16(placed, tens), hundreds);
            const __m256i eights = _mm256_add_epi64(_mm256_mul_epu32(fours, ten_thousand), _mm256_srli_epi64(fours, 32));
            DecimalCell& out = cells[read++];
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.parts), eights);
            out.decimals = __builtin_popcountll(f.fraction & cell);
            out.negative = ((f.minus >> start) & 1) != 0;
            out.negative_exponent = (f.negative_exponent & cell) != 0;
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
