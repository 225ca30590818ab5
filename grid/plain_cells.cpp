#include "grid/plain_cells.h"

#include <algorithm>
#include <cfloat>

#include "grid/cpu_features.h"
#include "grid/number_text.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && FLT_EVAL_METHOD == 0
#define GRIDBIN_PLAIN_CELLS 1
// AVX2 with the bit instructions every processor with AVX2 has (BMI1 and BMI2: shifts by a
// register and bit ranges without extra moves); cpu_has_avx2 asks for all of them.
#define GRIDBIN_PLAIN_TARGET __attribute__((target("avx2,bmi,bmi2")))
#include <immintrin.h>
#endif

namespace grid {

#ifdef GRIDBIN_PLAIN_CELLS

namespace {

// Each cell is read from the sixteen characters that end with its last one. Indexed by the
// cell's length and by where its point stands from its start (the length when there is none):
// where each of the sixteen takes its character from, so that the digits, the point taken
// out, stand at the end of the sixteen with zeros (the characters before the cell) in front
// of them. A sign is the cell's first character and reads as a zero.
struct ShuffleTable {
    alignas(16) unsigned char order[16][16][16];
};

constexpr ShuffleTable make_shuffle_table()
{
    ShuffleTable table{};
    for (int length = 1; length < 16; ++length) {
        for (int point = 0; point <= length; ++point) {
            // The cell stands at 16 - length and its point at 16 - length + point; the
            // characters before the point move up by one over it.
            const int point_at = 16 - length + point;
            for (int i = 0; i < 16; ++i) {
                const int from = point < length && i <= point_at ? i - 1 : i;
                table.order[length][point][i] = static_cast<unsigned char>(from >= 16 - length ? from : 0x80);
            }
        }
    }
    return table;
}

constexpr ShuffleTable shuffle_table = make_shuffle_table();

// What the whole number of a cell's digits is divided by, indexed as the shuffle table and by
// the sign: the power of ten of the digits after the point, negative for a cell with a sign.
// Dividing by the negative power gives the negative of the correctly rounded quotient, since
// rounding to nearest is the same both ways.
struct Divisors {
    double of[16][16][2];
};

constexpr Divisors make_divisors()
{
    Divisors divisors{};
    for (int length = 1; length < 16; ++length) {
        for (int point = 0; point <= length; ++point) {
            double power = 1;
            for (int decimals = point < length ? length - point - 1 : 0; decimals > 0; --decimals)
                power *= 10;
            divisors.of[length][point][0] = power;
            divisors.of[length][point][1] = -power;
        }
    }
    return divisors;
}

constexpr Divisors divisors = make_divisors();

// What each of 64 characters is, a bit for each (the first character in the lowest bit).
struct CharacterMasks {
    std::uint64_t blank;
    std::uint64_t digit;
    std::uint64_t point;
    std::uint64_t minus;
};

GRIDBIN_PLAIN_TARGET inline std::uint64_t mask_of(__m256i low_half, __m256i high_half)
{
    // Each half passes through uint32_t first: movemask returns a signed int, and widening a
    // negative one directly would set all the upper 32 bits.
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(low_half))) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high_half))) << 32;
}

GRIDBIN_PLAIN_TARGET inline __m256i blank_lanes(__m256i text)
{
    const __m256i from_tab = _mm256_sub_epi8(text, _mm256_set1_epi8('\t'));
    return _mm256_or_si256(_mm256_cmpeq_epi8(text, _mm256_set1_epi8(' ')),
                           _mm256_cmpeq_epi8(_mm256_min_epu8(from_tab, _mm256_set1_epi8('\r' - '\t')), from_tab));
}

GRIDBIN_PLAIN_TARGET inline __m256i digit_lanes(__m256i text)
{
    // Unsigned: a character below '0' wraps above 9.
    const __m256i values = _mm256_sub_epi8(text, _mm256_set1_epi8('0'));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(values, _mm256_set1_epi8(9)), values);
}

GRIDBIN_PLAIN_TARGET inline __m256i lanes_of(__m256i text, char c)
{
    return _mm256_cmpeq_epi8(text, _mm256_set1_epi8(c));
}

GRIDBIN_PLAIN_TARGET inline CharacterMasks character_masks(const char* p)
{
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    return {mask_of(blank_lanes(low), blank_lanes(high)), mask_of(digit_lanes(low), digit_lanes(high)),
            mask_of(lanes_of(low, '.'), lanes_of(high, '.')), mask_of(lanes_of(low, '-'), lanes_of(high, '-'))};
}

