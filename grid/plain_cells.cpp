#include "grid/plain_cells.h"

#include <cfloat>

#include "grid/cpu_features.h"
#include "grid/number_text.h"
#include "grid/short_decimal.h"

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

// Indexed by the position of the point (or of the end of the digits, when there is no point)
// and by the number of digits: where each of the sixteen takes its character from, so that
// the digits, without the point, stand at the end of the sixteen with zeros before them.
struct ShuffleTable {
    alignas(16) unsigned char order[16][16][16];
};

constexpr ShuffleTable make_shuffle_table()
{
    ShuffleTable table{};
    for (int point = 0; point < 16; ++point) {
        for (int digits = 0; digits < 16; ++digits) {
            const int shift = 16 - digits;
            for (int i = 0; i < 16; ++i) {
                const int from = i - shift;  // the digit's place once the point is out
                table.order[point][digits][i] = static_cast<unsigned char>(
                    from < 0 ? 0x80 : (from < point ? from : (from + 1 < 16 ? from + 1 : 0x80)));
            }
        }
    }
    return table;
}

constexpr ShuffleTable shuffle_table = make_shuffle_table();

GRIDBIN_PLAIN_TARGET inline __m128i load_table(const unsigned char (&row)[16])
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(row));
}

// What each of 64 characters is, a bit for each (the first character in the lowest bit).
struct CharacterMasks {
    std::uint64_t blank;
    std::uint64_t digit;
    std::uint64_t point;
    std::uint64_t minus;
};

GRIDBIN_PLAIN_TARGET inline std::uint64_t mask_bits(__m256i lanes, int half)
{
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(lanes))) << (32 * half);
}

GRIDBIN_PLAIN_TARGET inline CharacterMasks character_masks(const char* p)
{
    const __m256i zero_character = _mm256_set1_epi8('0');
    const __m256i nine = _mm256_set1_epi8(9);
    const __m256i point_character = _mm256_set1_epi8('.');
    const __m256i minus_character = _mm256_set1_epi8('-');
    const __m256i space = _mm256_set1_epi8(' ');
    const __m256i tab = _mm256_set1_epi8('\t');
    const __m256i tab_to_return = _mm256_set1_epi8('\r' - '\t');
    CharacterMasks masks{0, 0, 0, 0};
    for (int half = 0; half < 2; ++half) {
        const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * half));
        const __m256i from_tab = _mm256_sub_epi8(text, tab);
        masks.blank |= mask_bits(_mm256_or_si256(_mm256_cmpeq_epi8(text, space),
                                                 _mm256_cmpeq_epi8(_mm256_min_epu8(from_tab, tab_to_return), from_tab)),
                                 half);
        // Unsigned: a character below '0' wraps above 9.
        const __m256i values = _mm256_sub_epi8(text, zero_character);
        masks.digit |= mask_bits(_mm256_cmpeq_epi8(_mm256_min_epu8(values, nine), values), half);
        masks.point |= mask_bits(_mm256_cmpeq_epi8(text, point_character), half);
        masks.minus |= mask_bits(_mm256_cmpeq_epi8(text, minus_character), half);
    }
    return masks;
}

// The whole number that the `digits` digits (1 to 15) at `text` make, with a point after
// the first `point_at` of them (none when `point_at` is `digits`): the point taken out and the
// digits moved to the end of sixteen by one shuffle, then combined in pairs, fours and
// eights. Reads 16 characters.
GRIDBIN_PLAIN_TARGET inline std::uint64_t digits_value(const char* text, int point_at, int digits)
{
    const __m128i tens = _mm_setr_epi8(10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1);
    const __m128i hundreds = _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1);
    const __m128i ten_thousands = _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1);
    const __m128i values =
        _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text)), _mm_set1_epi8('0'));
    const __m128i ordered = _mm_shuffle_epi8(values, load_table(shuffle_table.order[point_at][digits]));
    const __m128i pairs = _mm_maddubs_epi16(ordered, tens);
    const __m128i fours = _mm_madd_epi16(pairs, hundreds);
    const __m128i eights = _mm_madd_epi16(_mm_packus_epi32(fours, fours), ten_thousands);
    const auto high = static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_cvtsi128_si32(eights)));
    const auto low = static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_extract_epi32(eights, 1)));
    return high * 100000000 + low;
}

}  // namespace

bool plain_cells_available()
{
    return cpu_has_avx2();
}

// 64 characters at a time: what each character is, found for all 64 at once, tells where
// each cell starts and ends, so that reading one cell does not wait for the one before.
GRIDBIN_PLAIN_TARGET
std::int32_t read_plain_cells(const char*& p, const char* limit, double* row, std::int32_t column,
                              std::int32_t count)
{
    const char* q = p;
    while (column < count && q + 64 <= limit) {
        const CharacterMasks masks = character_masks(q);
        // A cell starts at a character that is no blank after one that is (or at q itself,
        // which stands at blanks or at a cell's start).
        std::uint64_t starts = ~masks.blank & ((masks.blank << 1) | 1);
        if (starts == 0) {
            q += 64;
            continue;
        }
        const std::uint64_t other = ~(masks.digit | masks.point);
        const char* next = nullptr;
        do {
            const int start = __builtin_ctzll(starts);
            const bool negative = ((masks.minus >> start) & 1) != 0;
            const int first = start + (negative ? 1 : 0);
            // The cell is the digits and points up to the first other character, which must
            // be a blank; the search stops at the 64th character.
            const int run =
                first < 63 ? __builtin_ctzll((other >> first) | (std::uint64_t{1} << (63 - first))) : 0;
            const int end = first + run;
            if (end >= 63) {
                // Cut by the end of the 64: read again as the first cell of the next 64.
                if (start == 0) {
                    p = q;
                    return column;
                }
                next = q + start;
                break;
            }
            const std::uint64_t point = (masks.point >> first) & ((std::uint64_t{1} << run) - 1);
            const int digits = run - __builtin_popcountll(point);
            // At most 15 digits: a whole number below 2^53.
            const bool plain = ((masks.blank >> end) & 1) != 0 && (point & (point - 1)) == 0 && digits > 0 &&
                               digits <= 15 && run <= 16;
            if (!plain) {
                p = q + start;
                return column;
            }
            // Without a point, the digits end where the "point" would stand.
            const int point_at = __builtin_ctzll(point | (std::uint64_t{1} << run));
            const int decimals = run - point_at - (point != 0 ? 1 : 0);
            row[column++] = exact_decimal(digits_value(q + first, point_at, digits), decimals, negative);
            next = q + end;
            starts &= starts - 1;
        } while (starts != 0 && column < count);
        q = next;
    }
    p = q;
    return column;
}

#else

bool plain_cells_available()
{
    return false;
}

std::int32_t read_plain_cells(const char*&, const char*, double*, std::int32_t column, std::int32_t)
{
    return column;
}

#endif

}  // namespace grid
