#include "grid/plain_cells.h"

#include <cfloat>

#include "grid/cpu_features.h"
#include "grid/number_text.h"
#include "grid/short_decimal.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && FLT_EVAL_METHOD == 0
#define GRIDBIN_PLAIN_CELLS 1
#include <immintrin.h>
#endif

namespace grid {

#ifdef GRIDBIN_PLAIN_CELLS

namespace {

struct ShuffleTables {
    // Indexed by the position of the point (16: none): takes every character after it one
    // place to the left, so the digits stand together.
    alignas(16) unsigned char drop_point[17][16];
    // Indexed by 16 - digits: moves the digits to the end of the sixteen, zeros before them.
    alignas(16) unsigned char align_right[17][16];
};

constexpr ShuffleTables make_shuffle_tables()
{
    ShuffleTables tables{};
    for (int point = 0; point <= 16; ++point) {
        for (int i = 0; i < 16; ++i)
            tables.drop_point[point][i] = static_cast<unsigned char>(i < point ? i : (i + 1 < 16 ? i + 1 : 0x80));
    }
    for (int shift = 0; shift <= 16; ++shift) {
        for (int i = 0; i < 16; ++i)
            tables.align_right[shift][i] = static_cast<unsigned char>(i >= shift ? i - shift : 0x80);
    }
    return tables;
}

constexpr ShuffleTables shuffle_tables = make_shuffle_tables();

__attribute__((target("avx2"))) inline __m128i load_table(const unsigned char (&row)[16])
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(row));
}

// Where each cell of the 64 characters at `p` starts: a character that is no blank after one
// that is (or at `p` itself, which follows the blanks before a cell or is a cell's start).
__attribute__((target("avx2"))) inline std::uint64_t cell_starts(const char* p)
{
    const __m256i space = _mm256_set1_epi8(' ');
    const __m256i tab = _mm256_set1_epi8('\t');
    const __m256i tab_to_return = _mm256_set1_epi8('\r' - '\t');
    std::uint64_t blanks = 0;
    for (int half = 0; half < 2; ++half) {
        const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * half));
        const __m256i from_tab = _mm256_sub_epi8(text, tab);
        const __m256i blank = _mm256_or_si256(
            _mm256_cmpeq_epi8(text, space), _mm256_cmpeq_epi8(_mm256_min_epu8(from_tab, tab_to_return), from_tab));
        blanks |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(blank))) << (32 * half);
    }
    return ~blanks & ((blanks << 1) | 1);
}

// The value of the plain cell at `cell` into `value`, and its length; false when the cell is
// of another form or runs past its sixteen characters. Reads 17 characters from `cell`.
__attribute__((target("avx2"))) inline bool read_plain_cell(const char* cell, double& value, int& length)
{
    const __m128i zero_character = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i point_character = _mm_set1_epi8('.');
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i tab_to_return = _mm_set1_epi8('\r' - '\t');
    const __m128i tens = _mm_setr_epi8(10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1);
    const __m128i hundreds = _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1);
    const __m128i ten_thousands = _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1);
    const bool negative = *cell == '-';
    const char* const digits_start = cell + (negative ? 1 : 0);
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits_start));
    const __m128i values = _mm_sub_epi8(text, zero_character);
    // Unsigned: a character below '0' wraps above 9.
    const auto digit_mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(values, nine), values)));
    const auto point_mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(text, point_character)));
    const __m128i from_tab = _mm_sub_epi8(text, tab);
    const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(text, space),
                                       _mm_cmpeq_epi8(_mm_min_epu8(from_tab, tab_to_return), from_tab));
    const auto blank_mask = static_cast<unsigned>(_mm_movemask_epi8(blank));
    // The cell runs to the first blank, which must come within the sixteen.
    const int run = __builtin_ctz(blank_mask | 0x10000u);
    const unsigned body = (1u << run) - 1;
    const unsigned point = point_mask & body;
    const int digits = run - __builtin_popcount(point);
    if (run == 16 || ((digit_mask | point_mask) & body) != body || (point & (point - 1)) != 0 || digits == 0 ||
        digits > 15)
        return false;
    const int point_at = point != 0 ? __builtin_ctz(point) : 16;
    const int decimals = point != 0 ? run - 1 - point_at : 0;
    const __m128i together = _mm_shuffle_epi8(values, load_table(shuffle_tables.drop_point[point_at]));
    const __m128i ordered = _mm_shuffle_epi8(together, load_table(shuffle_tables.align_right[16 - digits]));
    // Pairs, fours and eights of digits; the sixteen digits are two numbers of eight.
    const __m128i pairs = _mm_maddubs_epi16(ordered, tens);
    const __m128i fours = _mm_madd_epi16(pairs, hundreds);
    const __m128i eights = _mm_madd_epi16(_mm_packus_epi32(fours, fours), ten_thousands);
    const auto high = static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_cvtsi128_si32(eights)));
    const auto low = static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_extract_epi32(eights, 1)));
    value = exact_decimal(high * 100000000 + low, decimals, negative);
    length = run + (negative ? 1 : 0);
    return true;
}

}  // namespace

bool plain_cells_available()
{
    return cpu_has_avx2();
}

// The cells of 64 characters at a time: their starts found together, each cell then read on
// its own, so that reading one does not wait for where the one before ends.
__attribute__((target("avx2")))
std::int32_t read_plain_cells(const char*& p, const char* limit, double* row, std::int32_t column,
                              std::int32_t count)
{
    const char* q = p;
    while (column < count && q + 64 <= limit) {
        std::uint64_t starts = cell_starts(q);
        if (starts == 0) {
            q += 64;
            continue;
        }
        const char* end = q;
        do {
            const char* const cell = q + __builtin_ctzll(starts);
            double value;
            int length;
            if (!read_plain_cell(cell, value, length)) {
                p = cell;
                return column;
            }
            row[column++] = value;
            end = cell + length;
            starts &= starts - 1;
        } while (starts != 0 && column < count);
        q = end;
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
