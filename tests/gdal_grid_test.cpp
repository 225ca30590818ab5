// The GDAL layer (grid/gdal/gdal_grid.h): what a cell type holds, where a header places its cells,
// the creation options that would change class values, and, in a build with GDAL, a GeoTIFF
// written and read back through the layer itself. The GeoTIFF options of gridbin's command line
// are tests/options_test.cpp.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "app/gridbin/options.h"
#include "grid/gdal/gdal_grid.h"
#include "grid/detect.h"
#include "grid/projection.h"
#include "grid/virtual_input.h"
#include "platform/platform.h"

namespace {

using grid::CellType;

// Holding means that the value survives the type exactly, not that it is merely within range.
// Negative zero counts as held by the integer types, though they have no signed zero; infinities
// and NaN are held by the floating types and refused by the integer ones.
TEST(CellTypeHolds, ExactlyOrNot)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // value, Float64, Float32, Int32, Int16
    struct Row {
        double value;
        bool float64, float32, int32, int16;
    };
    // The limits come in pairs. A Float32 has 24 significant bits, so 16777216 (2^24) fits and
    // 16777217 does not; likewise 2147483647 needs 31 bits and fails, while 2147483648 is a power
    // of two and fits, but is one past Int32. 0.5 is exact in binary and 0.1 is not the same
    // double once narrowed. The last row is the largest finite Float32.
    const Row rows[] = {
        {0, true, true, true, true},
        {-0.0, true, true, true, true},
        {-32768, true, true, true, true},
        {32767, true, true, true, true},
        {32768, true, true, true, false},
        {-32769, true, true, true, false},
        {2147483647, true, false, true, false},
        {2147483648.0, true, true, false, false},
        {-2147483648.0, true, true, true, false},
        {16777216, true, true, true, false},
        {16777217, true, false, true, false},
        {0.5, true, true, false, false},
        {0.1, true, false, false, false},
        {inf, true, true, false, false},
        {-inf, true, true, false, false},
        {nan, true, true, false, false},
        {1e300, true, false, false, false},
        {3.4028234663852886e38, true, true, false, false},
    };
    for (const Row& row : rows) {
        // Puts the row's value into a failure message; the four checks below read the same for
        // every row.
        SCOPED_TRACE(row.value);
        EXPECT_EQ(grid::cell_type_holds(CellType::float64, row.value), row.float64);
        EXPECT_EQ(grid::cell_type_holds(CellType::float32, row.value), row.float32);
        EXPECT_EQ(grid::cell_type_holds(CellType::int32, row.value), row.int32);
        EXPECT_EQ(grid::cell_type_holds(CellType::int16, row.value), row.int16);
    }
}

// The transform holds the left edge, cell width, 0, top edge, 0 and the negative cell height. The
// header gives the lower edge, so the top is derived: 49.441666666667 + 90 * 0.008333333333 =
// 50.191666666637. Using 90.7 rows would move the grid up by 0.7 of a cell. The arrays are
// compared exactly, so the expected values are written as the same arithmetic, not as rounded
// results.
TEST(PlacementFromHeader, TopEdgeAsGdalReadsIt)
{
    grid::GridHeader header;
    header.ncols = 95;
    header.nrows = 90.7;  // 90 whole rows
    header.xllcorner = 5.741666666667;
    header.yllcorner = 49.441666666667;
    header.cellsize = 0.008333333333;
    grid::Placement square = grid::placement_from_header(header, grid::CellSides{});
    EXPECT_TRUE(square.georeferenced);
    EXPECT_EQ(square.transform, (std::array<double, 6>{5.741666666667, 0.008333333333, 0,
                                                        49.441666666667 + 90 * 0.008333333333, 0,
                                                        -0.008333333333}));
    // Sides that are not square replace the header's cellsize in both directions: the width goes
    // into the column step and the height into the row step and the top edge, 49.441666666667 + 90
    // * 0.005 = 49.891666666667.
    const grid::CellSides sides{false, 0.01, 0.005};
    const grid::Placement wide = grid::placement_from_header(header, sides);
    EXPECT_EQ(wide.transform, (std::array<double, 6>{5.741666666667, 0.01, 0, 49.441666666667 + 90 * 0.005, 0,
                                                      -0.005}));
}

