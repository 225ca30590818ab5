// The grid sizes a header may describe (grid/base/grid_header.h).

#include <gtest/gtest.h>

#include <limits>

#include "grid/base/grid_header.h"

namespace {

TEST(HeaderSize, RefusesCountsThatDoNotFitThirtyTwoBits)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 2147483647.5 is refused even though its truncation would fit, while NaN passes because it
    // counts as 0.
    const double inf = std::numeric_limits<double>::infinity();
    // ncols, nrows, supported
    const struct { double ncols, nrows; bool supported; } cases[] = {
        {3, 2, true},           {0, 0, true},           {-0.5, 1, true},        {nan, nan, true},
        {2147483647, 1, true},  {2147483647.5, 1, false}, {2147483648, 1, false}, {-1, 1, false},
        {-1e300, 1, false},     {1e300, 1, false},      {inf, 1, false},        {-inf, 1, false},
        {1, 2147483647, true},  {1, 2147483648, false}, {1, -5, true},          {1, -2147483648.0, true},
        {1, -2147483649.0, false}, {1, inf, false},     {1, -inf, false},
    };
    for (const auto& c : cases) {
        grid::GridHeader header;
        header.ncols = c.ncols;
        header.nrows = c.nrows;
        EXPECT_EQ(grid::header_size_supported(header), c.supported) << c.ncols << " " << c.nrows;
    }
}

TEST(HeaderSize, CountsTruncateTowardZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // header value, truncated, walked
    const struct { double value; int truncated, walked; } cases[] = {
        {3.7, 3, 3}, {0, 0, 0}, {-0.5, 0, 0}, {nan, 0, 0}, {-5.9, -5, 0}, {2147483647, 2147483647, 2147483647},
    };
    for (const auto& c : cases) {
        // Converting NaN to int with a plain cast is undefined in C++, so its result of 0 has to
        // be pinned.
        EXPECT_EQ(grid::truncate_count(c.value), c.truncated) << c.value;
        // Walking clamps negatives after truncation: -5.9 becomes -5, then 0, so a negative row
        // count walks nothing.
        EXPECT_EQ(grid::walk_count(c.value), c.walked) << c.value;
    }
}

}  // namespace
