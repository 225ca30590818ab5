// The AVX-512 lane of the classify kernel (grid/lanes/classify_lanes.h).

#include <bit>
#include <cmath>

#include "grid/lanes/classify_join.h"
#include "grid/lanes/classify_lanes.h"

#ifdef GRIDBIN_X86_LANES

#include "grid/lanes/avx512/intrinsics_warnings.h"

namespace grid {

namespace {

#define GRIDBIN_INLINE_AVX512 GRIDBIN_TARGET_AVX512 inline __attribute__((always_inline))

// The rule and the statistics' bounds, one value to every lane.
struct Rule8 {
    __m512d nodata, lower_limit, class_width, output_nodata, counted_above;
};

// One set of running statistics, eight lanes each, and the counts of classes counted and of
// those at the output's nodata value. The loop keeps two, taking vectors in turn, so that no
// addition, minimum or maximum waits on the one just before it. The counts are the population
// counts of the masks, added in general registers: that leaves the vector units to the sums.
struct Stats8 {
    __m512d sum, sum_of_squares, low, high;
    std::int64_t counted, nodata_classes;
};

GRIDBIN_INLINE_AVX512 Stats8 stats8_start()
{
    return {_mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_set1_pd(HUGE_VAL), _mm512_set1_pd(-HUGE_VAL), 0, 0};
}

GRIDBIN_INLINE_AVX512 std::int64_t lanes_in(__mmask8 mask)
{
    return std::popcount(static_cast<unsigned>(mask));
}

// Eight cells, or the `lanes` of them (the last cells of a group, loaded and stored under the
// mask: the others are neither read nor written): the rule's very operations (subtract,
// divide, floor, each rounded once in 64 bits), so the classes are the scalar ones bit for bit.
// Only lanes whose class is counted take part in the statistics (a masked add, min or max
// leaves the others as they were); without `statistics` only s.nodata_classes is kept. With
// `nodata_below` the output's nodata value is a NaN or at or below the statistics' threshold,
// which alone then leaves it out.
template <bool nan_cells_nodata, bool statistics, bool nodata_below, bool masked>
GRIDBIN_INLINE_AVX512 void classify8(const Rule8& rule, const double* cells, double* classes, __mmask8 lanes,
                                     Stats8& s)
{
    const __m512d v = masked ? _mm512_maskz_loadu_pd(lanes, cells) : _mm512_loadu_pd(cells);
    const __m512d quotient = _mm512_div_pd(_mm512_sub_pd(v, rule.lower_limit), rule.class_width);
    const __m512d floored = _mm512_roundscale_pd(quotient, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    // With nan_cells_nodata the nodata is a NaN, which equals no cell: the NaN cells are its.
    const __mmask8 is_nodata = nan_cells_nodata ? _mm512_cmp_pd_mask(v, v, _CMP_UNORD_Q)
                                                : _mm512_cmp_pd_mask(v, rule.nodata, _CMP_EQ_OQ);
    const __m512d c = _mm512_mask_mov_pd(floored, is_nodata, rule.output_nodata);
    if (masked)
        _mm512_mask_storeu_pd(classes, lanes, c);
    else
        _mm512_storeu_pd(classes, c);
    const __mmask8 at_nodata = _mm512_mask_cmp_pd_mask(lanes, c, rule.output_nodata, _CMP_EQ_OQ);
    s.nodata_classes += lanes_in(static_cast<__mmask8>(at_nodata & ~is_nodata));
    if (!statistics)
        return;
    const __mmask8 candidates = nodata_below ? lanes : static_cast<__mmask8>(lanes & ~at_nodata);
    const __mmask8 counted = masked || !nodata_below
                                 ? _mm512_mask_cmp_pd_mask(candidates, c, rule.counted_above, _CMP_GT_OQ)
                                 : _mm512_cmp_pd_mask(c, rule.counted_above, _CMP_GT_OQ);
    s.counted += lanes_in(counted);
    s.sum = _mm512_mask_add_pd(s.sum, counted, s.sum, c);
    // Fused: the join takes the lanes' sums only where every square and partial sum is a whole
    // number below 2^53, each exact, where the fused and the two roundings agree.
    s.sum_of_squares = _mm512_mask3_fmadd_pd(c, c, s.sum_of_squares, counted);
    s.low = _mm512_mask_min_pd(s.low, counted, s.low, c);
    s.high = _mm512_mask_max_pd(s.high, counted, s.high, c);
}

// Sixteen cells at a time in two sets of statistics, then eight, then the rest under a mask:
// every cell in the lanes. The two sets are joined (join_lane_stats) only when that is provably
// what adding the classes one by one gives, else the classes are added one by one after all.
// The statistics leave out the output's nodata value (see classify_cells_avx512), so that one
// comparison with it tells both the classes not counted and those told as at the nodata value.
// Without `statistics` only stats.nodata_classes is kept: the rest of `stats` is left as it was.
template <bool nan_cells_nodata, bool statistics, bool nodata_below>
GRIDBIN_TARGET_AVX512 void classify_lanes(const ClassRule& rule, const double* cells, double* classes,
                                          std::int32_t count, RunningStats& stats)
{
    const Rule8 r{_mm512_set1_pd(rule.nodata), _mm512_set1_pd(rule.lower_limit), _mm512_set1_pd(rule.class_width),
                  _mm512_set1_pd(rule.output_nodata), _mm512_set1_pd(stats.counted_above)};
    Stats8 a = stats8_start();
    Stats8 b = stats8_start();
    const __mmask8 all = 0xff;
    std::int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        classify8<nan_cells_nodata, statistics, nodata_below, false>(r, cells + i, classes + i, all, a);
        classify8<nan_cells_nodata, statistics, nodata_below, false>(r, cells + i + 8, classes + i + 8, all, b);
    }
    if (i + 8 <= count) {
        classify8<nan_cells_nodata, statistics, nodata_below, false>(r, cells + i, classes + i, all, a);
        i += 8;
    }
    if (i < count)
        classify8<nan_cells_nodata, statistics, nodata_below, true>(r, cells + i, classes + i,
                                                                    static_cast<__mmask8>((1u << (count - i)) - 1), b);

    stats.nodata_classes += a.nodata_classes + b.nodata_classes;
    if (!statistics)
        return;
    const LaneStats lane{static_cast<double>(a.counted + b.counted), _mm512_reduce_min_pd(_mm512_min_pd(a.low, b.low)),
                         _mm512_reduce_max_pd(_mm512_max_pd(a.high, b.high)),
                         _mm512_reduce_add_pd(_mm512_add_pd(a.sum, b.sum)),
                         _mm512_reduce_add_pd(_mm512_add_pd(a.sum_of_squares, b.sum_of_squares))};
    join_lane_stats(stats, lane, classes, count);
}

#undef GRIDBIN_INLINE_AVX512

}  // namespace

void classify_cells_avx512(const ClassRule& rule, const double* cells, double* classes, std::int32_t count,
                           RunningStats& stats)
{
    choose_classify_form(rule, stats, [&](auto nan_cells_nodata, auto nodata_below) {
        classify_lanes<decltype(nan_cells_nodata)::value, true, decltype(nodata_below)::value>(rule, cells, classes,
                                                                                             count, stats);
    });
}

void classify_cells_avx512_no_stats(const ClassRule& rule, const double* cells, double* classes,
                                    std::int32_t count, std::int64_t& nodata_classes)
{
    choose_statistics_free_form(rule, nodata_classes, [&](auto nan_cells_nodata, RunningStats& counts) {
        classify_lanes<decltype(nan_cells_nodata)::value, false, true>(rule, cells, classes, count, counts);
    });
}

}  // namespace grid

#endif
