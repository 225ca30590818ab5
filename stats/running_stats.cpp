/*
 * Prepares the accumulator before a run and turns its totals into six results afterwards;
 * stats_add fills it in between.
 */
#include "stats/running_stats.h"

#include <cmath>
#include <limits>

void stats_reset(RunningStats& stats, double nodata)
{
    // Nothing exceeds NaN + 1: with a NaN nodata only NaN and -inf are left out.
    stats.threshold_base = std::isnan(nodata) ? -std::numeric_limits<double>::infinity() : nodata;
    stats.count = 0;
    stats.sum = 0;
    stats.sum_of_squares = 0;
}

StatsSummary stats_finish(const RunningStats& stats)
{
    StatsSummary summary{stats.count, stats.min, stats.max, stats.sum, stats_not_computed, stats_not_computed};
    if (stats.count > 0)
        summary.mean_value = stats.sum / stats.count;
    if (stats.count > 2) {
        // The sum of squared deviations: for 1, 2, 3 it is 14 - 36 / 3 = 2, giving sqrt(2 / 2) =
        // 1.
        const double d = stats.sum_of_squares - stats.sum * stats.sum / stats.count;
        summary.std_dev = d > 0 ? std::sqrt(d / (stats.count - 1)) : 0;
    }
    return summary;
}
