/*
 * Folds the statistics of one grid after another into a running total, from which stats_finish
 * makes the pooled figures. Finishing leaves the total unchanged, so more grids can be added
 * afterwards.
 */
#include "stats/pooled_stats.h"

#include <cmath>

namespace {

bool whole(double x)
{
    return std::isfinite(x) && std::floor(x) == x;
}

// The sum of squares of a grid's counted values, from its six statistics.
double sum_of_squares(const StatsSummary& grid)
{
    const double n = grid.cell_count;
    if (n == 1)
        return grid.min_value * grid.min_value;
    if (n == 2)
        return grid.min_value * grid.min_value + grid.max_value * grid.max_value;
    // Values 1, 2, 3 have sum 6 and deviation 1: 2 * 1 + 36 / 3 = 14 = 1 + 4 + 9.
    const double q = (n - 1) * grid.std_dev * grid.std_dev + grid.value_sum * grid.value_sum / n;
    if (whole(grid.min_value) && whole(grid.max_value) && whole(grid.value_sum))
        return std::nearbyint(q);
    return q;
}

}  // namespace

void pooled_add(PooledStats& pooled, const StatsSummary& grid)
{
    pooled.grids = pooled.grids + 1;
    // The negated test also skips a NaN count, which would spoil the total for good.
    if (!(grid.cell_count > 0))
        return;
    RunningStats& total = pooled.total;
    if (total.count == 0) {
        total.min = grid.min_value;
        total.max = grid.max_value;
    } else {
        total.min = std::fmin(total.min, grid.min_value);
        total.max = std::fmax(total.max, grid.max_value);
    }
    total.count = total.count + grid.cell_count;
    total.sum = total.sum + grid.value_sum;
    total.sum_of_squares = total.sum_of_squares + sum_of_squares(grid);
}

StatsSummary pooled_finish(const PooledStats& pooled)
{
    return stats_finish(pooled.total);
}
