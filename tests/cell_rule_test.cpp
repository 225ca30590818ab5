// The class of one cell (grid/base/cell_rule.h).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "grid/base/cell_rule.h"

namespace {

// The quotient is rounded to a double before the floor: 0.3 / 0.1 comes out just below 3, so its
// class is 2, while 25 / -10 = -2.5 goes down to -3.
TEST(ClassifyCell, TakesTheFloorOfTheQuotientAsComputed)
{
    const double inf = std::numeric_limits<double>::infinity();
    // value, lower limit, class width, class
    const struct { double v, lower, width, expected; } cases[] = {
        {25, 0, 10, 2},   {10, 0, 10, 1},     {9.999, 0, 10, 0}, {-5, 0, 10, -1},
        {-10, 0, 10, -1}, {-10.5, 0, 10, -2}, {25, 0, -10, -3},  {0.3, 0, 0.1, 2},
        {5, 0, 0, inf},   {-5, 0, 0, -inf},   {inf, 0, 10, inf}, {150, 100, 25, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(grid::classify_cell(c.v, -9999, c.lower, c.width), c.expected) << c.v;
}

TEST(ClassifyCell, KeepsNodataSignedZeroAndNan)
{
    EXPECT_EQ(grid::classify_cell(-9999, -9999, 0, 10), -9999);
    // The division alone would give -inf here, so the nodata match has to win over a zero width.
    EXPECT_EQ(grid::classify_cell(-9999, -9999, 1e9, 0), -9999);
    const double zero_negative_width = grid::classify_cell(5, -9999, 5, -10);
    // This comparison takes -0 as equal to 0; only the sign bit shows that 0 / -10 stayed -0.
    EXPECT_EQ(zero_negative_width, 0);
    EXPECT_TRUE(std::signbit(zero_negative_width));
    EXPECT_FALSE(std::signbit(grid::classify_cell(5, -9999, 5, 10)));
    // A cell on the lower limit with zero width is 0 / 0, so NaN and not an infinity.
    EXPECT_TRUE(std::isnan(grid::classify_cell(5, -9999, 5, 0)));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(grid::classify_cell(nan, -9999, 0, 10)));
    // A NaN nodata value matches no cell, not even a NaN one.
    EXPECT_TRUE(std::isnan(grid::classify_cell(nan, nan, 0, 10)));
    EXPECT_EQ(grid::classify_cell(25, nan, 0, 10), 2);
}

}  // namespace
