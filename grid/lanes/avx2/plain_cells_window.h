#pragma once
// The parts of the plain-cell lanes (grid/lanes/plain_cells_lanes.h) that the AVX2 and the
// AVX-512 code share: the table of cell forms, the masks of 64 characters, the test of which
// cells are plain and the reading of the cells of a window one pair at a time. Included only
// where GRIDBIN_X86_LANES is defined (grid/lanes/target.h).

#include <cstddef>
#include <cstdint>

#include "grid/lanes/target.h"

namespace grid::plain_detail {

// Each cell is read from the sixteen characters that end with its last one. Its form, by its
// length and by where its point stands from its start (the length when there is none), gives
// where each of the sixteen takes its character from, so that the digits, the point taken
// out, stand at the end of the sixteen with zeros (the characters before the cell) in front
// of them; a sign is the cell's first character and reads as a zero. The whole number they
// make is divided by the power of ten of the digits after the point, negative for a cell with
// a sign: that gives the negative of the correctly rounded quotient, since rounding to
// nearest is the same both ways.
struct alignas(32) CellForm {
    unsigned char order[16];
    double divisor[2];  // [1 for a sign]
};

struct CellForms {
    CellForm of[16][16];  // [length][point]
};

constexpr CellForms make_cell_forms()
{
    CellForms forms{};
    for (int length = 1; length < 16; ++length) {
        for (int point = 0; point <= length; ++point) {
            CellForm& form = forms.of[length][point];
            // The cell stands at 16 - length and its point at 16 - length + point; the
            // characters before the point move up by one over it.
            const int point_at = 16 - length + point;
            for (int i = 0; i < 16; ++i) {
                const int from = point < length && i <= point_at ? i - 1 : i;
                form.order[i] = static_cast<unsigned char>(from >= 16 - length ? from : 0x80);
            }
            double power = 1;
            for (int decimals = point < length ? length - point - 1 : 0; decimals > 0; --decimals)
                power *= 10;
            form.divisor[0] = power;
            form.divisor[1] = -power;
        }
    }
    return forms;
}

constexpr CellForms cell_forms = make_cell_forms();

// The vector constants, made once for all the windows of a call.
struct Lanes {
    __m256i blanks, zero, nine, point, minus;
    __m256i tens, hundreds, ten_thousands, halves_apart;
    __m256i ones, powers_of_ten, even_words;
};

GRIDBIN_TARGET_AVX2 inline Lanes make_lanes()
{
    // By a character's low four bits, the blank that has them (space, tab to carriage return),
    // else 0: a character is a blank where this gives it back (one with its top bit set gives 0).
    Lanes k{_mm256_setr_epi8(' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0, ' ', 0, 0, 0, 0, 0, 0, 0,
                             0, '\t', '\n', '\v', '\f', '\r', 0, 0),
            _mm256_set1_epi8('0'),
            _mm256_set1_epi8(9),
            _mm256_set1_epi8('.'),
            _mm256_set1_epi8('-'),
            _mm256_setr_epi8(10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10,
                             1, 10, 1, 10, 1, 10, 1),
            _mm256_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1, 100, 1, 100, 1, 100, 1, 100, 1),
            _mm256_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1, 10000, 1, 10000, 1, 10000, 1, 10000, 1),
            _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7),
            _mm256_set1_epi8(1),
            // By the count of a point and the characters before it in a cell of 8 (8 reads as 0).
            _mm256_setr_epi32(1, 10000000, 1000000, 100000, 10000, 1000, 100, 10),
            _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)};
    // Held in registers for the whole call: the compiler would otherwise make them again
    // for every 64 characters.
    __asm__("" : "+x"(k.blanks), "+x"(k.zero), "+x"(k.nine), "+x"(k.point), "+x"(k.minus));
    __asm__("" : "+x"(k.tens), "+x"(k.hundreds), "+x"(k.ten_thousands), "+x"(k.halves_apart));
    return k;
}

// What each of 64 characters is, a bit for each (the first character in the lowest bit).
struct CharacterMasks {
    std::uint64_t blank;
    std::uint64_t digit;
    std::uint64_t point;
    std::uint64_t minus;
};

