#include <gtest/gtest.h>

#include <string>

#include "grid/vrt.h"

namespace {

using grid::GridEncoding;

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
    h.std_dev = 1.5811388300841898;
    return h;
}

TEST(VrtDocument, DescribesADoubleGridAsARawBand)
{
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

TEST(VrtDocument, DescribesASingleGridWithWholeColumnsAndRows)
{
    const std::string vrt = grid::vrt_document(header_of(3.7, 2.5), GridEncoding::single, "/data/x.flt", false);
    for (const char* part : {"rasterXSize=\"3\" rasterYSize=\"2\"", "dataType=\"Float32\"",
                             "<SourceFilename relativeToVRT=\"0\">/data/x.flt</SourceFilename>",
                             "<ImageOffset>48</ImageOffset>", "<PixelOffset>4</PixelOffset>",
                             "<LineOffset>12</LineOffset>"})
        EXPECT_NE(vrt.find(part), std::string::npos) << part;
}

TEST(LayoutFillsFile, TellsTheEncodingFromTheFileSize)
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
    };
    for (const auto& c : cases) {
        const grid::VrtLayout layout = grid::vrt_layout(header_of(c.ncols, c.nrows), c.encoding);
        EXPECT_EQ(grid::layout_fills_file(layout, c.size), c.fits) << c.ncols << " x " << c.nrows << ", " << c.size;
    }
}

}  // namespace
