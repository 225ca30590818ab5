#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "grid/projection.h"

namespace {

TEST(ProjectionName, ReplacesTheExtensionOfTheLastComponent)
{
    // grid name, its .prj
    const struct { const char* grid; const char* prj; } cases[] = {
        {"dem.asc", "dem.prj"},
        {"classes.dbl", "classes.prj"},
        {"a.b.flt", "a.b.prj"},
        {"dem", "dem.prj"},
        {".asc", ".asc.prj"},
        {"tiles.v2/dem", "tiles.v2/dem.prj"},
        {"tiles.v2/.asc", "tiles.v2/.asc.prj"},
        {"../out/dem.asc", "../out/dem.prj"},
        {"dem.", "dem.prj"},
        {"/dev/null", "/dev/null.prj"},
#ifdef _WIN32
        {"C:\\data.v1\\dem", "C:\\data.v1\\dem.prj"},
        {"C:\\data\\dem.asc", "C:\\data\\dem.prj"},
#endif
    };
    for (const auto& c : cases)
        EXPECT_EQ(grid::projection_name(c.grid), c.prj) << c.grid;
}

TEST(ReadProjection, TellsAbsentFromRead)
{
    std::string text = "unchanged";
    EXPECT_EQ(grid::read_projection("no such folder/none.prj", text), grid::ProjectionRead::absent);
    EXPECT_EQ(text, "unchanged");
    // A folder opens on some systems, but holds no coordinate system.
    EXPECT_EQ(grid::read_projection(".", text), grid::ProjectionRead::absent);

    const std::string name = "projection_test.prj";
    const std::string wkt = "GEOGCS[\"GCS_WGS_1984\"]\r\n";
    ASSERT_TRUE(grid::write_projection(name, wkt));
    EXPECT_EQ(grid::read_projection(name, text), grid::ProjectionRead::read);
    EXPECT_EQ(text, wkt);
    ASSERT_TRUE(grid::write_projection(name, ""));
    EXPECT_EQ(grid::read_projection(name, text), grid::ProjectionRead::read);
    EXPECT_EQ(text, "");
    std::remove(name.c_str());
    EXPECT_FALSE(grid::write_projection("no such folder/none.prj", wkt));
}

}  // namespace
