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

// The statistics of classes kept in four lanes: for each, the sum and the sum of squares of the
// classes counted, their least and greatest, and how many classes were not counted.
struct Stats4 {
    __m256d sum, sum_of_squares, low, high;
    __m256i skipped;
};

GRIDBIN_TARGET_AVX2 inline __attribute__((always_inline)) Stats4 stats4_start()
{
    return {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_set1_pd(HUGE_VAL), _mm256_set1_pd(-HUGE_VAL),
            _mm256_setzero_si256()};
}

// Counts the classes `c` but those of `not_counted` (all ones there). The classes not counted
// are +0 in the sums and all ones, a NaN, for the minimum and maximum: VMINPD and VMAXPD give
// their second operand when the first is a NaN, so the running value stays as it was.
GRIDBIN_TARGET_AVX2 inline __attribute__((always_inline)) void stats4_add(Stats4& s, __m256d c, __m256d not_counted)
{
    const __m256d x = _mm256_andnot_pd(not_counted, c);
    const __m256d y = _mm256_or_pd(not_counted, c);
    s.sum = _mm256_add_pd(s.sum, x);
    s.sum_of_squares = _mm256_add_pd(s.sum_of_squares, _mm256_mul_pd(x, x));
    s.low = _mm256_min_pd(y, s.low);
    s.high = _mm256_max_pd(y, s.high);
    s.skipped = _mm256_sub_epi64(s.skipped, _mm256_castpd_si256(not_counted));
}

// Counts the four classes at `classes` that the statistics count. With `nodata_below` the
// output's nodata value is a NaN or at or below the threshold of the statistics, so that the
// threshold alone leaves it out.
template <bool nodata_below>
GRIDBIN_TARGET_AVX2 inline __attribute__((always_inline)) void stats4_classes(Stats4& s, const __m256d* r,
                                                                              const double* classes)
{
    const __m256d output_nodata = r[3], counted_above = r[4];
    const __m256d c = _mm256_loadu_pd(classes);
    // Not greater, or unordered: NaN and the classes at or below the threshold.
    const __m256d below = _mm256_cmp_pd(c, counted_above, _CMP_NGT_UQ);
    stats4_add(s, c, nodata_below ? below : _mm256_or_pd(below, _mm256_cmp_pd(c, output_nodata, _CMP_EQ_OQ)));
}

