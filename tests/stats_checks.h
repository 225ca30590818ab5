#pragma once
// The six statistics of one run over given values, and their comparison to the last bit, for
// the tests of pooled statistics and of the batch's records.

#include <vector>

#include <gtest/gtest.h>

#include "stats/running_stats.h"

namespace testing_stats {

// The six of one run over `values` (nodata -9999).
inline StatsSummary one_run(const std::vector<double>& values)
{
    RunningStats running;
    stats_reset(running, -9999);
    for (double v : values)
        stats_add(running, v);
    return stats_finish(running);
}

// Each of the six exactly equal.
inline void expect_same(const StatsSummary& got, const StatsSummary& want)
{
    EXPECT_EQ(got.cell_count, want.cell_count);
    EXPECT_EQ(got.min_value, want.min_value);
    EXPECT_EQ(got.max_value, want.max_value);
    EXPECT_EQ(got.value_sum, want.value_sum);
    EXPECT_EQ(got.mean_value, want.mean_value);
    EXPECT_EQ(got.std_dev, want.std_dev);
}

}  // namespace testing_stats
