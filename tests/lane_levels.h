#pragma once
// Tests parameterised by the level of the vector lanes: each runs once for every level this
// machine runs (grid::supported_levels(), the portable one included), named by the level.
//
//   class MyLanes : public ::testing::TestWithParam<grid::IsaLevel> {};
//   TEST_P(MyLanes, ...) { ... GetParam() ... }
//   INSTANTIATE_LANES(MyLanes);

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "grid/lanes/isa.h"

namespace grid {
// A level in GoogleTest's messages by its name.
inline void PrintTo(IsaLevel level, std::ostream* os)
{
    *os << isa_name(level);
}
}  // namespace grid

inline std::string lane_test_name(const ::testing::TestParamInfo<grid::IsaLevel>& info)
{
    return grid::isa_name(info.param);
}

#define INSTANTIATE_LANES(suite) \
    INSTANTIATE_TEST_SUITE_P(Lanes, suite, ::testing::ValuesIn(grid::supported_levels()), lane_test_name)
