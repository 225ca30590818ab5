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

namespace e2e {
namespace {

namespace fs = std::filesystem;


// A 3 x 2 grid as gridbin writes it: header, statistics, cells.
std::string grid_bytes(bool single, double nodata)
{
    // Twelve header values come first, then six cells row by row, so the size is 12 * 8 + 6 * 8 =
    // 144 bytes as double and 12 * 4 + 6 * 4 = 72 as single. The statistics must agree with the
    // cells: without the nodata cell there are five, 2, 1, -1, 0 and -2, with sum and mean 0.
    // Their squares add up to 10, and 10 / (5 - 1) = 2.5 gives the standard deviation as its root.
    // Changing a cell means changing these values and vrt_of() with them.
    return binary(single, {3, 2, 100.5, -20.25, 0.5, nodata, 5, -2, 2, 0, 0, std::sqrt(2.5), 2, 1, nodata, -1, 0, -2});
}

// Compared byte for byte, both for the help options and for a wrong number of names (status 1), so
// a change to the program's help text has to be repeated here. The last two literals join into one
// output line: there is no line end after "and".
const std::string usage =
    "gridbin-vrt: writes a GDAL VRT that opens a single or double grid of gridbin\n"
    "usage : gridbin-vrt <grid> [<vrt>] [-f:s|d]\n"
    "<vrt> defaults to <grid>.vrt; -f:s|d names the encoding when the nodata value is not -9999 and "
    "the file size does not tell it\n";

// The VRT of the 3 x 2 grid: the top edge is -20.25 + 2 * 0.5.
std::string vrt_of(bool single, const std::string& nodata, const std::string& source, const std::string& srs = "")
{
    // Everything here is fixed by the 3 x 2 grid except the encoding and the three strings. Those
    // are inserted as they stand, so a caller passes them already escaped for XML, such as
    // a&amp;b.dbl. The image offset is the header size, 12 values of 4 or 8 bytes, and the line
    // offset is 3 columns times the cell size, 12 or 24. The standard deviation differs by
    // encoding because the root of 2.5 was rounded to a float before it is printed with a double's
    // digits. An empty srs leaves out the whole element, not just its text.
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

// Rows of gridbin-vrt runs: it reads no answers.
std::vector<Case> cases()
{
    const std::string dbl = grid_bytes(false, -9999);
    const std::string flt = grid_bytes(true, -9999);
    const std::string dbl_32768 = grid_bytes(false, -32768);
    const std::string flt_32768 = grid_bytes(true, -32768);
    const std::string text = "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n5\n";
    // ncols 3.5: 3 whole columns, whose cells fill the file as 3 x 2 would.
    const std::string dbl_fractional_32768 =
        binary(false, {3.5, 2, 100.5, -20.25, 0.5, -32768, 5, -2, 2, 0, 0, std::sqrt(2.5), 2, 1, -32768, -1, 0, -2});
    std::string no_columns = dbl;
    const double zero = 0;
    std::memcpy(no_columns.data(), &zero, 8);
    const std::string prj = "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,"
                            "298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";
    std::string prj_escaped;
    for (char c : prj)
        prj_escaped += c == '"' ? std::string("&quot;") : std::string(1, c);
    std::string utf16 = "\xFF\xFE";
    for (char c : prj)
        utf16 += std::string(1, c) + '\0';
    const std::string latin1 = "GEOGCS[\"Lat\xE9ral\"]";
    std::vector<Case> rows = {
        {.name = "no_arguments", .status = 1, .out = usage},
        {.name = "help", .args = {"--help"}, .out = usage},
        {.name = "help_short", .args = {"-h"}, .out = usage},
        {.name = "version", .args = {"--version"}, .out = "gridbin-vrt " GRIDBIN_PROJECT_VERSION "\n"},
        {.name = "help_beside_a_grid_is_a_name", .args = {"--help", "out.vrt"}, .status = 98,
         .out = "could not open input file --help\n", .absent = {"out.vrt"}},
        {.name = "three_names", .args = {"a", "b", "c"}, .status = 1, .out = usage},
        {.name = "double_beside_the_grid", .args = {"in.dbl"}, .inputs = {{"in.dbl", dbl}},
         .outputs = {{"in.dbl.vrt", vrt_of(false, "-9999", "in.dbl")}, {"in.dbl", dbl}}},
        {.name = "single_named_vrt", .args = {"in.flt", "in.vrt"}, .inputs = {{"in.flt", flt}},
         .outputs = {{"in.vrt", vrt_of(true, "-9999", "in.flt")}}},
        {.name = "vrt_in_another_folder", .args = {"in.dbl", "sub/in.vrt"}, .inputs = {{"in.dbl", dbl}},
         .outputs = {{"sub/in.vrt", vrt_of(false, "-9999", "../in.dbl")}},
         .setup = [](const fs::path& dir) { fs::create_directories(dir / "sub"); }},
        {.name = "file_name_escaped", .args = {"a&b.dbl"}, .inputs = {{"a&b.dbl", dbl}},
         .outputs = {{"a&b.dbl.vrt", vrt_of(false, "-9999", "a&amp;b.dbl")}}},
        // gridbin writes binary outputs of any nodata value; their size tells the encoding
        {.name = "double_told_by_size", .args = {"in.bin"}, .inputs = {{"in.bin", dbl_32768}},
         .outputs = {{"in.bin.vrt", vrt_of(false, "-32768", "in.bin")}}},
        {.name = "single_told_by_size", .args = {"in.bin"}, .inputs = {{"in.bin", flt_32768}},
         .outputs = {{"in.bin.vrt", vrt_of(true, "-32768", "in.bin")}}},
        {.name = "single_named_by_option", .args = {"-f:s", "in.bin"}, .inputs = {{"in.bin", flt_32768 + "xyz"}},
         .outputs = {{"in.bin.vrt", vrt_of(true, "-32768", "in.bin")}}},
        {.name = "size_tells_nothing", .args = {"in.bin"}, .inputs = {{"in.bin", dbl_32768 + "x"}}, .status = 98,
         .out = "could not recognise file format (single or double) for in.bin\n", .absent = {"in.bin.vrt"}},
        // The size tells the encoding only by gridbin's rule, whole ncols and nrows; the option
        // still names it.
        {.name = "fractional_ncols_size_tells_nothing", .args = {"in.bin"}, .inputs = {{"in.bin", dbl_fractional_32768}},
         .status = 98, .out = "could not recognise file format (single or double) for in.bin\n",
         .absent = {"in.bin.vrt"}},
        {.name = "fractional_ncols_named_by_option", .args = {"in.bin", "-f:d"},
         .inputs = {{"in.bin", dbl_fractional_32768}}, .outputs = {{"in.bin.vrt", vrt_of(false, "-32768", "in.bin")}}},
        {.name = "text_grid", .args = {"in.asc"}, .inputs = {{"in.asc", text}}, .status = 98,
         .out = "in.asc is a text grid, which GDAL opens as it is\n", .absent = {"in.asc.vrt"}},
        {.name = "missing_grid", .args = {"none.dbl"}, .status = 98, .out = "could not open input file none.dbl\n",
         .absent = {"none.dbl.vrt"}},
        {.name = "header_cut_short", .args = {"in.bin", "-f:d"}, .inputs = {{"in.bin", dbl.substr(0, 50)}},
         .status = 1, .out = "error reading file header from in.bin\n", .absent = {"in.bin.vrt"}},
        {.name = "no_cells", .args = {"in.dbl"}, .inputs = {{"in.dbl", no_columns}}, .status = 2,
         .out = "no cells to describe in in.dbl: ncols 0, nrows 2\n", .absent = {"in.dbl.vrt"}},
        {.name = "vrt_is_the_grid", .args = {"in.dbl", "./in.dbl"}, .inputs = {{"in.dbl", dbl}}, .status = 4,
         .out = "error writing ./in.dbl: it is the grid itself\n", .outputs = {{"in.dbl", dbl}}},
        // The grid's .prj, as gridbin copies it beside its outputs, becomes the VRT's SRS,
        // escaped for XML and without its line end.
        {.name = "srs_from_the_prj", .args = {"in.dbl"}, .inputs = {{"in.dbl", dbl}, {"in.prj", prj + "\r\n"}},
         .outputs = {{"in.dbl.vrt", vrt_of(false, "-9999", "in.dbl", prj_escaped)}, {"in.prj", prj + "\r\n"}}},
        {.name = "srs_of_a_named_vrt", .args = {"in.flt", "sub/other.vrt"},
         .inputs = {{"in.flt", flt}, {"in.prj", prj}},
         .outputs = {{"sub/other.vrt", vrt_of(true, "-9999", "../in.flt", prj_escaped)}},
         .setup = [](const fs::path& dir) { fs::create_directories(dir / "sub"); }},
        {.name = "empty_prj_no_srs", .args = {"in.dbl"}, .inputs = {{"in.dbl", dbl}, {"in.prj", "\n"}},
         .outputs = {{"in.dbl.vrt", vrt_of(false, "-9999", "in.dbl")}}},
        // A grid named as a .prj is its own .prj name: no coordinate system, not an unreadable one.
        {.name = "grid_named_prj", .args = {"in.prj"}, .inputs = {{"in.prj", dbl}},
         .outputs = {{"in.prj.vrt", vrt_of(false, "-9999", "in.prj")}, {"in.prj", dbl}}},
        // Only a missing .prj means none: a folder there cannot be read.
        {.name = "prj_folder_unreadable", .args = {"in.dbl"}, .inputs = {{"in.dbl", dbl}}, .status = 98,
         .out = "error reading from in.prj\n", .absent = {"in.dbl.vrt"},
         .setup = [](const fs::path& dir) { fs::create_directories(dir / "in.prj"); }},
        // A grid shorter than its header claims: GDAL would read the missing cells as 0.
        {.name = "grid_cut_short", .args = {"in.dbl"}, .inputs = {{"in.dbl", dbl.substr(0, 120)}}, .status = 5,
         .out = "in.dbl holds 120 bytes, too few for the 96-byte header and 3 x 2 double cells\n",
         .absent = {"in.dbl.vrt"}},
        {.name = "grid_one_byte_short", .args = {"in.flt", "-f:s"}, .inputs = {{"in.flt", flt.substr(0, 71)}},
         .status = 5, .out = "in.flt holds 71 bytes, too few for the 48-byte header and 3 x 2 single cells\n",
         .absent = {"in.flt.vrt"}},
        // Opened as gridbin opens its input: only a regular file.
        {.name = "grid_is_a_folder", .args = {"sub"}, .status = 98, .out = "could not open input file sub\n",
         .absent = {"sub.vrt"}, .setup = [](const fs::path& dir) { fs::create_directories(dir / "sub"); }},
        {.name = "vrt_is_the_grids_prj", .args = {"in.dbl", "in.prj"}, .inputs = {{"in.dbl", dbl}, {"in.prj", prj}},
         .status = 4, .out = "error writing in.prj: it is the grid's .prj\n", .outputs = {{"in.prj", prj}}},
        {.name = "vrt_is_a_folder", .args = {"in.dbl", "sub"}, .inputs = {{"in.dbl", dbl}}, .status = 4,
         .out = "error writing sub\n", .setup = [](const fs::path& dir) { fs::create_directories(dir / "sub"); }},
        // Names XML carries as they are; GDAL drops blanks at the start of the element.
        {.name = "name_with_leading_blank", .args = {" lead.dbl"}, .inputs = {{" lead.dbl", dbl}},
         .outputs = {{" lead.dbl.vrt", vrt_of(false, "-9999", "./ lead.dbl")}}},
        {.name = "name_in_utf8", .args = {"h\xC3\xB6he.dbl"}, .inputs = {{"h\xC3\xB6he.dbl", dbl}},
         .outputs = {{"h\xC3\xB6he.dbl.vrt", vrt_of(false, "-9999", "h\xC3\xB6he.dbl")}}},
        // A .prj XML cannot carry would break the VRT, or lose its SRS: refused.
        {.name = "prj_in_utf16", .args = {"in.dbl"}, .inputs = {{"in.dbl", dbl}, {"in.prj", utf16}}, .status = 98,
         .out = "in.prj is not text a VRT can hold: not UTF-8, or zero or control bytes\n", .absent = {"in.dbl.vrt"}},
        {.name = "prj_control_byte_first", .args = {"in.dbl"}, .inputs = {{"in.dbl", dbl}, {"in.prj", "\x01" + prj}},
         .status = 98, .out = "in.prj is not text a VRT can hold: not UTF-8, or zero or control bytes\n",
         .absent = {"in.dbl.vrt"}},
        {.name = "prj_in_latin1", .args = {"in.dbl"}, .inputs = {{"in.dbl", dbl}, {"in.prj", latin1}},
         .status = 98, .out = "in.prj is not text a VRT can hold: not UTF-8, or zero or control bytes\n",
         .absent = {"in.dbl.vrt"}},
        {.name = "prj_surrogate_in_utf8", .args = {"in.dbl"}, .inputs = {{"in.dbl", dbl}, {"in.prj", prj + "\xED\xA0\x80"}},
         .status = 98, .out = "in.prj is not text a VRT can hold: not UTF-8, or zero or control bytes\n",
         .absent = {"in.dbl.vrt"}},
        // Tabs and line ends are text; a byte-order mark (GDAL reads no WKT after one) is left out.
        {.name = "prj_with_tabs_and_line_ends", .args = {"in.dbl"}, .inputs = {{"in.dbl", dbl}, {"in.prj", "\t" + prj + "\r\n\r\n"}},
         .outputs = {{"in.dbl.vrt", vrt_of(false, "-9999", "in.dbl", "\t" + prj_escaped)}}},
        {.name = "prj_with_byte_order_mark", .args = {"in.dbl"}, .inputs = {{"in.dbl", dbl}, {"in.prj", "\xEF\xBB\xBF" + prj}},
         .outputs = {{"in.dbl.vrt", vrt_of(false, "-9999", "in.dbl", prj_escaped)}}},
        {.name = "vrt_cannot_be_written", .args = {"in.dbl", "missing/in.vrt"}, .inputs = {{"in.dbl", dbl}},
         .status = 4, .out = "error writing missing/in.vrt\n", .absent = {"missing"}},
    };
    // Names Windows cannot hold: a blank at the end, control bytes, bytes that are not UTF-8.
    if (!windows_expected()) {
        rows.insert(rows.end(), {
            {.name = "name_with_trailing_blank", .args = {"trail.dbl "}, .inputs = {{"trail.dbl ", dbl}},
             .outputs = {{"trail.dbl .vrt", vrt_of(false, "-9999", "trail.dbl ")}}},
            // Names XML cannot carry: refused, no VRT.
            {.name = "name_with_control_byte", .args = {"a\x01.dbl", "a.vrt"}, .inputs = {{"a\x01.dbl", dbl}},
             .status = 4, .out = "error writing a.vrt: the grid's name holds bytes XML cannot carry (not UTF-8, or "
                                 "control bytes)\n", .absent = {"a.vrt"}},
            {.name = "name_with_tab", .args = {"a\tb.dbl", "a.vrt"}, .inputs = {{"a\tb.dbl", dbl}},
             .status = 4, .out = "error writing a.vrt: the grid's name holds bytes XML cannot carry (not UTF-8, or "
                                 "control bytes)\n", .absent = {"a.vrt"}},
            {.name = "name_not_utf8", .args = {"h\xF6he.dbl", "a.vrt"}, .inputs = {{"h\xF6he.dbl", dbl}},
             .status = 4, .out = "error writing a.vrt: the grid's name holds bytes XML cannot carry (not UTF-8, or "
                                 "control bytes)\n", .absent = {"a.vrt"}},
        });
    }
    for (Case& row : rows)
        row.program = Program::gridbin_vrt;
    return rows;
}

}  // namespace

// One body serves the whole table: gtest runs it once for each row and reports each as its own
// test, so a new case needs only a new row.
TEST_P(VrtHelper, StatusOutputAndFiles)
{
    check(GetParam(), "vrt_");
}

namespace {

// ValuesIn copies the rows, so the temporary vector from cases() may go away afterwards. gtest
// needs the names it gets from case_name to be unique and made of letters, digits and underscores,
// which is the reason to keep row names in that form.
INSTANTIATE_TEST_SUITE_P(Cases, VrtHelper, ::testing::ValuesIn(cases()), case_name);

}  // namespace
}  // namespace e2e
