// Statistics pooled over many grids from each grid's six (stats/pooled_stats.h).

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "stats/pooled_stats.h"
#include "stats_checks.h"

namespace {

using testing_stats::expect_same;
using testing_stats::one_run;

// Whole class values cut into grids of the given sizes: the pooled six must be those of one
// run over every value, to the last bit.
TEST(PooledStats, EqualOneRunOverEveryCell)
{
    // centre of the class values, their spread, the sizes of the grids
    const struct { double centre; int spread; std::vector<int> sizes; } cases[] = {
        {4, 4, {452, 404, 0, 788, 920, 469, 420, 790, 365}},
        {0, 20, {1, 2, 3, 1000, 2, 1, 0}},
        {1e4, 20, {2000, 2000, 800}},
        {-50, 3, {2, 2, 2, 2}},
        {7, 0, {3, 10, 1}},
        {1e5, 100, {5000, 5000, 1, 2}},
    };
    std::mt19937 random(19);
    for (const auto& c : cases) {
        std::uniform_int_distribution<int> offset(-c.spread, c.spread);
        std::vector<double> every;
        PooledStats pooled;
        for (int size : c.sizes) {
            std::vector<double> grid;
            for (int i = 0; i < size; ++i)
                grid.push_back(c.centre + offset(random));
            pooled_add(pooled, one_run(grid));
            every.insert(every.end(), grid.begin(), grid.end());
        }
        SCOPED_TRACE(c.centre);
        expect_same(pooled_finish(pooled), one_run(every));
        EXPECT_EQ(pooled.grids, static_cast<double>(c.sizes.size()));
    }
}

// A single output's header holds its six narrowed to 32 bits; the sum of squares recovered from
// them is still the whole number it was, so the pooled figures are those of the 64-bit run.
TEST(PooledStats, FromStatisticsNarrowedTo32Bits)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> value(0, 8);
    std::vector<double> every;
    PooledStats pooled;
    for (int size : {452, 404, 788, 920, 469, 420, 790, 365, 3000}) {
        std::vector<double> grid;
        for (int i = 0; i < size; ++i)
            grid.push_back(value(random));
        const StatsSummary s = one_run(grid);
        auto narrow = [](double x) { return static_cast<double>(static_cast<float>(x)); };
        pooled_add(pooled, {narrow(s.cell_count), narrow(s.min_value), narrow(s.max_value), narrow(s.value_sum),
                            narrow(s.mean_value), narrow(s.std_dev)});
        every.insert(every.end(), grid.begin(), grid.end());
    }
    expect_same(pooled_finish(pooled), one_run(every));
}

TEST(PooledStats, NoCellsGiveTheMarkers)
{
    PooledStats pooled;
    pooled_add(pooled, one_run({}));
    expect_same(pooled_finish(pooled), StatsSummary{0, 0, 0, 0, -9999, -9999});
}

}  // namespace
