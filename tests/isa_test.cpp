// The levels of the vector lanes: their names, the levels this machine runs, and GRIDBIN_ISA,
// which forces a lower level and never a higher one.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "grid/lanes/isa.h"
#include "grid/lanes/target.h"

namespace {

using grid::IsaLevel;

TEST(IsaLevels, EachNameIsItsLevel)
{
    const std::pair<const char*, IsaLevel> names[] = {
        {"portable", IsaLevel::portable}, {"sse2", IsaLevel::sse2}, {"avx2", IsaLevel::avx2}, {"avx512", IsaLevel::avx512}};
    for (const auto& [name, level] : names) {
        EXPECT_EQ(std::string(grid::isa_name(level)), name);
        IsaLevel read = IsaLevel::portable;
        EXPECT_TRUE(grid::isa_from_name(name, read)) << name;
        EXPECT_EQ(read, level) << name;
    }
    for (const char* other : {"", "AVX2", "avx", "avx2 ", " sse2", "avx-512", "scalar", "native"}) {
        IsaLevel read = IsaLevel::sse2;
        EXPECT_FALSE(grid::isa_from_name(other, read)) << other;
        EXPECT_EQ(read, IsaLevel::sse2) << other;
    }
}

TEST(IsaLevels, SupportedLevelsRunFromPortableToTheBest)
{
    const std::vector<IsaLevel> levels = grid::supported_levels();
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels.front(), IsaLevel::portable);
    EXPECT_EQ(levels.back(), grid::best_supported_level());
    for (std::size_t i = 0; i < levels.size(); ++i)
        EXPECT_EQ(static_cast<int>(levels[i]), static_cast<int>(i));
#ifdef GRIDBIN_X86_LANES
    // Every x86-64 has SSE2.
    EXPECT_GE(grid::best_supported_level(), IsaLevel::sse2);
#endif
}

struct OverrideCase {
    const char* value;  // GRIDBIN_ISA; null for unset
    IsaLevel best;      // the processor's best
    IsaLevel level;     // the level the kernels run
};

TEST(IsaLevels, TheOverrideForcesALowerLevelOnly)
{
    const OverrideCase cases[] = {
        {nullptr, IsaLevel::avx512, IsaLevel::avx512},
        {"portable", IsaLevel::avx512, IsaLevel::portable},
        {"sse2", IsaLevel::avx512, IsaLevel::sse2},
        {"avx2", IsaLevel::avx512, IsaLevel::avx2},
        {"avx512", IsaLevel::avx512, IsaLevel::avx512},
        // A level the processor lacks: its best.
        {"avx512", IsaLevel::avx2, IsaLevel::avx2},
        {"avx2", IsaLevel::sse2, IsaLevel::sse2},
        {"sse2", IsaLevel::portable, IsaLevel::portable},
        {"portable", IsaLevel::portable, IsaLevel::portable},
        // Unknown or empty: no request.
        {"", IsaLevel::avx2, IsaLevel::avx2},
        {"AVX2", IsaLevel::avx512, IsaLevel::avx512},
        {"avx1024", IsaLevel::avx512, IsaLevel::avx512},
        {"portable,", IsaLevel::avx2, IsaLevel::avx2},
    };
    for (const OverrideCase& c : cases)
        EXPECT_EQ(grid::level_from_override(c.value, c.best), c.level)
            << (c.value ? c.value : "(unset)") << " on " << grid::isa_name(c.best);
}

TEST(IsaLevels, TheKernelsRunTheLevelTheEnvironmentAsks)
{
    EXPECT_EQ(grid::lane_level(), grid::level_from_override(std::getenv("GRIDBIN_ISA"), grid::best_supported_level()));
}

}  // namespace
