// End-to-end cases of gridbin-vrt: the real executable with arguments; each case states the
// exit status, the exact standard output and the exact bytes of the files after. That GDAL
// opens what it writes is shown by the interoperability tests.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "e2e_grids.h"
#include "e2e_runner.h"

namespace {

namespace fs = std::filesystem;
using Files = std::vector<std::pair<std::string, std::string>>;

std::string vrt_exe()
{
    const char* exe = std::getenv("GRIDBIN_VRT_EXE");
    return exe && *exe ? exe : GRIDBIN_VRT_DEFAULT_EXE;
}

using e2e::binary;

// A 3 x 2 grid as gridbin writes it: header, statistics, cells.
std::string grid_bytes(bool single, double nodata)
{
    return binary(single, {3, 2, 100.5, -20.25, 0.5, nodata, 5, -2, 2, 0, 0, std::sqrt(2.5), 2, 1, nodata, -1, 0, -2});
}

const std::string usage =
    "gridbin-vrt: writes a GDAL VRT that opens a single or double grid of gridbin\n"
    "usage : gridbin-vrt <grid> [<vrt>] [-f:s|d]\n"
    "<vrt> defaults to <grid>.vrt; -f:s|d names the encoding when the nodata value is not -9999 and "
    "the file size does not tell it\n";

// The VRT of the 3 x 2 grid: the top edge is -20.25 + 2 * 0.5.
std::string vrt_of(bool single, const std::string& nodata, const std::string& source, const std::string& srs = "")
{
    return std::string("<VRTDataset rasterXSize=\"3\" rasterYSize=\"2\">\n") +
           (srs.empty() ? "" : "  <SRS>" + srs + "</SRS>\n") +
           std::string("  <GeoTransform>100.5, 0.5, 0, -19.25, 0, -0.5</GeoTransform>\n"
                       "  <VRTRasterBand dataType=\"") +
           (single ? "Float32" : "Float64") +
           "\" band=\"1\" subClass=\"VRTRawRasterBand\">\n"
           "    <Metadata>\n"
           "      <MDI key=\"cell_count\">5</MDI>\n"
           "      <MDI key=\"min_value\">-2</MDI>\n"
           "      <MDI key=\"max_value\">2</MDI>\n"
           "      <MDI key=\"value_sum\">0</MDI>\n"
           "      <MDI key=\"mean_value\">0</MDI>\n"
           "      <MDI key=\"std_dev\">" +
           (single ? "1.5811388492584229" : "1.5811388300841898") +
           "</MDI>\n"
           "    </Metadata>\n"
           "    <NoDataValue>" +
           nodata +
           "</NoDataValue>\n"
           "    <SourceFilename relativeToVRT=\"1\">" +
           source +
           "</SourceFilename>\n"
           "    <ImageOffset>" +
           (single ? "48" : "96") +
           "</ImageOffset>\n"
           "    <PixelOffset>" +
           (single ? "4" : "8") +
           "</PixelOffset>\n"
           "    <LineOffset>" +
           (single ? "12" : "24") +
           "</LineOffset>\n"
           "    <ByteOrder>LSB</ByteOrder>\n"
           "  </VRTRasterBand>\n"
           "</VRTDataset>\n";
}

struct Case {
    std::string name;
    std::vector<std::string> args;
    Files inputs;
    int status;
    std::string out;
    Files outputs;
    std::vector<std::string> absent = {};
    std::function<void(const fs::path&)> setup = {};
};

std::vector<Case> cases()
{
    const std::string dbl = grid_bytes(false, -9999);
    const std::string flt = grid_bytes(true, -9999);
    const std::string dbl_32768 = grid_bytes(false, -32768);
    const std::string flt_32768 = grid_bytes(true, -32768);
    const std::string text = "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n5\n";
    std::string no_columns = dbl;
    const double zero = 0;
    std::memcpy(no_columns.data(), &zero, 8);
    const std::string prj = "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,"
                            "298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";
    std::string prj_escaped;
    for (char c : prj)
        prj_escaped += c == '"' ? std::string("&quot;") : std::string(1, c);
    return {
        // name, arguments, files before, status, standard output, files after, files absent
        {"no_arguments", {}, {}, 1, usage, {}},
        {"help", {"--help"}, {}, 0, usage, {}},
        {"help_short", {"-h"}, {}, 0, usage, {}},
        {"version", {"--version"}, {}, 0, "gridbin-vrt " GRIDBIN_PROJECT_VERSION "\n", {}},
        {"help_beside_a_grid_is_a_name", {"--help", "out.vrt"}, {}, 98, "could not open input file --help\n", {},
         {"out.vrt"}},
        {"three_names", {"a", "b", "c"}, {}, 1, usage, {}},
        {"double_beside_the_grid", {"in.dbl"}, {{"in.dbl", dbl}}, 0, "",
         {{"in.dbl.vrt", vrt_of(false, "-9999", "in.dbl")}, {"in.dbl", dbl}}},
        {"single_named_vrt", {"in.flt", "in.vrt"}, {{"in.flt", flt}}, 0, "",
         {{"in.vrt", vrt_of(true, "-9999", "in.flt")}}},
        {"vrt_in_another_folder", {"in.dbl", "sub/in.vrt"}, {{"in.dbl", dbl}}, 0, "",
         {{"sub/in.vrt", vrt_of(false, "-9999", "../in.dbl")}}, {},
         [](const fs::path& dir) { fs::create_directories(dir / "sub"); }},
        {"file_name_escaped", {"a&b.dbl"}, {{"a&b.dbl", dbl}}, 0, "",
         {{"a&b.dbl.vrt", vrt_of(false, "-9999", "a&amp;b.dbl")}}},
        // gridbin writes binary outputs of any nodata value; their size tells the encoding
        {"double_told_by_size", {"in.bin"}, {{"in.bin", dbl_32768}}, 0, "",
         {{"in.bin.vrt", vrt_of(false, "-32768", "in.bin")}}},
        {"single_told_by_size", {"in.bin"}, {{"in.bin", flt_32768}}, 0, "",
         {{"in.bin.vrt", vrt_of(true, "-32768", "in.bin")}}},
        {"single_named_by_option", {"-f:s", "in.bin"}, {{"in.bin", flt_32768 + "xyz"}}, 0, "",
         {{"in.bin.vrt", vrt_of(true, "-32768", "in.bin")}}},
        {"size_tells_nothing", {"in.bin"}, {{"in.bin", dbl_32768 + "x"}}, 98,
         "could not recognise file format (single or double) for in.bin\n", {}, {"in.bin.vrt"}},
        {"text_grid", {"in.asc"}, {{"in.asc", text}}, 98, "in.asc is a text grid, which GDAL opens as it is\n", {},
         {"in.asc.vrt"}},
        {"missing_grid", {"none.dbl"}, {}, 98, "could not open input file none.dbl\n", {}, {"none.dbl.vrt"}},
        {"header_cut_short", {"in.bin", "-f:d"}, {{"in.bin", dbl.substr(0, 50)}}, 1,
         "error reading file header from in.bin\n", {}, {"in.bin.vrt"}},
        {"no_cells", {"in.dbl"}, {{"in.dbl", no_columns}}, 2, "no cells to describe in in.dbl: ncols 0, nrows 2\n", {},
         {"in.dbl.vrt"}},
        {"vrt_is_the_grid", {"in.dbl", "./in.dbl"}, {{"in.dbl", dbl}}, 4,
         "error writing ./in.dbl: it is the grid itself\n", {{"in.dbl", dbl}}},
        // The grid's .prj, as gridbin copies it beside its outputs, becomes the VRT's SRS,
        // escaped for XML and without its line end.
        {"srs_from_the_prj", {"in.dbl"}, {{"in.dbl", dbl}, {"in.prj", prj + "\r\n"}}, 0, "",
         {{"in.dbl.vrt", vrt_of(false, "-9999", "in.dbl", prj_escaped)}, {"in.prj", prj + "\r\n"}}},
        {"srs_of_a_named_vrt", {"in.flt", "sub/other.vrt"}, {{"in.flt", flt}, {"in.prj", prj}}, 0, "",
         {{"sub/other.vrt", vrt_of(true, "-9999", "../in.flt", prj_escaped)}}, {},
         [](const fs::path& dir) { fs::create_directories(dir / "sub"); }},
        {"empty_prj_no_srs", {"in.dbl"}, {{"in.dbl", dbl}, {"in.prj", "\n"}}, 0, "",
         {{"in.dbl.vrt", vrt_of(false, "-9999", "in.dbl")}}},
        {"prj_folder_no_srs", {"in.dbl"}, {{"in.dbl", dbl}}, 0, "", {{"in.dbl.vrt", vrt_of(false, "-9999", "in.dbl")}},
         {}, [](const fs::path& dir) { fs::create_directories(dir / "in.prj"); }},
        {"vrt_cannot_be_written", {"in.dbl", "missing/in.vrt"}, {{"in.dbl", dbl}}, 4,
         "error writing missing/in.vrt\n", {}, {"missing"}},
    };
}

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class VrtHelper : public ::testing::TestWithParam<Case> {};

TEST_P(VrtHelper, StatusOutputAndFiles)
{
    const Case& c = GetParam();
    const fs::path dir = e2e::fresh_dir("vrt_" + c.name);
    for (const auto& [name, bytes] : c.inputs)
        e2e::write_file(dir / name, bytes);
    if (c.setup)
        c.setup(dir);
    const e2e::Outcome outcome = e2e::run_program(vrt_exe(), dir, c.args, "");
    // Standard error shows what a launcher (an emulator) had to say about a failed run.
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    EXPECT_EQ(outcome.out, e2e::text_mode(c.out)) << outcome.err;
    if (e2e::gridbin_launcher().empty()) {
        EXPECT_EQ(outcome.err, "");
    }
    for (const auto& [name, bytes] : c.outputs) {
        EXPECT_TRUE(fs::exists(dir / name)) << name;
        EXPECT_EQ(e2e::read_file(dir / name), bytes) << name;
    }
    for (const std::string& name : c.absent)
        EXPECT_FALSE(fs::exists(dir / name)) << name;
}

INSTANTIATE_TEST_SUITE_P(Cases, VrtHelper, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
