// The AVX2 lane of the classify kernel (grid/lanes/classify_lanes.h).

#include <cmath>

#include "grid/lanes/classify_lanes.h"

#ifdef GRIDBIN_X86_LANES

namespace grid {

namespace {

// Below 2^53 every whole number is a double, so sums of whole numbers whose every partial
// sum stays below it are exact in any order: the lanes' sums are then the sums one by one.
constexpr double exact_bound = 9007199254740992.0;  // 2^53
// A whole number up to 2^26 has an exact square (at most 2^52).
constexpr double biggest_exact_root = 67108864.0;  // 2^26

// The first class of [0, count) that stats_add counts and that equals `value` (compared as
// numbers: only a zero has two forms, +0 and -0, and the first of them counted is the one
// kept by the running minimum and maximum, which change only on a strictly smaller or
// greater value).
double first_counted_equal(const double* classes, std::int32_t count, const RunningStats& stats, double value)
{
    for (std::int32_t i = 0; i < count; ++i) {
        if (stats_counts(stats, classes[i]) && classes[i] == value)
            return classes[i];
    }
    return value;
}

GRIDBIN_TARGET_AVX2 double lane_sum(__m256d v)
{
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, v);
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

GRIDBIN_TARGET_AVX2 double lane_min(__m256d v)
{
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, v);
    return std::fmin(std::fmin(lanes[0], lanes[1]), std::fmin(lanes[2], lanes[3]));
}

GRIDBIN_TARGET_AVX2 double lane_max(__m256d v)
{
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, v);
    return std::fmax(std::fmax(lanes[0], lanes[1]), std::fmax(lanes[2], lanes[3]));
}

GRIDBIN_TARGET_AVX2 std::int64_t lane_count(__m256i v)
{
    alignas(32) std::int64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

bool whole(double x)
{
    return std::floor(x) == x;
}

// Four cells at a time: the rule's very operations (subtract, divide, floor, each rounded
// once in 64 bits), so the classes are the scalar ones bit for bit. The statistics are kept
// in four lanes and joined only when that is provably what adding them one by one gives
// (see exact_bound); else the cells' classes are added one by one after all. The statistics
// leave out the output's nodata value (see classify_cells_avx2), so that one comparison
// with it tells both the classes not counted and those told as at the nodata value.
template <bool nan_cells_nodata>
GRIDBIN_TARGET_AVX2 void classify_lanes(const ClassRule& rule, const double* cells, double* classes, std::int32_t count,
                                 RunningStats& stats)
{
    const __m256d nodata = _mm256_set1_pd(rule.nodata);
    const __m256d lower_limit = _mm256_set1_pd(rule.lower_limit);
    const __m256d class_width = _mm256_set1_pd(rule.class_width);
    const __m256d output_nodata = _mm256_set1_pd(rule.output_nodata);
    const __m256d counted_above = _mm256_set1_pd(stats.counted_above);
    const __m256d infinity = _mm256_set1_pd(HUGE_VAL);
    const __m256d minus_infinity = _mm256_set1_pd(-HUGE_VAL);
    __m256d sum = _mm256_setzero_pd();
    __m256d sum_of_squares = _mm256_setzero_pd();
    __m256d low = infinity;
    __m256d high = minus_infinity;
    __m256i counts = _mm256_setzero_si256();
    __m256i nodata_classes = _mm256_setzero_si256();
    const std::int32_t vector_end = count - count % 4;
    for (std::int32_t i = 0; i < vector_end; i += 4) {
        const __m256d v = _mm256_loadu_pd(cells + i);
        const __m256d quotient = _mm256_div_pd(_mm256_sub_pd(v, lower_limit), class_width);
        const __m256d floored = _mm256_round_pd(quotient, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        // With nan_cells_nodata the nodata is a NaN, which equals no cell: the NaN cells are its.
        const __m256d is_nodata =
            nan_cells_nodata ? _mm256_cmp_pd(v, v, _CMP_UNORD_Q) : _mm256_cmp_pd(v, nodata, _CMP_EQ_OQ);
        const __m256d c = _mm256_blendv_pd(floored, output_nodata, is_nodata);
        _mm256_storeu_pd(classes + i, c);
        const __m256d at_nodata = _mm256_cmp_pd(c, output_nodata, _CMP_EQ_OQ);
        nodata_classes = _mm256_sub_epi64(nodata_classes, _mm256_castpd_si256(_mm256_andnot_pd(is_nodata, at_nodata)));
        const __m256d counted = _mm256_andnot_pd(at_nodata, _mm256_cmp_pd(c, counted_above, _CMP_GT_OQ));
        const __m256d x = _mm256_and_pd(c, counted);  // +0 where not counted
        sum = _mm256_add_pd(sum, x);
        sum_of_squares = _mm256_add_pd(sum_of_squares, _mm256_mul_pd(x, x));
        low = _mm256_min_pd(low, _mm256_blendv_pd(infinity, c, counted));
        high = _mm256_max_pd(high, _mm256_blendv_pd(minus_infinity, c, counted));
        counts = _mm256_sub_epi64(counts, _mm256_castpd_si256(counted));
    }
    stats.nodata_classes += lane_count(nodata_classes);
    for (std::int32_t i = vector_end; i < count; ++i)
        classes[i] = classify_one(rule, cells[i], stats.nodata_classes);

    const auto added = static_cast<double>(lane_count(counts));
    const double low_value = lane_min(low);
    const double high_value = lane_max(high);
    // The largest magnitude counted is that of the least or the greatest value counted.
    const double most = added > 0 ? std::fmax(std::fabs(low_value), std::fabs(high_value)) : 0;
    // Every class counted is a floor, so a whole number (a nodata cell is never counted); the
    // running sums must be whole as well, and no partial sum or count may reach 2^53.
    const bool exact = most <= biggest_exact_root && whole(stats.sum) && whole(stats.sum_of_squares) &&
                       std::fabs(stats.sum) + added * most < exact_bound &&
                       stats.sum_of_squares + added * (most * most) < exact_bound &&
                       stats.count + added < exact_bound;
    if (!exact) {
        for (std::int32_t i = 0; i < vector_end; ++i)
            stats_add(stats, classes[i]);
    } else if (added > 0) {
        if (stats.count == 0 || low_value < stats.min)
            stats.min = low_value != 0 ? low_value : first_counted_equal(classes, vector_end, stats, 0);
        if (stats.count == 0 || high_value > stats.max)
            stats.max = high_value != 0 ? high_value : first_counted_equal(classes, vector_end, stats, 0);
        stats.sum = stats.sum + lane_sum(sum);
        stats.sum_of_squares = stats.sum_of_squares + lane_sum(sum_of_squares);
        stats.count = stats.count + added;
    }
    for (std::int32_t i = vector_end; i < count; ++i)
        stats_add(stats, classes[i]);
}

}  // namespace

void classify_cells_avx2(const ClassRule& rule, const double* cells, double* classes, std::int32_t count,
                         RunningStats& stats)
{
    if (rule.nan_cells_nodata)
        classify_lanes<true>(rule, cells, classes, count, stats);
    else
        classify_lanes<false>(rule, cells, classes, count, stats);
}

}  // namespace grid

#endif