// Supplies the program name that an argument list starts with, so callers pass just what follows
// it. The vector is taken by value, and the insertion leaves the caller's list alone.
app::OptionsParse parse(std::vector<const char*> args, app::Options& options)
{
    args.insert(args.begin(), "gridbin");
    return app::parse_options(static_cast<int>(args.size()), args.data(), options);
}

// Options read as GDAL reads them (CPLParseNameValue): the name up to the first '=' or ':', the
// value after the blanks that follow it.
TEST(CreationOptions, LossyInEverySpelling)
{
    struct Row {
        const char* option;
        bool lossy;
    };
    // Names match in either case and have to match whole, so NBITS_X is another option.
    // MAX_Z_ERROR is harmless with the value 0 alone: an empty value, "x" and "0=" count as lossy.
    // In TILED=NBITS:8 the first separator is '=', so NBITS:8 is a value, not a name.
    const Row rows[] = {
        {"NBITS=16", true},          {"nbits:16", true},          {"NBITS: 8", true},
        {"DISCARD_LSB=8", true},     {"DISCARD_LSB:40=", true},   {"Discard_Lsb:8", true},
        {"MAX_Z_ERROR=0.5", true},   {"MAX_Z_ERROR:0.5", true},   {"max_z_error: 0.5", true},
        {"MAX_Z_ERROR=", true},      {"MAX_Z_ERROR:x", true},     {"MAX_Z_ERROR=0=", true},
        {"MAX_Z_ERROR=0", false},    {"MAX_Z_ERROR:0", false},    {"MAX_Z_ERROR: 0", false},
        {"MAX_Z_ERROR:\t0", false}, {"COMPRESS=LERC", false},    {"COMPRESS:DEFLATE", false},
        {"NBITS_X=1", false},        {"TILED=NBITS:8", false},
    };
    for (const Row& row : rows) {
        const std::string option = row.option;
        EXPECT_EQ(grid::creation_option_changes_values(option), row.lossy) << option;
    }
    // The result is the index of the first separator, which is also the name's length: 11 for
    // DISCARD_LSB, 5 for TILED. The later '=' in the first option and ':' in the second are passed
    // over.
    EXPECT_EQ(grid::creation_option_separator("DISCARD_LSB:40="), 11U);
    EXPECT_EQ(grid::creation_option_separator("TILED=NBITS:8"), 5U);
    EXPECT_EQ(grid::creation_option_separator("TILED"), std::string::npos);
    // The command line takes both spellings, and refuses an option without a name.
    app::Options options;
    ASSERT_EQ(parse({"in.asc", "out.tif", "-co", "DISCARD_LSB:40=", "-co", "COMPRESS:LZW"}, options),
              app::OptionsParse::ok);
    EXPECT_EQ(options.creation_options, (std::vector<std::string>{"DISCARD_LSB:40=", "COMPRESS:LZW"}));
    // Here the separator stands at index 0 and the name is empty. Each spelling gets fresh
    // options, so nothing parsed before can affect the result.
    for (const char* nameless : {":8", "=8", ":"}) {
        app::Options refused;
        EXPECT_EQ(parse({"in.asc", "out.tif", "-co", nameless}, refused), app::OptionsParse::usage) << nameless;
    }
}