// The characters at which `length` (a constant) or more that are not blanks begin, found by
// doubling: each step keeps the characters whose next ones were kept in the step before.
GRIDBIN_TARGET_AVX2 inline std::uint64_t runs_of(std::uint64_t blank, int length)
{
    std::uint64_t runs = ~blank;
    int covered = 1;
    for (; 2 * covered <= length; covered *= 2)
        runs &= runs >> covered;
    if (covered < length)
        runs &= runs >> (length - covered);
    return runs;
}

// The characters of the 64 that make a cell other than plain: another character, a sign
// that does not start its cell, a cell without a digit ("-", ".", "-."), a second point in a
// cell, or a cell of 16 characters or more (marked at the start of its first 16).
GRIDBIN_TARGET_AVX2 inline std::uint64_t not_plain(const CharacterMasks& m, std::uint64_t starts, std::uint64_t ends)
{
    // A carry from each point runs through the digits after it and lands on the character
    // that follows them: on a point, that point is the cell's second.
    const std::uint64_t after_point_digits = ((m.point << 1) + m.digit) & ~m.digit;
    return ~(m.blank | m.digit | m.point | m.minus) | (m.minus & ~starts) |
           (ends & ~m.digit & ~(m.point & (m.digit << 1))) | (m.point & after_point_digits) | runs_of(m.blank, 16);
}

// not_plain for a window without a run of 9 characters that are no blanks, with the point mask
// left out of it where the window has no point.
template <bool Points>
GRIDBIN_TARGET_AVX2 inline std::uint64_t not_plain_short(const CharacterMasks& m, std::uint64_t starts,
                                                         std::uint64_t ends)
{
    const std::uint64_t other = ~(m.blank | m.digit | m.minus) | (m.minus & ~starts);
    if constexpr (!Points)
        return other | (ends & ~m.digit);
    const std::uint64_t after_point_digits = ((m.point << 1) + m.digit) & ~m.digit;
    return (other & ~m.point) | (ends & ~m.digit & ~(m.point & (m.digit << 1))) | (m.point & after_point_digits);
}

// The values of two plain cells that end at first[15] and second[15], of the forms `first_form`
// and `second_form`, into out[0] and out[1]: the digits of each put in place by one shuffle,
// combined in pairs, fours and eights, the two halves of eight digits made one number (exact,
// below 10^15), and divided once.
GRIDBIN_TARGET_AVX2 inline void two_cell_values(const Lanes& k, const char* first, const CellForm& first_form,
                                                 std::uint64_t first_negative, const char* second,
                                                 const CellForm& second_form, std::uint64_t second_negative,
                                                 double* out)
{
    const __m256i text = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(second)), 1);
    const __m256i order = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(first_form.order))),
        _mm_load_si128(reinterpret_cast<const __m128i*>(second_form.order)), 1);
    // Saturating: the point and the sign, below '0', become zeros.
    const __m256i ordered = _mm256_shuffle_epi8(_mm256_subs_epu8(text, k.zero), order);
    const __m256i fours = _mm256_madd_epi16(_mm256_maddubs_epi16(ordered, k.tens), k.hundreds);
    const __m256i eights = _mm256_madd_epi16(_mm256_packus_epi32(fours, fours), k.ten_thousands);
    // The first eight digits of both cells, then the last eight of both.
    const __m256d halves =
        _mm256_cvtepi32_pd(_mm256_castsi256_si128(_mm256_permutevar8x32_epi32(eights, k.halves_apart)));
    const __m128d wholes = _mm_add_pd(_mm_mul_pd(_mm256_castpd256_pd128(halves), _mm_set1_pd(1e8)),
                                      _mm256_extractf128_pd(halves, 1));
    const __m128d divisors =
        _mm_loadh_pd(_mm_load_sd(&first_form.divisor[first_negative]), &second_form.divisor[second_negative]);
    _mm_storeu_pd(out, _mm_div_pd(wholes, divisors));
}

// Where the cells of 64 characters start and end: at a character that is no blank after one that
// is (or at the first, which stands at blanks or at a cell's start), and at one before a blank;
// a cell that reaches the 64th character is read with the next 64.
struct WindowCells {
    std::uint64_t starts;
    std::uint64_t ends;
    int skip;  // where no cell ends: how far to move on, 0 for a word of 64 characters or more
};

