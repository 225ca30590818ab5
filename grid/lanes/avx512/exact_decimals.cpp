// The AVX-512 lane of the exact decimal values (grid/lanes/exact_decimals_lanes.h): eight cells
// to a vector, the last group of a batch under a mask.

#include <cstdint>

#include "grid/lanes/exact_decimals_lanes.h"

#ifdef GRIDBIN_X86_LANES

#include "grid/lanes/avx512/intrinsics_warnings.h"

namespace grid {
namespace {

// 10^0 to 10^22, every one an exact double, in three vectors' worth (the last entry unused).
alignas(64) constexpr double powers_of_ten[24] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e0};

}  // namespace

GRIDBIN_TARGET_AVX512 std::uint64_t exact_decimal_values_avx512(const DecimalCells& cells, int count, double* out)
{
    const __m512d low_powers = _mm512_load_pd(powers_of_ten);
    const __m512d middle_powers = _mm512_load_pd(powers_of_ten + 8);
    const __m512d high_powers = _mm512_load_pd(powers_of_ten + 16);
    const __m512i most_digits = _mm512_set1_epi64(std::int64_t{1} << 53);
    const __m512i most_scale = _mm512_set1_epi64(22);
    const __m512i high_scale = _mm512_set1_epi64(16);
    std::uint64_t left = 0;
    for (int i = 0; i < count; i += 8) {
        const __mmask8 in = count - i >= 8 ? __mmask8{0xFF} : static_cast<__mmask8>((1u << (count - i)) - 1);
        const __m512i digits = _mm512_maskz_loadu_epi64(in, cells.digits + i);
        const __m512i scale = _mm512_maskz_loadu_epi64(in, cells.scale + i);
        const __m512i sign = _mm512_slli_epi64(_mm512_cvtepu8_epi64(_mm_maskz_loadu_epi8(in, cells.negative + i)), 63);
        const __m512i size = _mm512_abs_epi64(scale);
        const __mmask8 exact =
            _mm512_mask_cmple_epu64_mask(in, digits, most_digits) & _mm512_cmple_epu64_mask(size, most_scale);
        // The index's low four bits pick among the first sixteen powers, its low three among the
        // last eight.
        const __m512d power = _mm512_mask_blend_pd(_mm512_cmpge_epu64_mask(size, high_scale),
                                                   _mm512_permutex2var_pd(low_powers, size, middle_powers),
                                                   _mm512_permutexvar_pd(size, high_powers));
        const __m512d whole = _mm512_cvtepu64_pd(digits);
        // A negative scale divides, any other multiplies (by 1 for none).
        const __m512d magnitude =
            _mm512_mask_div_pd(_mm512_mul_pd(whole, power), _mm512_movepi64_mask(scale), whole, power);
        const __m512d value = _mm512_castsi512_pd(_mm512_or_si512(_mm512_castpd_si512(magnitude), sign));
        _mm512_mask_storeu_pd(out + i, exact, value);
        left |= std::uint64_t{static_cast<std::uint8_t>(in & ~exact)} << i;
    }
    return left;
}

}  // namespace grid

#endif
