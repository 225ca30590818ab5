// The AVX-512 lane of the classify kernel (grid/lanes/classify_lanes.h).

#include <cmath>

#include "grid/lanes/classify_join.h"
#include "grid/lanes/classify_lanes.h"

#ifdef GRIDBIN_X86_LANES

// GCC 12 takes the undefined vectors that its AVX-512 intrinsics start from (rounding, the
// reductions) for values that may be used uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace grid {

namespace {

#define GRIDBIN_INLINE_AVX512 GRIDBIN_TARGET_AVX512 inline __attribute__((always_inline))

// The rule and the statistics' bounds, one value to every lane.
struct Rule8 {
    __m512d nodata, lower_limit, class_width, output_nodata, counted_above;
};

// One set of running statistics, eight lanes each. The loop keeps two, taking vectors in turn,
// so that no addition, minimum or maximum waits on the one just before it.
struct Stats8 {
    __m512d sum, sum_of_squares, low, high;
    __m512i counts, nodata_classes;
};

GRIDBIN_INLINE_AVX512 Stats8 stats8_start()
{
    return {_mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_set1_pd(HUGE_VAL), _mm512_set1_pd(-HUGE_VAL),
            _mm512_setzero_si512(), _mm512_setzero_si512()};
}

// Eight cells, or the `lanes` of them (the last cells of a group, loaded and stored under the
// mask: the others are neither read nor written): the rule's very operations (subtract,
// divide, floor, each rounded once in 64 bits), so the classes are the scalar ones bit for bit.
// Only lanes whose class is counted take part in the statistics (a masked add, min or max
// leaves the others as they were); without `statistics` only s.nodata_classes is kept.
template <bool nan_cells_nodata, bool statistics, bool masked>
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
    const __m512i one = _mm512_set1_epi64(1);
    s.nodata_classes = _mm512_mask_add_epi64(s.nodata_classes, static_cast<__mmask8>(at_nodata & ~is_nodata),
                                             s.nodata_classes, one);
    if (!statistics)
        return;
    const __mmask8 counted = _mm512_mask_cmp_pd_mask(static_cast<__mmask8>(lanes & ~at_nodata), c,
                                                     rule.counted_above, _CMP_GT_OQ);
    s.counts = _mm512_mask_add_epi64(s.counts, counted, s.counts, one);
    s.sum = _mm512_mask_add_pd(s.sum, counted, s.sum, c);
    s.sum_of_squares = _mm512_mask_add_pd(s.sum_of_squares, counted, s.sum_of_squares, _mm512_mul_pd(c, c));
    s.low = _mm512_mask_min_pd(s.low, counted, s.low, c);
    s.high = _mm512_mask_max_pd(s.high, counted, s.high, c);
}

// Sixteen cells at a time in two sets of statistics, then eight, then the rest under a mask:
// every cell in the lanes. The two sets are joined (join_lane_stats) only when that is provably
// what adding the classes one by one gives, else the classes are added one by one after all.
// The statistics leave out the output's nodata value (see classify_cells_avx512), so that one
// comparison with it tells both the classes not counted and those told as at the nodata value.
// Without `statistics` only stats.nodata_classes is kept: the rest of `stats` is left as it was.
template <bool nan_cells_nodata, bool statistics>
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
        classify8<nan_cells_nodata, statistics, false>(r, cells + i, classes + i, all, a);
        classify8<nan_cells_nodata, statistics, false>(r, cells + i + 8, classes + i + 8, all, b);
    }
    if (i + 8 <= count) {
        classify8<nan_cells_nodata, statistics, false>(r, cells + i, classes + i, all, a);
        i += 8;
    }
    if (i < count)
        classify8<nan_cells_nodata, statistics, true>(r, cells + i, classes + i, static_cast<__mmask8>((1u << (count - i)) - 1), b);

    stats.nodata_classes += _mm512_reduce_add_epi64(_mm512_add_epi64(a.nodata_classes, b.nodata_classes));
    if (!statistics)
        return;
    const LaneStats lane{static_cast<double>(_mm512_reduce_add_epi64(_mm512_add_epi64(a.counts, b.counts))),
                         _mm512_reduce_min_pd(_mm512_min_pd(a.low, b.low)),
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
    if (rule.nan_cells_nodata)
        classify_lanes<true, true>(rule, cells, classes, count, stats);
    else
        classify_lanes<false, true>(rule, cells, classes, count, stats);
}

void classify_cells_avx512_no_stats(const ClassRule& rule, const double* cells, double* classes,
                                    std::int32_t count, std::int64_t& nodata_classes)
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
