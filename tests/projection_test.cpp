/*
 * Checks where a grid's .prj lies and what reading and writing one report. A read hands back the
 * id of the file it met and a write takes a list of ids it must not overwrite, so the second test
 * reads a file to learn its id and passes that id to the next write. The files are real ones in
 * the working directory, so each test that writes uses a name of its own.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "grid/projection.h"

namespace {

// A dot counts as the start of an extension only in the last component and not as its first
// character: "tiles.v2/dem" keeps the folder's dot, and ".asc" becomes ".asc.prj".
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

TEST(ReadProjection, TellsAbsentFromReadAndFailed)
{
    // A marker value, so that a read of an absent file is seen to leave the caller's text alone.
    std::string text = "unchanged";
    platform::FileId id;
    EXPECT_EQ(grid::read_projection("no such folder/none.prj", text, id), grid::ProjectionRead::absent);
    EXPECT_EQ(text, "unchanged");
    EXPECT_FALSE(id.known);
    // A folder is there, but cannot be read as a coordinate system: not the same as none.
    EXPECT_EQ(grid::read_projection(".", text, id), grid::ProjectionRead::failed);
    EXPECT_TRUE(id.known);

    const std::string name = "projection_test.prj";
    const std::string wkt = "GEOGCS[\"GCS_WGS_1984\"]\r\n";
    ASSERT_EQ(grid::write_projection(name, wkt, {}), grid::ProjectionWrite::written);
    EXPECT_EQ(grid::read_projection(name, text, id), grid::ProjectionRead::read);
    EXPECT_EQ(text, wkt);
    EXPECT_TRUE(platform::same_file_id(id, platform::file_id(name)));
    // Never written over a kept file.
    EXPECT_EQ(grid::write_projection(name, "", {id}), grid::ProjectionWrite::kept);
    // The refused write must not have emptied the file either.
    EXPECT_EQ(grid::read_projection(name, text, id), grid::ProjectionRead::read);
    EXPECT_EQ(text, wkt);
    // With no ids to keep, the same name is overwritten; the empty file left behind reads as
    // present with empty text, not as absent.
    ASSERT_EQ(grid::write_projection(name, "", {}), grid::ProjectionWrite::written);
    EXPECT_EQ(grid::read_projection(name, text, id), grid::ProjectionRead::read);
    EXPECT_EQ(text, "");
    std::remove(name.c_str());
    EXPECT_EQ(grid::write_projection("no such folder/none.prj", wkt, {}), grid::ProjectionWrite::failed);
}

// A .prj beyond the limit is refused, read within bounded memory.
TEST(ReadProjection, RefusesOneBeyondTheLimit)
{
    const std::string name = "projection_test_large.prj";
    // The limit itself is still accepted and one byte more is not.
    for (const std::size_t size : {grid::most_projection_bytes, grid::most_projection_bytes + 1}) {
        ASSERT_EQ(grid::write_projection(name, std::string(size, 'x'), {}), grid::ProjectionWrite::written);
        std::string text;
        platform::FileId id;
        EXPECT_EQ(grid::read_projection(name, text, id),
                  size > grid::most_projection_bytes ? grid::ProjectionRead::too_large : grid::ProjectionRead::read)
            << size;
    }
    std::remove(name.c_str());
}

}  // namespace