// Four cells: the rule's very operations (subtract, divide, floor, each rounded once in 64
// bits), so the classes are the scalar ones bit for bit.
template <bool nan_cells_nodata>
GRIDBIN_TARGET_AVX2 inline __attribute__((always_inline)) void classify4(const __m256d* r, const double* cells,
                                                                         double* classes, __m256i& nodata_classes)
{
    const __m256d nodata = r[0], lower_limit = r[1], class_width = r[2], output_nodata = r[3];
    const __m256d v = _mm256_loadu_pd(cells);
    const __m256d quotient = _mm256_div_pd(_mm256_sub_pd(v, lower_limit), class_width);
    const __m256d floored = _mm256_round_pd(quotient, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    // With nan_cells_nodata the nodata is a NaN, which equals no cell: the NaN cells are its.
    const __m256d is_nodata =
        nan_cells_nodata ? _mm256_cmp_pd(v, v, _CMP_UNORD_Q) : _mm256_cmp_pd(v, nodata, _CMP_EQ_OQ);
    const __m256d c = _mm256_blendv_pd(floored, output_nodata, is_nodata);
    _mm256_storeu_pd(classes, c);
    const __m256d at_nodata = _mm256_cmp_pd(c, output_nodata, _CMP_EQ_OQ);
    nodata_classes = _mm256_sub_epi64(nodata_classes, _mm256_castpd_si256(_mm256_andnot_pd(is_nodata, at_nodata)));
}

// Eight cells at a time, then four. The statistics take the classes `lag` cells behind, read
// back from `classes`: their operations do not wait in the scheduler on the division of the
// same cells, and so run beside the divisions that follow. They are kept in two sets, so that
// no sum, minimum or maximum waits on the one just before it, and joined only when that is
// provably what adding them one by one gives (join_lane_stats); else the cells' classes are
// added one by one after all. The statistics leave out the output's nodata value (see
// classify_cells_avx2), so that one comparison with it tells both the classes not counted and
// those told as at the nodata value. Without `statistics` only stats.nodata_classes is kept:
// the rest of `stats` is left as it was.
template <bool nan_cells_nodata, bool statistics, bool nodata_below>
GRIDBIN_TARGET_AVX2 void classify_lanes(const ClassRule& rule, const double* cells, double* classes, std::int32_t count,
                                        RunningStats& stats)
{
    constexpr std::int32_t lag = 32;
    const __m256d r[5] = {_mm256_set1_pd(rule.nodata), _mm256_set1_pd(rule.lower_limit),
                          _mm256_set1_pd(rule.class_width), _mm256_set1_pd(rule.output_nodata),
                          _mm256_set1_pd(stats.counted_above)};
    Stats4 a = stats4_start();
    Stats4 b = stats4_start();
    __m256i nodata_classes = _mm256_setzero_si256();
    const std::int32_t vector_end = count - count % 4;
    std::int32_t i = 0;
    std::int32_t counted_end = 0;  // the statistics have the classes before it
    for (; i + 8 <= vector_end; i += 8) {
        classify4<nan_cells_nodata>(r, cells + i, classes + i, nodata_classes);
        classify4<nan_cells_nodata>(r, cells + i + 4, classes + i + 4, nodata_classes);
        if (statistics && i >= lag) {
            stats4_classes<nodata_below>(a, r, classes + counted_end);
            stats4_classes<nodata_below>(b, r, classes + counted_end + 4);
            counted_end += 8;
        }
    }
    if (i < vector_end)
        classify4<nan_cells_nodata>(r, cells + i, classes + i, nodata_classes);
    stats.nodata_classes += lane_count(nodata_classes);
    for (i = vector_end; i < count; ++i)
        classes[i] = classify_one(rule, cells[i], stats.nodata_classes);
    if (!statistics)
        return;
    for (; counted_end + 8 <= vector_end; counted_end += 8) {
        stats4_classes<nodata_below>(a, r, classes + counted_end);
        stats4_classes<nodata_below>(b, r, classes + counted_end + 4);
    }
    if (counted_end < vector_end)
        stats4_classes<nodata_below>(a, r, classes + counted_end);

    const std::int64_t skipped = lane_count(_mm256_add_epi64(a.skipped, b.skipped));
    const LaneStats lane{static_cast<double>(vector_end - skipped), lane_min(_mm256_min_pd(a.low, b.low)),
                         lane_max(_mm256_max_pd(a.high, b.high)), lane_sum(_mm256_add_pd(a.sum, b.sum)),
                         lane_sum(_mm256_add_pd(a.sum_of_squares, b.sum_of_squares))};
    join_lane_stats(stats, lane, classes, vector_end);
    for (i = vector_end; i < count; ++i)
        stats_add(stats, classes[i]);
}

}  // namespace

void classify_cells_avx2(const ClassRule& rule, const double* cells, double* classes, std::int32_t count,
                         RunningStats& stats)
{
    choose_classify_form(rule, stats, [&](auto nan_cells_nodata, auto nodata_below) {
        classify_lanes<decltype(nan_cells_nodata)::value, true, decltype(nodata_below)::value>(rule, cells, classes,
                                                                                             count, stats);
    });
}

void classify_cells_avx2_no_stats(const ClassRule& rule, const double* cells, double* classes, std::int32_t count,
                                  std::int64_t& nodata_classes)
{
    choose_statistics_free_form(rule, nodata_classes, [&](auto nan_cells_nodata, RunningStats& counts) {
        classify_lanes<decltype(nan_cells_nodata)::value, false, true>(rule, cells, classes, count, counts);
    });
}

}  // namespace grid

#endif
