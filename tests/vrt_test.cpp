/*
 * Checks how a binary grid is described to GDAL as a raw-band VRT, and the size and text checks
 * that go with it. The tests of the document and of the layout build a small header in memory and
 * pass it on with an encoding, while the size and text checks take plain values from tables of
 * cases. Sizes are written as header bytes plus cell bytes, 96 for a double grid and 48 for a
 * single one. No file is opened and no state is shared, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "grid/binary/binary_grid.h"
#include "grid/vrt.h"

namespace {

using grid::GridEncoding;

// Only the counts vary; corner, cell size and statistics stay fixed, so the statistics are not
// derived from ncols and nrows.
grid::GridHeader header_of(double ncols, double nrows)
{
    grid::GridHeader h;
    h.ncols = ncols;
    h.nrows = nrows;
    h.xllcorner = 5.741666666667;
    h.yllcorner = 49.441666666667;
    h.cellsize = 0.008333333333;
    h.nodata_value = -9999;
    h.cell_count = 5;
    h.min_value = -2;
    h.max_value = 2;
    h.mean_value = 0;
    // The sample deviation of -2, -1, 0, 1, 2: squares sum to 10, 10 / (5 - 1) = 2.5, and its root
    // is this value.
    h.std_dev = 1.5811388300841898;
    return h;
}

TEST(VrtDocument, DescribesADoubleGridAsARawBand)
{
    // The whole text is compared, so a change in element order, indentation or number format fails
    // here. Offsets follow from the encoding: cells start after 96 bytes, each takes 8, and a row
    // of 3 takes 24.
    EXPECT_EQ(grid::vrt_document(header_of(3, 2), GridEncoding::double_, "a&b <c>.dbl", true),
              "<VRTDataset rasterXSize=\"3\" rasterYSize=\"2\">\n"
              // the top edge is yllcorner + 2 * cellsize as 64-bit sums give it, to the last bit
              "  <GeoTransform>5.741666666667, 0.008333333333, 0, 49.458333333332995, 0, -0.008333333333"
              "</GeoTransform>\n"
              "  <VRTRasterBand dataType=\"Float64\" band=\"1\" subClass=\"VRTRawRasterBand\">\n"
              "    <Metadata>\n"
              "      <MDI key=\"cell_count\">5</MDI>\n"
              "      <MDI key=\"min_value\">-2</MDI>\n"
              "      <MDI key=\"max_value\">2</MDI>\n"
              "      <MDI key=\"value_sum\">0</MDI>\n"
              "      <MDI key=\"mean_value\">0</MDI>\n"
              "      <MDI key=\"std_dev\">1.5811388300841898</MDI>\n"
              "    </Metadata>\n"
              "    <NoDataValue>-9999</NoDataValue>\n"
              "    <SourceFilename relativeToVRT=\"1\">a&amp;b &lt;c&gt;.dbl</SourceFilename>\n"
              "    <ImageOffset>96</ImageOffset>\n"
              "    <PixelOffset>8</PixelOffset>\n"
              "    <LineOffset>24</LineOffset>\n"
              "    <ByteOrder>LSB</ByteOrder>\n"
              "  </VRTRasterBand>\n"
              "</VRTDataset>\n");
}

// Fractional counts are cut, not rounded: 3.7 columns give 3, so a row is 3 * 4 = 12 bytes.
TEST(VrtDocument, DescribesASingleGridWithWholeColumnsAndRows)
{
    const std::string vrt = grid::vrt_document(header_of(3.7, 2.5), GridEncoding::single, "/data/x.flt", false);
    for (const char* part : {"rasterXSize=\"3\" rasterYSize=\"2\"", "dataType=\"Float32\"",
                             "<SourceFilename relativeToVRT=\"0\">/data/x.flt</SourceFilename>",
                             "<ImageOffset>48</ImageOffset>", "<PixelOffset>4</PixelOffset>",
                             "<LineOffset>12</LineOffset>"})
        EXPECT_NE(vrt.find(part), std::string::npos) << part;
}

// The size must match exactly: 3 x 2 doubles need 96 + 48 bytes, and one byte less or more is
// refused. A zero count is refused even where the size equals the bare header.
TEST(BinarySizeFits, TellsTheEncodingFromTheFileSize)
{
    // ncols, nrows, encoding, file size, fits
    const struct { double ncols, nrows; GridEncoding encoding; long long size; bool fits; } cases[] = {
        {3, 2, GridEncoding::double_, 96 + 48, true},
        {3, 2, GridEncoding::double_, 96 + 47, false},
        {3, 2, GridEncoding::double_, 96 + 49, false},
        {3, 2, GridEncoding::double_, 96 + 72, false},  // a whole row more
        {3, 2, GridEncoding::single, 48 + 24, true},
        {3, 2, GridEncoding::single, 96 + 48, false},
        {0, 2, GridEncoding::single, 48, false},
        {3, 0, GridEncoding::double_, 96, false},
        {3, 2, GridEncoding::double_, -1, false},  // a pipe
        // 2^31 - 1 squared times 8 bytes is beyond 64 bits
        {2147483647, 2147483647, GridEncoding::double_, 96 + 8LL * 2147483647, false},
        {2147483647, 1, GridEncoding::double_, 96 + 8LL * 2147483647, true},
        // Counts that are not whole never fit, whatever cells they would walk.
        {3.5, 2, GridEncoding::double_, 96 + 48, false},
        {3, 2.25, GridEncoding::single, 48 + 24, false},
        {2147483648.0, 1, GridEncoding::double_, 96 + 8LL * 2147483648LL, false},  // beyond the supported sizes
    };
    for (const auto& c : cases)
        EXPECT_EQ(grid::binary_size_fits(c.ncols, c.nrows, c.encoding, c.size), c.fits)
            << c.ncols << " x " << c.nrows << ", " << c.size;
}

// Text, whether XML 1.0 can carry it: well-formed UTF-8 of characters XML allows.
TEST(XmlCanCarry, TakesUtf8TextAndRefusesOtherBytes)
{
    // line_controls admits tab, CR and LF but no other control character. The NUL case passes an
    // explicit length because a plain literal would end at the NUL.
    const struct { std::string text; bool line_controls; bool carried; } cases[] = {
        {"", false, true},
        {"dem 2.dbl", false, true},
        {"h\xC3\xB6he \xCF\x89 \xE2\x82\xAC \xF0\x9F\x8C\x8D", false, true},  // 2, 3 and 4 bytes
        {"a\tb\r\nc", true, true},
        {"a\tb", false, false},
        {"a\nb", false, false},
        {std::string("a\0b", 3), true, false},
        {"\x01GEOGCS", true, false},
        {"a\x1F", true, false},
        {"h\xF6he", true, false},              // Latin-1
        {"\xC3", true, false},                 // cut short
        {"\xC0\xAF", true, false},             // overlong
        {"\xED\xA0\x80", true, false},         // a surrogate
        {"\xEF\xBF\xBE", true, false},         // U+FFFE
        {"\xF4\x90\x80\x80", true, false},     // beyond U+10FFFF
        {"\xFF\xFEG\0", true, false},
        {"\x7F", true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(grid::xml_can_carry(c.text, c.line_controls), c.carried) << c.text;
}

// A relative name that starts with a blank gets "./" in front, so the blank is no longer the first
// character of the element's text.
TEST(VrtDocument, KeepsBlanksAtTheStartOfTheSourceAndDropsAByteOrderMark)
{
    const std::string vrt = grid::vrt_document(header_of(3, 2), GridEncoding::double_, " lead.dbl", true,
                                               "\xEF\xBB\xBFGEOGCS[]\r\n");
    EXPECT_NE(vrt.find("<SourceFilename relativeToVRT=\"1\">./ lead.dbl</SourceFilename>"), std::string::npos);
    // Both ends of the SRS text are trimmed: the three mark bytes in front and the line end
    // behind.
    EXPECT_NE(vrt.find("<SRS>GEOGCS[]</SRS>"), std::string::npos);
    // An absolute name starts with no blank.
    const std::string absolute = grid::vrt_document(header_of(3, 2), GridEncoding::double_, "/x/ a.dbl", false);
    // The leading ">" in the search shows that nothing was put before the slash.
    EXPECT_NE(absolute.find(">/x/ a.dbl</SourceFilename>"), std::string::npos);
}

// Unlike binary_size_fits, this accepts a longer file: the last cell ends at byte 144, so 143
// fails while 144 and 145 pass.
TEST(VrtLayout, HoldsCellsOnlyWhenTheFileReachesTheirEnd)
{
    const grid::VrtLayout layout = grid::vrt_layout(header_of(3, 2), GridEncoding::double_);
    EXPECT_FALSE(grid::layout_holds_cells(layout, 96 + 47));
    EXPECT_TRUE(grid::layout_holds_cells(layout, 96 + 48));
    EXPECT_TRUE(grid::layout_holds_cells(layout, 96 + 49));
    EXPECT_FALSE(grid::layout_holds_cells(layout, -1));
    // No overflow at the largest counts.
    const grid::VrtLayout huge = grid::vrt_layout(header_of(2147483647, 2147483647), GridEncoding::double_);
    // The cells need nearly 2^65 bytes. Wrapped to signed 64 bits that product would be negative,
    // and any file would seem long enough.
    EXPECT_FALSE(grid::layout_holds_cells(huge, 0x7FFFFFFFFFFFFFFF));
}

}  // namespace