// A GeoTIFF written through the layer and read back through it: cells, placement, nodata,
// coordinate system, and a row its type cannot hold.
TEST(GdalRoundTrip, WrittenAndReadBack)
{
    // Tells two cases apart: a build without GDAL skips the test, while a build with GDAL whose
    // module did not load fails it, so a broken installation cannot pass as a skip.
    if (!grid::gdal_built_in()) {
        ASSERT_FALSE(GRIDBIN_TEST_GDAL_BUILT) << "built with GDAL, but its module was not loaded";
        GTEST_SKIP() << "built without GDAL";
    }
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "gridbin_gdal_grid_test";
    std::filesystem::create_directories(folder);
    const std::string name = (folder / "round.tif").string();
    grid::Placement placement;
    placement.georeferenced = true;
    placement.transform = {500000, 30, 0, 5600000, 0, -30};
    placement.crs_wkt = "PROJCS[\"ETRS_1989_UTM_Zone_32N\",GEOGCS[\"GCS_ETRS_1989\",DATUM[\"D_ETRS_1989\","
                        "SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],PRIMEM[\"Greenwich\",0.0],"
                        "UNIT[\"Degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
                        "PARAMETER[\"False_Easting\",500000.0],PARAMETER[\"False_Northing\",0.0],"
                        "PARAMETER[\"Central_Meridian\",9.0],PARAMETER[\"Scale_Factor\",0.9996],"
                        "PARAMETER[\"Latitude_Of_Origin\",0.0],UNIT[\"Meter\",1.0]]";
    // Starts as true so that the check after the call proves that the call cleared it.
    bool crs_unread = true;
    grid::GdalOutputResult created =
        grid::gdal_output_create(name, 3, 2, CellType::int16, {}, placement, -9999, crs_unread);
    ASSERT_NE(created.output, nullptr) << created.error;
    EXPECT_FALSE(crs_unread);
    const double first[] = {1, -9999, 3};
    // 40000 is above Int16's 32767, and its 0-based column, 2, is what the refusal has to report.
    // The refused row must not use up a place: the next write still lands in the second row, as
    // the cells read back show.
    const double too_big[] = {4, 5, 40000};
    const double second[] = {4, 5, -32768};
    std::int32_t bad_column = -1;
    std::string error;
    EXPECT_TRUE(grid::gdal_write_row(*created.output, first, bad_column, error));
    EXPECT_FALSE(grid::gdal_write_row(*created.output, too_big, bad_column, error));
    EXPECT_EQ(bad_column, 2);
    EXPECT_TRUE(grid::gdal_write_row(*created.output, second, bad_column, error));
    grid::GridHeader stats;
    stats.cell_count = 4;
    // The output has to be finished before the same name is opened for reading below.
    ASSERT_TRUE(grid::gdal_output_finish(created.output, stats, error)) << error;

    grid::GdalInputResult opened = grid::gdal_input_open(name, {});
    ASSERT_EQ(opened.status, grid::GdalOpen::opened);
    grid::GridHeader header;
    grid::CellSides sides;
    grid::Placement read;
    grid::gdal_input_header(*opened.input, header, sides, read);
    EXPECT_EQ(header.ncols, 3);
    EXPECT_EQ(header.nrows, 2);
    EXPECT_EQ(header.xllcorner, 500000);
    // The header wants the lower edge and the transform holds the upper one, so two rows of 30 are
    // taken off: 5599940.
    EXPECT_EQ(header.yllcorner, 5600000 - 2 * 30);
    EXPECT_EQ(header.cellsize, 30);
    EXPECT_EQ(header.nodata_value, -9999);
    EXPECT_TRUE(sides.square);
    EXPECT_EQ(read.transform, placement.transform);
    std::string esri;
    // The coordinate system may come back in another WKT form than it was given, so it is turned
    // into Esri's form before the name is looked for.
    ASSERT_TRUE(grid::gdal_esri_wkt(read.crs_wkt, esri));
    EXPECT_NE(esri.find("PROJCS[\"ETRS_1989_UTM_Zone_32N\""), std::string::npos) << esri;
    // Room for the 4 + 3 cells asked for, one more than the raster's 6. The first read runs across
    // the end of a row, and the second returns 2 instead of 3, which is how the end shows.
    double cells[7] = {};
    EXPECT_EQ(grid::gdal_read_cells(*opened.input, cells, 4, error), 4);
    EXPECT_EQ(grid::gdal_read_cells(*opened.input, cells + 4, 3, error), 2);  // the raster ends
    EXPECT_EQ(std::vector<double>(cells, cells + 6), (std::vector<double>{1, -9999, 3, 4, 5, -32768}));
    grid::gdal_input_close(opened.input);
    std::filesystem::remove_all(folder);
}

