#pragma once
// The joining of a classify lane's statistics into RunningStats, the same for every level's
// lane (grid/lanes/classify_lanes.h): the lanes' sums taken where that is provably what adding
// the classes one by one gives, else the classes added one by one after all.

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "grid/base/cell_rule.h"
#include "stats/running_stats.h"

namespace grid {

// Calls `form(nan_cells_nodata, nodata_below)`, both as std::bool_constant, with the lane's form
// for `rule` and `stats`: whether NaN cells are nodata, and whether the threshold alone leaves out
// the output nodata (a NaN one, or one at or below it).
template <typename Form>
inline void choose_classify_form(const ClassRule& rule, const RunningStats& stats, Form form)
{
    const bool nodata_below = !(rule.output_nodata > stats.counted_above);
    if (rule.nan_cells_nodata) {
        if (nodata_below)
            form(std::true_type{}, std::true_type{});
        else
            form(std::true_type{}, std::false_type{});
    } else if (nodata_below) {
        form(std::false_type{}, std::true_type{});
    } else {
        form(std::false_type{}, std::false_type{});
    }
}

// Calls `form(nan_cells_nodata, counts)` for a lane's statistics-free form, with the rule's
// nan_cells_nodata as a std::bool_constant and fresh statistics whose nodata_classes alone is
// then added to `nodata_classes` (the form keeps no other statistic, so their threshold's test
// does not matter).
template <typename Form>
inline void choose_statistics_free_form(const ClassRule& rule, std::int64_t& nodata_classes, Form form)
{
    RunningStats counts;
    if (rule.nan_cells_nodata)
        form(std::true_type{}, counts);
    else
        form(std::false_type{}, counts);
    nodata_classes += counts.nodata_classes;
}

// What a lane kept of the classes it counted: how many, the least and the greatest (as
// numbers: of two zeros either), and their sum and sum of squares, each in any order.
struct LaneStats {
    double added = 0;
    double low = 0;
    double high = 0;
    double sum = 0;
    double sum_of_squares = 0;
};

namespace join_detail {

inline bool whole(double x)
{
    return std::floor(x) == x;
}

// The first class of [0, count) that stats_add counts and that equals `value` (compared as
// numbers: only a zero has two forms, +0 and -0, and the first of them counted is the one
// kept by the running minimum and maximum, which change only on a strictly smaller or
// greater value).
inline double first_counted_equal(const double* classes, std::int32_t count, const RunningStats& stats, double value)
{
    for (std::int32_t i = 0; i < count; ++i) {
        if (stats_counts(stats, classes[i]) && classes[i] == value)
            return classes[i];
    }
    return value;
}

}  // namespace join_detail

// Adds to `stats` the classes [0, count) a lane kept as `lane`, as stats_add would one by one.
// Every class counted is a floor, so a whole number (a nodata cell is never counted); the
// running sums must be whole as well, and no partial sum or count may reach 2^53 (the largest
// magnitude counted is that of the least or the greatest class counted).
inline void join_lane_stats(RunningStats& stats, const LaneStats& lane, const double* classes, std::int32_t count)
{
    using namespace join_detail;
    const double most = lane.added > 0 ? std::fmax(std::fabs(lane.low), std::fabs(lane.high)) : 0;
    const bool exact = most <= stats_biggest_exact_root && whole(stats.sum) && whole(stats.sum_of_squares) &&
                       std::fabs(stats.sum) + lane.added * most < stats_exact_bound &&
                       stats.sum_of_squares + lane.added * (most * most) < stats_exact_bound &&
                       stats.count + lane.added < stats_exact_bound;
    if (!exact) {
        for (std::int32_t i = 0; i < count; ++i)
            stats_add(stats, classes[i]);
        return;
    }
    if (lane.added == 0)
        return;
    if (stats.count == 0 || lane.low < stats.min)
        stats.min = lane.low != 0 ? lane.low : first_counted_equal(classes, count, stats, 0);
    if (stats.count == 0 || lane.high > stats.max)
        stats.max = lane.high != 0 ? lane.high : first_counted_equal(classes, count, stats, 0);
    stats.sum = stats.sum + lane.sum;
    stats.sum_of_squares = stats.sum_of_squares + lane.sum_of_squares;
    stats.count = stats.count + lane.added;
}

}  // namespace grid
