// The AVX2 lane of the exact decimal values (grid/lanes/exact_decimals_lanes.h): four cells to
// a vector. Unlike a gather, the powers of ten come from registers, 10^k as 10^(4 * (k / 4))
// times 10^(k % 4), both exact and so their product (10^k is a double for k <= 22). Loads are
// whole groups of four (the decimal-cell lanes fill the arrays to the next four), never masked.

#include <cstdint>

#include "grid/lanes/exact_decimals_lanes.h"

#ifdef GRIDBIN_X86_LANES

namespace grid {
namespace {

// Each 64-bit entry of `index` (0 to 3 in its low two bits) as the pair of 32-bit indices of a
// permute of four doubles.
GRIDBIN_TARGET_AVX2 inline __m256i pair_indices(__m256i index)
{
    const __m256i twice = _mm256_slli_epi64(_mm256_and_si256(index, _mm256_set1_epi64x(3)), 1);
    return _mm256_add_epi64(_mm256_or_si256(twice, _mm256_slli_epi64(twice, 32)),
                            _mm256_set1_epi64x(std::int64_t{1} << 32));
}

GRIDBIN_TARGET_AVX2 inline __m256d permuted(__m256d table, __m256i pairs)
{
    return _mm256_castsi256_pd(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(table), pairs));
}

}  // namespace

GRIDBIN_TARGET_AVX2 std::uint64_t exact_decimal_values_avx2(const DecimalCells& cells, int count, double* out)
{
    const __m256d ones = _mm256_setr_pd(1e0, 1e1, 1e2, 1e3);
    const __m256d low_fours = _mm256_setr_pd(1e0, 1e4, 1e8, 1e12);
    const __m256d high_fours = _mm256_setr_pd(1e16, 1e20, 1e20, 1e20);
    const __m256i three = _mm256_set1_epi64x(3);
    const __m256i most_scale = _mm256_set1_epi64x(22);
    const __m256i zero = _mm256_setzero_si256();
    // The digits as a double in two exact halves: 2^84 + high * 2^32 and 2^52 + low, whose
    // difference less 2^84 + 2^52 rounds once.
    const __m256i high_bits = _mm256_set1_epi64x(0x4530000000000000);
    const __m256i low_bits = _mm256_set1_epi64x(0x4330000000000000);
    const __m256d both_offsets = _mm256_set1_pd(0x1p84 + 0x1p52);
    const __m256i low_half = _mm256_set1_epi64x(0xFFFFFFFF);
    std::uint64_t left = 0;
    for (int i = 0; i < count; i += 4) {
        const __m256i digits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells.digits + i));
        const __m256i scale = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells.scale + i));
        std::int32_t four_signs;
        __builtin_memcpy(&four_signs, cells.negative + i, sizeof four_signs);
        const __m256i sign = _mm256_slli_epi64(_mm256_cvtepu8_epi64(_mm_cvtsi32_si128(four_signs)), 63);
        const __m256i below = _mm256_cmpgt_epi64(zero, scale);
        const __m256i size = _mm256_sub_epi64(_mm256_xor_si256(scale, below), below);
        // Digits of at most 2^53: none above bit 53, or 2^53 itself.
        const __m256i top = _mm256_srli_epi64(digits, 53);
        const __m256i fits = _mm256_or_si256(_mm256_cmpeq_epi64(top, zero),
                                             _mm256_cmpeq_epi64(digits, _mm256_set1_epi64x(std::int64_t{1} << 53)));
        const __m256i exact = _mm256_andnot_si256(_mm256_cmpgt_epi64(size, most_scale), fits);
        const __m256i fours = _mm256_srli_epi64(size, 2);
        const __m256d four_power =
            _mm256_blendv_pd(permuted(low_fours, pair_indices(fours)), permuted(high_fours, pair_indices(fours)),
                             _mm256_castsi256_pd(_mm256_cmpgt_epi64(fours, three)));
        const __m256d power = _mm256_mul_pd(four_power, permuted(ones, pair_indices(size)));
        const __m256d whole = _mm256_add_pd(
            _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(digits, 32), high_bits)), both_offsets),
            _mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(digits, low_half), low_bits)));
        // A negative scale divides, any other multiplies (by 1 for none).
        const __m256d magnitude =
            _mm256_blendv_pd(_mm256_mul_pd(whole, power), _mm256_div_pd(whole, power), _mm256_castsi256_pd(below));
        const __m256d value = _mm256_castsi256_pd(_mm256_or_si256(_mm256_castpd_si256(magnitude), sign));
        const auto taken = static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(exact)));
        if (count - i >= 4) {
            _mm256_storeu_pd(out + i, value);
            left |= std::uint64_t{~taken & 0xFu} << i;
        } else {
            alignas(32) double values[4];
            _mm256_store_pd(values, value);
            for (int j = 0; j < count - i; ++j)
                out[i + j] = values[j];
            left |= std::uint64_t{~taken & ((1u << (count - i)) - 1)} << i;
        }
    }
    return left;
}

}  // namespace grid

#endif
