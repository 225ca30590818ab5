#pragma once
// Running statistics of the class values a run writes; a binary output stores them in its
// header slots 7-12. The functions carry the stats_ prefix in place of a namespace.

#include <cstdint>

struct RunningStats {
    double count = 0;
    double min = 0;
    double max = 0;
    double sum = 0;
    double sum_of_squares = 0;
    double threshold_base = 0;  // values at or below threshold_base + 1 are not counted
};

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

// Starts counting anew. min and max are left alone: the first value counted sets them. A NaN
// nodata counts every value but NaN and -inf (threshold_base -inf).
void stats_reset(RunningStats& stats, double nodata);

// Counts x when it is greater than threshold_base + 1 (a NaN never is).
inline void stats_add(RunningStats& stats, double x)
{
    if (!(x > stats.threshold_base + 1))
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

StatsSummary stats_finish(const RunningStats& stats);
