#pragma once
// Running statistics of the class values a run writes; a binary output stores them in its
// header slots 7-12. The functions carry the stats_ prefix in place of a namespace.

#include <array>
#include <cstdint>

struct RunningStats {
    double count = 0;
    double min = 0;
    double max = 0;
    double sum = 0;
    double sum_of_squares = 0;
    double counted_above = 0;  // values at or below it are not counted
    double nodata = 0;         // nor a value equal to it (a NaN equals nothing)
    // Classes of cells that were not nodata but equal the output's nodata value, so that they
    // read as nodata; the classify kernel counts them (stats_add cannot tell them apart).
    std::int64_t nodata_classes = 0;
};

// Below 2^53 every whole number is a double, so sums of whole numbers whose every partial sum
// stays below it are exact in any order: statistics of whole classes kept in parts (lanes,
// ranges of rows) join to those of adding the classes one by one while they stay below it.
constexpr double stats_exact_bound = 9007199254740992.0;  // 2^53
// A whole number up to 2^26 has an exact square (at most 2^52).
constexpr double stats_biggest_exact_root = 67108864.0;  // 2^26

// The mean or deviation that cannot be computed; a fixed marker, not the grid's nodata.
constexpr double stats_not_computed = -9999;

// The six results, in header slot order.
struct StatsSummary {
    double cell_count;
    double min_value;
    double max_value;
    double value_sum;
    double mean_value;  // stats_not_computed when nothing was counted
    double std_dev;     // sample standard deviation; 0 when not positive,
                        // stats_not_computed for <= 2 values
};

// The names of the six, in the same order: those of the header slots, under which the VRT of a
// binary grid and a GeoTIFF's band metadata carry them and gridbin-batch reports them.
constexpr int stats_count = 6;
inline constexpr const char* stats_names[stats_count] = {"cell_count", "min_value",  "max_value",
                                                         "value_sum",  "mean_value", "std_dev"};
using StatsValues = std::array<double, stats_count>;

// The six as values in that order, and back.
inline StatsValues stats_values(const StatsSummary& s)
{
    return {s.cell_count, s.min_value, s.max_value, s.value_sum, s.mean_value, s.std_dev};
}

inline StatsSummary stats_from_values(const StatsValues& v)
{
    return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

// Starts counting anew for an output whose nodata value is `nodata`. min and max are left
// alone: the first value counted sets them. Every value is counted but NaN, -inf and the
// nodata value itself; with the nodata -9999, nothing at or below -9998 either.
void stats_reset(RunningStats& stats, double nodata);

// True when stats_add counts x.
inline bool stats_counts(const RunningStats& stats, double x)
{
    return x > stats.counted_above && x != stats.nodata;
}

// Counts `x` when stats_counts does; never allocates or throws.
inline void stats_add(RunningStats& stats, double x)
{
    if (!stats_counts(stats, x))
        return;
    stats.sum = stats.sum + x;
    stats.count = stats.count + 1;
    stats.sum_of_squares = stats.sum_of_squares + x * x;
    if (stats.count == 1) {
        stats.min = x;
        stats.max = x;
    } else if (x < stats.min) {
        stats.min = x;
    } else if (x > stats.max) {
        stats.max = x;
    }
}

// The six of what was counted (the mean and deviation as StatsSummary tells); `stats` is left
// as it is, so counting may go on.
StatsSummary stats_finish(const RunningStats& stats);