// The characters of the 64 that make a cell other than plain: another character, a sign
// that does not start its cell, a cell without a digit ("-", ".", "-."), a second point in a
// cell, or a cell of 16 characters or more (marked at the start of its first 16).
inline std::uint64_t not_plain(const CharacterMasks& m, std::uint64_t starts, std::uint64_t ends)
{
    // A carry from each point runs through the digits after it and lands on the character
    // that follows them: on a point, that point is the cell's second.
    const std::uint64_t after_point_digits = ((m.point << 1) + m.digit) & ~m.digit;
    std::uint64_t long_run = ~m.blank;
    long_run &= long_run >> 1;
    long_run &= long_run >> 2;
    long_run &= long_run >> 4;
    long_run &= long_run >> 8;
    return ~(m.blank | m.digit | m.point | m.minus) | (m.minus & ~starts) |
           (ends & ~m.digit & ~(m.point & (m.digit << 1))) | (m.point & after_point_digits) | long_run;
}

// The value of a plain cell of `length` characters (1 to 15) that ends at last[15], its point
// `point` characters from its start (`length` for none): the digits put in place by one
// shuffle, combined in pairs, fours and eights, and divided once.
GRIDBIN_PLAIN_TARGET inline double cell_value(const char* last, std::uint64_t length, std::uint64_t point,
                                              std::uint64_t negative)
{
    const __m128i tens = _mm_setr_epi8(10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1);
    const __m128i hundreds = _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1);
    const __m128i ten_thousands = _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1);
    // Saturating: the point and the sign, below '0', become zeros.
    const __m128i values =
        _mm_subs_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(last)), _mm_set1_epi8('0'));
    const __m128i order =
        _mm_load_si128(reinterpret_cast<const __m128i*>(shuffle_table.order[length][point]));
    const __m128i pairs = _mm_maddubs_epi16(_mm_shuffle_epi8(values, order), tens);
    const __m128i fours = _mm_madd_epi16(pairs, hundreds);
    const __m128i eights = _mm_madd_epi16(_mm_packus_epi32(fours, fours), ten_thousands);
    const auto high = static_cast<std::int64_t>(static_cast<std::uint32_t>(_mm_cvtsi128_si32(eights)));
    const auto low = static_cast<std::int64_t>(static_cast<std::uint32_t>(_mm_extract_epi32(eights, 1)));
    return static_cast<double>(high * 100000000 + low) / divisors.of[length][point][negative];
}

}  // namespace

bool plain_cells_available()
{
    return cpu_has_avx2();
}

// 64 characters at a time: what each character is, found for all 64 at once, tells where
// each cell starts and ends and which cells are plain, so that reading a cell is finding its
// two ends and its point, and converting it.
GRIDBIN_PLAIN_TARGET
std::int32_t read_plain_cells(const char*& p, const char* begin, const char* limit, double* row,
                              std::int32_t column, std::int32_t count)
{
    const char* q = p;
    if (q - begin < 15)
        return column;
    while (column < count && limit - q >= 64) {
        const CharacterMasks masks = character_masks(q);
        // A cell starts at a character that is no blank after one that is (or at q itself,
        // which stands at blanks or at a cell's start) and ends at one before a blank; a cell
        // that reaches the 64th character is read with the next 64.
        std::uint64_t starts = ~masks.blank & ((masks.blank << 1) | 1);
        std::uint64_t ends = ~masks.blank & (masks.blank >> 1);
        if (ends == 0) {
            if (starts == 0) {
                q += 64;
                continue;
            }
            // A word of 64 characters or more is none of these.
            const int start = __builtin_ctzll(starts);
            if (start == 0)
                break;
            q += start;
            continue;
        }
        const std::uint64_t other = not_plain(masks, starts, ends);
        // The cells before the first that is not plain, and no more than the row needs.
        const std::uint64_t plain_ends =
            other != 0 ? ends & _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(__builtin_ctzll(other))) : ends;
        const int cells = std::min(__builtin_popcountll(plain_ends), count - column);
        // From a cell's start, the first of its point and the character after its end.
        const std::uint64_t point_or_after = masks.point | (ends << 1);
        double* const out = row + column;
        std::uint64_t end = 0;
        for (int i = 0; i < cells; ++i) {
            const auto start = static_cast<std::uint64_t>(__builtin_ctzll(starts));
            starts &= starts - 1;
            end = static_cast<std::uint64_t>(__builtin_ctzll(ends));
            ends &= ends - 1;
            const std::uint64_t length = end - start + 1;
            const auto point = static_cast<std::uint64_t>(__builtin_ctzll(point_or_after >> start));
            out[i] = cell_value(q + end - 15, length, point, (masks.minus >> start) & 1);
        }
        column += cells;
        if (column == count) {
            p = q + end + 1;
            return column;
        }
        if (other != 0) {
            // At the cell that is not plain, for the general reader.
            p = q + __builtin_ctzll(starts);
            return column;
        }
        q += end + 1;
    }
    p = q;
    return column;
}

#else

bool plain_cells_available()
{
    return false;
}

std::int32_t read_plain_cells(const char*&, const char*, const char*, double*, std::int32_t column,
                              std::int32_t)
{
    return column;
}

#endif

}  // namespace grid
