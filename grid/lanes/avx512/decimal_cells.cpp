// The AVX-512 lane of the decimal-cell reader (grid/lanes/plain_cells_lanes.h): cells of up to
// 19 digits with an exponent or none, such as "7.131594e+01", "1519.6597723093316" or
// "7.131593950029957796e+01". What each of 64 characters is comes from one step of masks, and
// the form of every cell of the 64 is checked at once on those bits. Then up to eight cells are
// taken apart at once, one cell to each 64-bit lane: where each starts, ends, has its point and
// its exponent comes from compressing the characters' positions by those masks; from them each
// lane's digits are put in place, eight to a group, by one permute of the 64 characters, and
// one multiply-add chain per group gives their values.

#include <cstdint>

#include "grid/lanes/decimal_forms.h"
#include "grid/lanes/plain_cells_lanes.h"

#ifdef GRIDBIN_X86_LANES

#include "grid/lanes/avx512/intrinsics_warnings.h"

namespace grid {
namespace {

using decimal_detail::DecimalForms;
using decimal_detail::decimal_forms_of;
using decimal_detail::cells_before_another_form;
using decimal_detail::step_to_cells;
using decimal_detail::take_window_cells;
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

// The constants of taking cells apart, one cell to each 64-bit lane.
struct CellLanes {
    __m512i positions;    // byte b holds b
    __m512i lane_bytes;   // byte b holds b / 8: spreads byte i of a vector over lane i
    __m512i last_eight;   // byte b of a lane holds the place from the right, 7 - b % 8, of its digit
    __m512i middle_eight; // 15 - b % 8
    __m512i first_eight;  // 23 - b % 8
    __m512i one, no_point, tens, hundreds, ten_thousand, ten_to_8, ten_to_16;
};

GRIDBIN_TARGET_AVX512 inline CellLanes make_cell_lanes()
{
    alignas(64) std::uint8_t positions[64], lane_bytes[64], last_eight[64];
    for (int b = 0; b < 64; ++b) {
        positions[b] = static_cast<std::uint8_t>(b);
        lane_bytes[b] = static_cast<std::uint8_t>(b / 8);
        last_eight[b] = static_cast<std::uint8_t>(7 - b % 8);
    }
    const __m512i last = _mm512_load_si512(last_eight);
    CellLanes c{_mm512_load_si512(positions),
                _mm512_load_si512(lane_bytes),
                last,
                _mm512_add_epi8(last, _mm512_set1_epi8(8)),
                _mm512_add_epi8(last, _mm512_set1_epi8(16)),
                _mm512_set1_epi8(1),
                _mm512_set1_epi8(0x7F),
                _mm512_set1_epi16(0x010a),
                _mm512_set1_epi32(0x00010064),
                _mm512_set1_epi64(10000),
                _mm512_set1_epi64(100000000),
                _mm512_set1_epi64(10000000000000000)};
    return c;
}

// For each cell of `after` (the blank after each cell, in order), whether a character of `marks`
// lies in it: bit i for the i-th. A carry from each such character runs through the rest of
// its cell and lands on the blank after it; the cells hold at most one each.
GRIDBIN_TARGET_AVX512 inline std::uint64_t cells_holding(std::uint64_t marks, std::uint64_t inside,
                                                        std::uint64_t after)
{
    return _pext_u64((inside + marks) & ~inside, after);
}

// The positions of the characters of `mask`, in order, byte i the i-th.
GRIDBIN_TARGET_AVX512 inline __m128i positions_of(const CellLanes& c, std::uint64_t mask)
{
    return _mm512_castsi512_si128(_mm512_maskz_compress_epi8(mask, c.positions));
}

// Byte i of `bytes` in every byte of lane i.
GRIDBIN_TARGET_AVX512 inline __m512i spread(const CellLanes& c, __m128i bytes)
{
    return _mm512_permutexvar_epi8(c.lane_bytes, _mm512_castsi128_si512(bytes));
}

// The value of the eight digits in each lane, the first the most significant.
GRIDBIN_TARGET_AVX512 inline __m512i eight_digit_values(const CellLanes& c, __m512i digits)
{
    const __m512i fours = _mm512_madd_epi16(_mm512_maddubs_epi16(digits, c.tens), c.hundreds);
    return _mm512_add_epi64(_mm512_mul_epu32(fours, c.ten_thousand), _mm512_srli_epi64(fours, 32));
}

// The digits of each lane's cell `places` from the right of its mantissa, whose last digit is
// at `last` and whose point, where it has one, `fraction` places from the right (else 0x7F):
// the digits left of the point stand one character further left. Places beyond the cell's
// `count` digits are zeros.
GRIDBIN_TARGET_AVX512 inline __m512i mantissa_group(const CellLanes& c, __m512i values, __m512i places,
                                                   __m512i last, __m512i fraction, __m512i count)
{
    const __m512i at = _mm512_sub_epi8(last, places);
    const __m512i source = _mm512_mask_sub_epi8(at, _mm512_cmpge_epu8_mask(places, fraction), at, c.one);
    return _mm512_maskz_permutexvar_epi8(_mm512_cmplt_epu8_mask(places, count), source, values);
}

}  // namespace

GRIDBIN_TARGET_AVX512
int read_decimal_cells_avx512(const char* p, const char* limit, DecimalCells& cells, int most)
{
    const DecimalLanes k = make_decimal_lanes();
    const CellLanes c = make_cell_lanes();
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
        // Where the next window starts depends on the blanks alone, so that loading it need not
        // wait for the cells of this one.
        const char* next = q + 64 - __builtin_clzll(f.ends);
        const std::uint64_t good = cells_before_another_form(f);
        std::uint64_t ends = f.ends & good;
        bool stop = ends != f.ends;
        int count = take_window_cells(ends, q, most - read, next, stop);
        const std::uint64_t inside = ~f.blank;
        const std::uint64_t after = ends << 1;
        const auto negative = static_cast<__mmask16>(_pext_u64(f.minus & f.starts, f.starts));
        const auto pointed = static_cast<__mmask16>(cells_holding(f.point, inside, after));
        const auto marked = static_cast<__mmask16>(cells_holding(f.mark, inside, after));
        const auto negative_exponent = static_cast<__mmask8>(cells_holding(f.negative_exponent, inside, after));
        // The mantissa's last digit is followed by the mark or the blank.
        const std::uint64_t mantissa_last = f.digit & ~f.exponent & ((f.mark | f.blank) >> 1);
        const std::uint64_t exponent_first = f.exponent & ~(f.exponent << 1);
        const __m128i start = positions_of(c, f.starts);
        const __m128i end = positions_of(c, ends);
        const __m128i last = positions_of(c, mantissa_last);
        const __m128i point = _mm_maskz_expand_epi8(pointed, positions_of(c, f.point));
        const __m128i exponent_start = _mm_maskz_expand_epi8(marked, positions_of(c, exponent_first));
        const __m128i one = _mm512_castsi512_si128(c.one);
        const __m128i after_end = _mm_add_epi8(end, one);
        // Digits: the characters from the start to the last, less the point and the sign.
        const __m128i digit_count = _mm_sub_epi8(
            _mm_sub_epi8(_mm_sub_epi8(_mm_add_epi8(last, one), start), _mm_maskz_mov_epi8(pointed, one)),
            _mm_maskz_mov_epi8(negative, one));
        const __m128i fraction = _mm_maskz_sub_epi8(pointed, last, point);
        const __m128i exponent_count = _mm_maskz_sub_epi8(marked, after_end, exponent_start);
        const auto taken = static_cast<std::uint32_t>((std::uint32_t{1} << count) - 1);
        const std::uint32_t too_long = (_mm_cmpgt_epu8_mask(digit_count, _mm_set1_epi8(19)) |
                                        _mm_cmpgt_epu8_mask(exponent_count, _mm_set1_epi8(3))) & taken;
        if (too_long != 0) {
            count = __builtin_ctz(too_long);
            stop = true;
        }
        const __m512i values = _mm512_sub_epi8(text, k.zero);
        const __m512i lane_last = spread(c, last);
        const __m512i lane_fraction = spread(c, _mm_mask_mov_epi8(_mm512_castsi512_si128(c.no_point), pointed, fraction));
        const __m512i lane_count = spread(c, digit_count);
        __m512i digits = eight_digit_values(
            c, mantissa_group(c, values, c.last_eight, lane_last, lane_fraction, lane_count));
        // The groups of more digits only where a cell has them: a grid's cells mostly have as
        // many digits as each other.
        if ((_mm_cmpgt_epu8_mask(digit_count, _mm_set1_epi8(8)) & taken) != 0) {
            const __m512i middle = eight_digit_values(
                c, mantissa_group(c, values, c.middle_eight, lane_last, lane_fraction, lane_count));
            digits = _mm512_add_epi64(digits, _mm512_mul_epu32(middle, c.ten_to_8));
            if ((_mm_cmpgt_epu8_mask(digit_count, _mm_set1_epi8(16)) & taken) != 0) {
                const __m512i first = eight_digit_values(
                    c, mantissa_group(c, values, c.first_eight, lane_last, lane_fraction, lane_count));
                digits = _mm512_add_epi64(digits, _mm512_mullo_epi64(first, c.ten_to_16));
            }
        }
        // The exponent's digits end with the cell.
        const __m512i exponent_digits = _mm512_maskz_permutexvar_epi8(
            _mm512_cmplt_epu8_mask(c.last_eight, spread(c, exponent_count)), _mm512_sub_epi8(spread(c, end), c.last_eight),
            values);
        const __m512i exponent = eight_digit_values(c, exponent_digits);
        const __m512i signed_exponent =
            _mm512_mask_sub_epi64(exponent, negative_exponent, _mm512_setzero_si512(), exponent);
        const __m512i scale = _mm512_sub_epi64(signed_exponent, _mm512_cvtepu8_epi64(fraction));
        const __m512i ends_at = _mm512_add_epi64(_mm512_cvtepu8_epi64(after_end),
                                                 _mm512_set1_epi64(reinterpret_cast<std::int64_t>(q)));
        _mm512_storeu_si512(cells.digits + read, digits);
        _mm512_storeu_si512(cells.scale + read, scale);
        _mm512_storeu_si512(cells.end + read, ends_at);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cells.negative + read), _mm_maskz_mov_epi8(negative, one));
        read += count;
        if (stop)
            break;
        q = next;
    }
    return read;
}

}  // namespace grid

#endif
