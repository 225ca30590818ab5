// The AVX-512 lane of the decimal-cell reader (grid/lanes/plain_cells_lanes.h): cells of up to
// 19 digits with an exponent or none, such as "7.131594e+01", "1519.6597723093316" or
// "7.131593950029957796e+01". What each of 64 characters is comes from one step of masks; each
// cell's form is then checked with the bits of its own range, and its digits, mantissa and
// exponent together, are gathered by one compress and put in place by one expand, so that one
// multiply-add chain gives three eight-digit parts of the mantissa and the exponent's value.

#include <cstdint>

#include "grid/lanes/plain_cells_lanes.h"

#ifdef GRIDBIN_X86_LANES

// GCC 12 takes the undefined vectors that its masked AVX-512 intrinsics start from for values
// that may be used uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace grid {
namespace {

// The bits from `from` to `to` - 1 (from <= to <= 63).
inline std::uint64_t bit_range(unsigned from, unsigned to)
{
    return (std::uint64_t{1} << to) - (std::uint64_t{1} << from);
}

}  // namespace

GRIDBIN_TARGET_AVX512
int read_decimal_cells_avx512(const char* p, const char* limit, DecimalCell* cells, int most)
{
    const __m512i space = _mm512_set1_epi8(' ');
    const __m512i tab = _mm512_set1_epi8('\t');
    const __m512i tab_to_return = _mm512_set1_epi8('\r' - '\t');
    const __m512i zero = _mm512_set1_epi8('0');
    const __m512i nine = _mm512_set1_epi8(9);
    const __m512i point = _mm512_set1_epi8('.');
    const __m512i minus = _mm512_set1_epi8('-');
    const __m512i plus = _mm512_set1_epi8('+');
    const __m512i lower = _mm512_set1_epi8(0x20);
    const __m512i letter_e = _mm512_set1_epi8('e');
    const __m256i tens = _mm256_set1_epi16(0x010a);
    const __m256i hundreds = _mm256_set1_epi32(0x00010064);
    const __m256i ten_thousand = _mm256_set1_epi64x(10000);
    const char* q = p;
    int read = 0;
    while (read < most && limit - q >= 64) {
        const __m512i text = _mm512_loadu_si512(q);
        const std::uint64_t blank = _mm512_cmpeq_epi8_mask(text, space) |
                                    _mm512_cmple_epu8_mask(_mm512_sub_epi8(text, tab), tab_to_return);
        const __m512i values = _mm512_sub_epi8(text, zero);
        const std::uint64_t digit = _mm512_cmple_epu8_mask(values, nine);
        const std::uint64_t points = _mm512_cmpeq_epi8_mask(text, point);
        const std::uint64_t negative = _mm512_cmpeq_epi8_mask(text, minus);
        const std::uint64_t sign = negative | _mm512_cmpeq_epi8_mask(text, plus);
        const std::uint64_t exponent_mark = _mm512_cmpeq_epi8_mask(_mm512_or_si512(text, lower), letter_e);
        const std::uint64_t other = ~(blank | digit | points | sign | exponent_mark);
        // `q` stands at blanks or at a cell's start; a cell that reaches the 64th character is
        // read with the next window.
        std::uint64_t starts = ~blank & ((blank << 1) | 1);
        std::uint64_t ends = ~blank & (blank >> 1);
        if (ends == 0) {
            if (starts == 0) {
                q += 64;
                continue;
            }
            const int skip = __builtin_ctzll(starts);
            if (skip == 0)
                break;
            q += skip;
            continue;
        }
        unsigned last_end = 0;
        bool stop = false;
        while (ends != 0 && read < most) {
            const auto start = static_cast<unsigned>(__builtin_ctzll(starts));
            const auto end = static_cast<unsigned>(__builtin_ctzll(ends));
            const std::uint64_t cell = bit_range(start, end + 1);
            const unsigned sign_length = static_cast<unsigned>(negative >> start) & 1;
            // Where the exponent's mark stands, or the blank after the cell for none.
            const std::uint64_t mark = exponent_mark & cell;
            const auto mark_at = static_cast<unsigned>(__builtin_ctzll(mark | (std::uint64_t{2} << end)));
            const std::uint64_t mantissa = bit_range(start + sign_length, mark_at);
            const std::uint64_t point_bit = points & cell;
            const std::uint64_t after_mark = cell & ((~std::uint64_t{0} << mark_at) << 1);
            const std::uint64_t exponent_sign = sign & after_mark & (std::uint64_t{2} << mark_at);
            const std::uint64_t exponent_digits = after_mark & digit;
            const std::uint64_t mantissa_digits = mantissa & digit;
            const int digit_count = __builtin_popcountll(mantissa_digits);
            const int exponent_count = __builtin_popcountll(exponent_digits);
            // The form: nothing but digits and one point at most, with a digit on each side,
            // before the mark; after it a sign or none and one to three digits, every one.
            const bool bad = (other & cell) != 0 || end - start >= 32 || (mantissa & ~(digit | point_bit)) != 0 ||
                             (point_bit & (point_bit - 1)) != 0 || (point_bit & ~mantissa) != 0 ||
                             (point_bit & ((mantissa & (0 - mantissa)) | (mantissa & ~(mantissa >> 1)))) != 0 ||
                             digit_count == 0 || digit_count > 19 || (after_mark & ~digit & ~exponent_sign) != 0 ||
                             (mark != 0 && (exponent_count == 0 || exponent_count > 3));
            if (bad) {
                stop = true;
                break;
            }
            starts &= starts - 1;
            ends &= ends - 1;
            // The mantissa's digits end at byte 23, the exponent's at byte 31, zeros before each.
            const auto places = static_cast<__mmask32>(
                (((std::uint64_t{1} << digit_count) - 1) << (24 - digit_count)) |
                (((std::uint64_t{1} << exponent_count) - 1) << (32 - exponent_count)));
            const __m512i gathered = _mm512_maskz_compress_epi8(mantissa_digits | exponent_digits, values);
            const __m256i placed = _mm256_maskz_expand_epi8(places, _mm512_castsi512_si256(gathered));
            const __m256i fours = _mm256_madd_epi16(_mm256_maddubs_epi16(placed, tens), hundreds);
            const __m256i eights = _mm256_add_epi64(_mm256_mul_epu32(fours, ten_thousand), _mm256_srli_epi64(fours, 32));
            const __m128i low = _mm256_castsi256_si128(eights);
            const __m128i high = _mm256_extracti128_si256(eights, 1);
            const auto first = static_cast<std::uint64_t>(_mm_cvtsi128_si64(low));
            const auto second = static_cast<std::uint64_t>(_mm_extract_epi64(low, 1));
            const auto third = static_cast<std::uint64_t>(_mm_cvtsi128_si64(high));
            const auto exponent = static_cast<int>(_mm_extract_epi64(high, 1));
            const int decimals = point_bit != 0 ? static_cast<int>(mark_at) - 1 - __builtin_ctzll(point_bit) : 0;
            DecimalCell& out = cells[read++];
            out.digits = (first * 100000000 + second) * 100000000 + third;
            out.scale = ((exponent_sign & negative) != 0 ? -exponent : exponent) - decimals;
            out.negative = sign_length != 0;
            out.end = q + end + 1;
            last_end = end;
        }
        if (stop || ends != 0)
            break;
        q += last_end + 1;
    }
    return read;
}

}  // namespace grid

#endif
