#include "stats/running_stats.h"

#include <cmath>
#include <limits>

void stats_reset(RunningStats& stats, double nodata)
{
    // -inf and NaN are never greater than -inf. With the sentinel -9999 the classes at or
    // below -9998 are left out too: -9998 is the binary grids' fixed threshold.
    stats.counted_above = nodata == -9999 ? -9998 : -std::numeric_limits<double>::infinity();
    stats.nodata = nodata;
    stats.nodata_classes = 0;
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