GRIDBIN_TARGET_AVX2 inline WindowCells window_cells(const CharacterMasks& m)
{
    const std::uint64_t starts = ~m.blank & ((m.blank << 1) | 1);
    const std::uint64_t ends = ~m.blank & (m.blank >> 1);
    const int skip = ends != 0 ? 0 : (starts == 0 ? 64 : __builtin_ctzll(starts));
    return {starts, ends, skip};
}

// Where reading the cells of one window got to.
struct WindowRead {
    const char* next;  // where the next window starts, or the cell that is not plain
    double* out;       // after the last value written
    bool stop;         // `next` is a cell that is not plain, or the row is full
};

// The next cell of a window: where it ends, its form and its sign. Takes its start and end
// from `starts` and `ends`.
struct NextCell {
    std::uint64_t end;
    const CellForm* form;
    std::uint64_t negative;
};

GRIDBIN_TARGET_AVX2 inline NextCell next_cell(std::uint64_t& starts, std::uint64_t& ends, std::uint64_t point_or_after,
                                               std::uint64_t minus)
{
    const auto start = static_cast<std::uint64_t>(__builtin_ctzll(starts));
    starts &= starts - 1;
    const auto end = static_cast<std::uint64_t>(__builtin_ctzll(ends));
    ends &= ends - 1;
    const auto point = static_cast<std::uint64_t>(__builtin_ctzll(point_or_after >> start));
    return {end, &cell_forms.of[end - start + 1][point], (minus >> start) & 1};
}

// Four words into a vector, made in registers: a load of the four from memory would wait for
// their stores.
GRIDBIN_TARGET_AVX2 inline __m256i four_words(const std::uint64_t* w)
{
    return _mm256_set_epi64x(static_cast<long long>(w[3]), static_cast<long long>(w[2]), static_cast<long long>(w[1]),
                             static_cast<long long>(w[0]));
}

// The values of four cells of at most 8 characters that end at q + end[i], each preceded by a
// blank within the eight characters that end with it unless it has eight, into out[0] to out[3]
// (`Points`: the cells may hold a point; else none does): each cell's last eight characters,
// those up to the last blank among them cleared (a blank spread to every byte below it), the
// characters before a point moved up over it, combined in pairs, fours and eights into four
// whole numbers below 10^8, exact as doubles, divided by the power of ten of the digits after
// the point (exact: at most 10^7, so the quotient is the correctly rounded one), and the sign
// put on where a cell holds a minus, which a plain cell has only as its first character (a
// "-0" is -0, as its division by -1 gives).
template <bool Points>
GRIDBIN_TARGET_AVX2 inline void four_short_values(const Lanes& k, const char* q, const std::uint64_t* end,
                                                   double* out)
{
    std::uint64_t words[4];
    for (int i = 0; i < 4; ++i)
        __builtin_memcpy(&words[i], q + end[i] - 7, sizeof words[i]);
    const __m256i text = four_words(words);
    // Up to each cell's end there are only blanks, digits, points and minuses: the blanks are
    // those below the minus. Before the window's first cell, what is below its blank is cleared
    // whatever it is.
    __m256i before = _mm256_cmpgt_epi8(k.minus, text);
    before = _mm256_or_si256(before, _mm256_srli_epi64(before, 8));
    before = _mm256_or_si256(before, _mm256_srli_epi64(before, 16));
    before = _mm256_or_si256(before, _mm256_srli_epi64(before, 32));
    __m256i cell = _mm256_andnot_si256(before, text);
    const __m256i unsigned_cells = _mm256_cmpeq_epi64(_mm256_cmpeq_epi8(cell, k.minus), _mm256_setzero_si256());
    // The point and the characters before it, or none in a cell without a point.
    __m256i up_to_point{};
    if constexpr (Points) {
        up_to_point = _mm256_cmpeq_epi8(cell, k.point);
        up_to_point = _mm256_or_si256(up_to_point, _mm256_srli_epi64(up_to_point, 8));
        up_to_point = _mm256_or_si256(up_to_point, _mm256_srli_epi64(up_to_point, 16));
        up_to_point = _mm256_or_si256(up_to_point, _mm256_srli_epi64(up_to_point, 32));
        cell = _mm256_blendv_epi8(cell, _mm256_slli_epi64(cell, 8), up_to_point);
    }
    // Saturating: the sign and the cleared characters, below '0', become zeros.
    const __m256i digits = _mm256_subs_epu8(cell, k.zero);
    const __m256i fours = _mm256_madd_epi16(_mm256_maddubs_epi16(digits, k.tens), k.hundreds);
    const __m256i eights = _mm256_madd_epi16(_mm256_packus_epi32(fours, fours), k.ten_thousands);
    const __m256i wholes = _mm256_permute4x64_epi64(eights, 0x08);
    __m256d values = _mm256_cvtepi32_pd(_mm256_castsi256_si128(wholes));
    if constexpr (Points) {
        // The count of the point and the characters before it, 1 to 8 (0 without a point),
        // picks the power of ten: 8 - count digits follow the point.
        const __m256i counts = _mm256_sad_epu8(_mm256_and_si256(up_to_point, k.ones), _mm256_setzero_si256());
        const __m256i powers = _mm256_permutevar8x32_epi32(
            k.powers_of_ten, _mm256_permutevar8x32_epi32(counts, k.even_words));
        values = _mm256_div_pd(values, _mm256_cvtepi32_pd(_mm256_castsi256_si128(powers)));
    }
    const __m256d signs = _mm256_castsi256_pd(_mm256_andnot_si256(unsigned_cells, _mm256_set1_epi64x(INT64_MIN)));
    _mm256_storeu_pd(out, _mm256_xor_pd(values, signs));
}

