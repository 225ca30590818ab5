/*
 * Checks the running statistics of a stream of values: which values are counted, and what the
 * summary holds for none, a few or infinite ones. Values pass through reset, add and finish in
 * that order, and reset also sets the nodata value that decides what is left out. Results are
 * compared exactly, so a change in the order of the arithmetic can fail a test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "stats/running_stats.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

StatsSummary summarise(double nodata, const std::vector<double>& values)
{
    RunningStats running;
    stats_reset(running, nodata);
    for (double v : values)
        stats_add(running, v);
    return stats_finish(running);
}

// The deviation divides by count - 1: for 1, 2, 3 it is sqrt((14 - 36 / 3) / 2) = 1. Below three
// values it is -9999, as is the mean of no values, whatever the nodata value. An infinite sum is
// expected to give a deviation of 0, not NaN.
TEST(RunningStats, SummarisesTheCountedValues)
{
    // nodata, values offered, then count, min, max, sum, mean, std_dev
    const struct { double nodata; std::vector<double> values; double count, min, max, sum, mean, sd; } cases[] = {
        {-9999, {1, 2, 3}, 3, 1, 3, 6, 2, 1},
        {-9999, {}, 0, 0, 0, 0, -9999, -9999},
        {-9999, {-9999, -9998, nan, -inf}, 0, 0, 0, 0, -9999, -9999},
        {-9999, {7}, 1, 7, 7, 7, 7, -9999},
        {-9999, {4, 6}, 2, 4, 6, 10, 5, -9999},
        {-9999, {5, 5, 5}, 3, 5, 5, 15, 5, 0},
        {-9999, {-9998, -9997}, 1, -9997, -9997, -9997, -9997, -9999},
        {-9999, {3, 1, 2}, 3, 1, 3, 6, 2, 1},
        // nodata 0 leaves out 0 alone: 1 is a class like any other
        {0, {0, 1, 2, 3, 4}, 4, 1, 4, 10, 2.5, std::sqrt(5.0 / 3)},
        {-9999, {1, inf, 2}, 3, 1, inf, inf, inf, 0},
        // a nodata other than -9999 leaves out its own value, NaN and -inf, nothing below it
        {0, {-5, 0.5, 1, 1.5}, 4, -5, 1.5, -2, -0.5, std::sqrt(27.5 / 3)},
        {0, {0, -0.0, nan, -inf, inf, -1e300}, 2, -1e300, inf, inf, inf, -9999},
        {-1, {-1, -2, 0, 5, nan, -inf}, 3, -2, 5, 3, 1, std::sqrt(13.0)},
        {-32768, {-32768, -32767, -32769, 0, -9999}, 4, -32769, 0, -75535, -75535.0 / 4,
         std::sqrt((32767.0 * 32767 + 32769.0 * 32769 + 9999.0 * 9999 - 75535.0 * 75535 / 4) / 3)},
        {-3.5, {-3.5, -4.5, -2.5}, 2, -4.5, -2.5, -7, -3.5, -9999},
        {inf, {inf, 1, -inf}, 1, 1, 1, 1, 1, -9999},
        // with the sentinel -9999, nothing at or below -9998 (so -9998.5 and -10000 neither)
        {-9999, {-9998.5, -9998, -9997.5, -10000, 0}, 2, -9997.5, 0, -9997.5, -4998.75, -9999},
        // a NaN nodata leaves out only NaN and -inf
        {nan, {-9999, nan, -inf, 0, 2}, 3, -9999, 2, -9997, -9997.0 / 3, std::sqrt((99980005.0 - 9997.0 * 9997.0 / 3) / 2)},
        {nan, {nan, -inf}, 0, 0, 0, 0, -9999, -9999},
        {nan, {inf, -32768, 5}, 3, -32768, inf, inf, inf, 0},
    };
    for (const auto& c : cases) {
        const StatsSummary s = summarise(c.nodata, c.values);
        EXPECT_EQ(s.cell_count, c.count);
        EXPECT_EQ(s.min_value, c.min);
        EXPECT_EQ(s.max_value, c.max);
        EXPECT_EQ(s.value_sum, c.sum);
        EXPECT_EQ(s.mean_value, c.mean);
        EXPECT_EQ(s.std_dev, c.sd);
    }
}

TEST(RunningStats, DeviationFollowsTheSumOfSquaresFormula)
{
    // The sum is 0 and the squares add up to 10, so the variance is 10 / 4.
    const StatsSummary s = summarise(-9999, {2, 1, -1, 0, -2});
    EXPECT_EQ(s.std_dev, std::sqrt(10.0 / 4.0));
    EXPECT_EQ(s.mean_value, 0);
}

// Reset clears the count but leaves the old minimum, so min means nothing while count is 0. The
// first value added must replace it without comparing: 9 has to win over the leftover 4.
TEST(RunningStats, ResetKeepsMinAndMaxUntilTheFirstValue)
{
    RunningStats running;
    stats_reset(running, -9999);
    stats_add(running, 4);
    stats_reset(running, -9999);
    EXPECT_EQ(running.count, 0);
    EXPECT_EQ(running.min, 4);
    stats_add(running, 9);
    EXPECT_EQ(stats_finish(running).min_value, 9);
}

}  // namespace