// Names of GDAL's virtual file systems: "/vsi", a lower-case name, '/'.
TEST(VirtualInputName, IsVsiANameAndASlash)
{
    // The same names are no virtual inputs in a build without GDAL, so the expected answer is
    // whether GDAL is there.
    for (const char* name : {"/vsizip/a.zip/dem.asc", "/vsis3/bucket/dem.dbl", "/vsicurl/https://host/dem.tif",
                             "/vsigzip//vsis3/b/dem.asc.gz", "/vsistdin/"})
        EXPECT_EQ(grid::virtual_input_name(name), grid::gdal_built_in()) << name;
    // Each name breaks the pattern in one place, such as no name after /vsi, no slash after the
    // name, no leading slash or a capital letter, and is refused in either build.
    for (const char* name : {"/vsi/dem.asc", "/vsis3", "vsis3/b/dem.asc", "./vsizip/a.zip/dem.asc", "/vsiS3/b/x",
                             "/vsizipper.asc", "dem.asc"})
        EXPECT_FALSE(grid::virtual_input_name(name)) << name;
}

// A grid inside another file, through /vsisubfile/: read as a stream of its own bytes and size,
// its encoding probed and the text reopened through GDAL, the .prj beside it read through GDAL;
// a path that leads nowhere gives GDAL's reason.
TEST(VirtualInput, ReadsAVirtualFileAsALocalOne)
{
    if (!grid::gdal_built_in()) {
        ASSERT_FALSE(GRIDBIN_TEST_GDAL_BUILT) << "built with GDAL, but its module was not loaded";
        GTEST_SKIP() << "built without GDAL";
    }
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "gridbin_virtual_input_test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string grid_text = "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\n";
    const std::string packed = (folder / "packed.bin").string();
    {
        std::FILE* out = std::fopen(packed.c_str(), "wb");
        // The grid sits between 5 bytes of filler and 8 bytes of projection text, so a wrong
        // offset or length changes what is read. Binary mode keeps each line feed one byte, which
        // the offsets below count on.
        const std::string bytes = "12345" + grid_text + "GEOGCS[]";
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    // The name carries offset and size: the grid's text is 55 bytes long, which gives 5_55.
    const std::string name = "/vsisubfile/5_" + std::to_string(grid_text.size()) + "," + packed;
    std::string error;
    std::FILE* file = grid::open_virtual_input(name, error);
    ASSERT_NE(file, nullptr) << error;
    EXPECT_EQ(platform::file_size(file), static_cast<long long>(grid_text.size()));
    // Starts as an encoding the grid does not have, so that text can come from the probe alone.
    grid::GridEncoding encoding = grid::GridEncoding::double_;
    ASSERT_EQ(grid::detect_input_encoding(file, name, encoding), grid::ProbeResult::recognised);
    EXPECT_EQ(encoding, grid::GridEncoding::text);
    ASSERT_NE(file, nullptr);
    // Asks for 8 bytes more than the grid has, just the length of the projection text behind it,
    // so a stream that ran past its end would show. The read is done before the resize that trims
    // the buffer to the bytes received.
    std::string read(grid_text.size() + 8, '\0');
    read.resize(std::fread(read.data(), 1, read.size(), file));
    EXPECT_EQ(read, grid_text);
    std::fclose(file);

    // /vsisubfile/ ends its name at the comma, so the .prj "beside" is the packed file's own.
    std::string projection;
    platform::FileId id;
    EXPECT_EQ(grid::read_projection("/vsisubfile/" + std::to_string(5 + grid_text.size()) + "_8," + packed,
                                    projection, id),
              grid::ProjectionRead::read);
    EXPECT_EQ(projection, "GEOGCS[]");
    // A projection that is not there is reported as absent, a result of its own.
    EXPECT_EQ(grid::read_projection("/vsizip/" + packed + ".zip/dem.prj", projection, id),
              grid::ProjectionRead::absent);

    // Emptied first, so that the reason checked next comes from the open that fails.
    error.clear();
    EXPECT_EQ(grid::open_virtual_input("/vsizip/" + (folder / "none.zip").string() + "/dem.asc", error), nullptr);
    EXPECT_EQ(error, "not found");
    EXPECT_EQ(grid::open_virtual_input("/vsisubfile/0_4," + folder.string(), error), nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace
