// The AVX2 lane of the classify kernel (grid/lanes/classify_lanes.h).

#include <cmath>

#include "grid/lanes/classify_join.h"
#include "grid/lanes/classify_lanes.h"

#ifdef GRIDBIN_X86_LANES

namespace grid {

namespace {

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

// Four cells at a time: the rule's very operations (subtract, divide, floor, each rounded
// once in 64 bits), so the classes are the scalar ones bit for bit. The statistics are kept
// in four lanes and joined only when that is provably what adding them one by one gives
// (join_lane_stats); else the cells' classes are added one by one after all. The statistics
// leave out the output's nodata value (see classify_cells_avx2), so that one comparison
// with it tells both the classes not counted and those told as at the nodata value. Without
// `statistics` only stats.nodata_classes is kept: the rest of `stats` is left as it was.
template <bool nan_cells_nodata, bool statistics>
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
        if (!statistics)
            continue;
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
    if (!statistics)
        return;

    const LaneStats lane{static_cast<double>(lane_count(counts)), lane_min(low), lane_max(high), lane_sum(sum),
                         lane_sum(sum_of_squares)};
    join_lane_stats(stats, lane, classes, vector_end);
    for (std::int32_t i = vector_end; i < count; ++i)
        stats_add(stats, classes[i]);
}

}  // namespace

void classify_cells_avx2(const ClassRule& rule, const double* cells, double* classes, std::int32_t count,
                         RunningStats& stats)
{
    if (rule.nan_cells_nodata)
        classify_lanes<true, true>(rule, cells, classes, count, stats);
    else
        classify_lanes<false, true>(rule, cells, classes, count, stats);
}

void classify_cells_avx2_no_stats(const ClassRule& rule, const double* cells, double* classes, std::int32_t count,
                                  std::int64_t& nodata_classes)
{
    RunningStats counts;
    if (rule.nan_cells_nodata)
        classify_lanes<true, false>(rule, cells, classes, count, counts);
    else
        classify_lanes<false, false>(rule, cells, classes, count, counts);
    nodata_classes += counts.nodata_classes;
}

}  // namespace grid

#endif
