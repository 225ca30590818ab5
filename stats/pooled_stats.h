#pragma once
// The statistics of a set of grids, pooled from the six that each grid's binary header holds
// (stats/running_stats.h): as if one run had counted every cell of the set.
//
// count, min, max and sum combine exactly (sums of whole class values, exact in 64 bits up to
// 2^53). The sum of squares Q_i of a grid is not stored; it is recovered from its count n_i,
// sum S_i and standard deviation s_i by inverting the rule that made s_i:
//   n_i > 2:  Q_i = (n_i - 1) s_i^2 + S_i^2 / n_i, rounded to the nearest whole number, which
//             Q_i is when the class values are whole (they are floors)
//   n_i = 2:  the two values are min and max, Q_i = min^2 + max^2
//   n_i = 1:  Q_i = min^2;  n_i = 0: nothing
// and the pooled mean and sample standard deviation then come from N, S and Q = sum of Q_i by
// the rule of a single run (stats_finish), so a set cut from one grid gives that grid's own
// figures. The rounding recovers Q_i exactly while the error of the inversion, a few units in
// the last place of Q_i, stays below 1/2: for Q_i below about 10^15. Statistics narrowed to
// 32 bits (single headers) give pooled figures with that narrowing's error.

#include "stats/running_stats.h"

struct PooledStats {
    double grids = 0;  // grids added, with or without counted cells
    RunningStats total;
};

// Adds the six statistics of one grid.
void pooled_add(PooledStats& pooled, const StatsSummary& grid);

// The six statistics of every cell counted in the grids added.
StatsSummary pooled_finish(const PooledStats& pooled);
