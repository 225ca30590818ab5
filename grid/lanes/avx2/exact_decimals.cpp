// The AVX2 lane of the exact decimal values (grid/lanes/exact_decimals_lanes.h): four cells to a
// vector, the last group of a batch loaded and stored under a mask.

#include <cstdint>
#include <cstring>
#include <limits>

#include "grid/lanes/exact_decimals_lanes.h"

#ifdef GRIDBIN_X86_LANES

namespace grid {
namespace {

constexpr double powers_of_ten[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

GRIDBIN_TARGET_AVX2 std::uint64_t exact_decimal_values_avx2(const DecimalCells& cells, int count, double* out)
{
    // Compared as signed numbers with the top bit flipped: the digits reach 10^19 - 1, past 2^63.
    const __m256i top_bit = _mm256_set1_epi64x(std::numeric_limits<std::int64_t>::min());
    const __m256i most_digits = _mm256_set1_epi64x(std::numeric_limits<std::int64_t>::min() | (std::int64_t{1} << 53));
    const __m256i most_scale = _mm256_set1_epi64x(22);
    // The digits as 2^84 + their upper half * 2^32 and 2^52 + their lower half: the difference of
    // the first and 2^84 + 2^52 is exact, and so is its sum with the second for digits of at most
    // 2^53.
    const __m256i upper_exponent = _mm256_set1_epi64x(0x4530000000000000);
    const __m256i lower_exponent = _mm256_set1_epi64x(0x4330000000000000);
    const __m256d both_offsets = _mm256_set1_pd(0x1p84 + 0x1p52);
    const __m256i lane_bits = _mm256_setr_epi64x(1, 2, 4, 8);
    std::uint64_t left = 0;
    for (int i = 0; i < count; i += 4) {
        const int in_bits = count - i >= 4 ? 0xF : (1 << (count - i)) - 1;
        const __m256i in =
            _mm256_cmpeq_epi64(_mm256_and_si256(lane_bits, _mm256_set1_epi64x(in_bits)), lane_bits);
        const __m256i digits = _mm256_maskload_epi64(reinterpret_cast<const long long*>(cells.digits + i), in);
        const __m256i scale = _mm256_maskload_epi64(reinterpret_cast<const long long*>(cells.scale + i), in);
        std::uint32_t signs = 0;
        std::memcpy(&signs, cells.negative + i, static_cast<std::size_t>(count - i >= 4 ? 4 : count - i));
        const __m256i sign = _mm256_slli_epi64(_mm256_cvtepu8_epi64(_mm_cvtsi32_si128(static_cast<int>(signs))), 63);
        const __m256i negative_scale = _mm256_cmpgt_epi64(_mm256_setzero_si256(), scale);
        const __m256i size = _mm256_sub_epi64(_mm256_xor_si256(scale, negative_scale), negative_scale);
        const __m256i not_exact = _mm256_or_si256(_mm256_cmpgt_epi64(_mm256_xor_si256(digits, top_bit), most_digits),
                                                  _mm256_cmpgt_epi64(size, most_scale));
        // The cells the exact operation does not take gather 10^0.
        const __m256d power = _mm256_i64gather_pd(powers_of_ten, _mm256_andnot_si256(not_exact, size), 8);
        const __m256d upper =
            _mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(digits, 32), upper_exponent));
        const __m256d lower = _mm256_castsi256_pd(_mm256_blend_epi32(digits, lower_exponent, 0xAA));
        const __m256d whole = _mm256_add_pd(_mm256_sub_pd(upper, both_offsets), lower);
        const __m256d magnitude = _mm256_blendv_pd(_mm256_mul_pd(whole, power), _mm256_div_pd(whole, power),
                                                   _mm256_castsi256_pd(negative_scale));
        const __m256d value = _mm256_castsi256_pd(_mm256_or_si256(_mm256_castpd_si256(magnitude), sign));
        const int not_taken = _mm256_movemask_pd(_mm256_castsi256_pd(not_exact)) & in_bits;
        if (in_bits == 0xF)
            _mm256_storeu_pd(out + i, value);
        else
            _mm256_maskstore_pd(out + i, in, value);
        left |= std::uint64_t{static_cast<unsigned>(not_taken)} << i;
    }
    return left;
}

}  // namespace grid

#endif