// How read_window_cells reads the cells of a window: two at a time, or four at a time where no
// cell has more than 8 characters and a cell at the window's start has a blank before it, with
// no point among the 64 characters (`wholes`) or with points (`short_cells`).
enum class Fours { none, wholes, short_cells };

// The 64 characters at q as cells: `starts` and `ends` their first and last characters,
// `other` what not_plain found. Reads the plain cells before the first other one, one pair at
// a time (four at a time as `By_fours` allows), into out up to out_end.
template <Fours By_fours = Fours::none>
GRIDBIN_TARGET_AVX2 inline WindowRead read_window_cells(const Lanes& k, const char* q, const CharacterMasks& masks,
                                                          std::uint64_t starts, std::uint64_t ends,
                                                          std::uint64_t other, double* out, double* const out_end)
{
    // The cells before the first that is not plain, and no more than the row needs.
    const std::uint64_t plain_ends =
        other != 0 ? ends & _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(__builtin_ctzll(other))) : ends;
    const std::ptrdiff_t plain_cells = __builtin_popcountll(plain_ends);
    const std::ptrdiff_t cells = plain_cells < out_end - out ? plain_cells : out_end - out;
    if (cells == 0)
        return {q + __builtin_ctzll(starts), out, true};
    // From a cell's start, the first of its point and the character after its end.
    const std::uint64_t point_or_after = masks.point | (ends << 1);
    double* const last_out = out + cells;
    std::uint64_t end = 0;
    if constexpr (By_fours != Fours::none) {
        if (last_out - out >= 4) {
            while (last_out - out >= 4) {
                std::uint64_t ends_of[4];
                for (int i = 0; i < 4; ++i) {
                    ends_of[i] = static_cast<std::uint64_t>(__builtin_ctzll(ends));
                    ends &= ends - 1;
                }
                four_short_values<By_fours == Fours::short_cells>(k, q, ends_of, out);
                out += 4;
                end = ends_of[3];
            }
            // The few cells after the groups are left to the next window, which starts at the
            // blank after the last group, where they are read with those that follow.
            if (out != last_out)
                return {q + end + 1, out, false};
            // The starts of the cells read, passed at once.
            starts &= ~_bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(end + 1));
        }
    }
    // Two cells at a time; an odd last one is read with itself.
    while (out < last_out) {
        const NextCell first = next_cell(starts, ends, point_or_after, masks.minus);
        end = first.end;
        if (out + 1 == last_out) {
            double both[2];
            two_cell_values(k, q + end - 15, *first.form, first.negative, q + end - 15, *first.form, first.negative,
                            both);
            *out++ = both[0];
            break;
        }
        const NextCell second = next_cell(starts, ends, point_or_after, masks.minus);
        end = second.end;
        two_cell_values(k, q + first.end - 15, *first.form, first.negative, q + second.end - 15, *second.form,
                        second.negative, out);
        out += 2;
    }
    if (out == out_end)
        return {q + end + 1, out, true};
    if (other != 0)
        return {q + __builtin_ctzll(starts), out, true};
    return {q + end + 1, out, false};
}

}  // namespace grid::plain_detail
