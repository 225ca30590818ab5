#include "grid/vrt.h"

#include "grid/binary_layout.h"
#include "grid/number_text.h"

namespace grid {
namespace {

// File names may hold any character; these five would break the XML.
std::string xml_escaped(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&apos;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

}  // namespace

VrtLayout vrt_layout(const GridHeader& header, GridEncoding encoding)
{
    VrtLayout layout;
    layout.columns = walk_count(header.ncols);
    layout.rows = walk_count(header.nrows);
    layout.value_bytes = value_width(encoding);
    layout.image_offset = header_bytes(encoding);
    return layout;
}

bool layout_fills_file(const VrtLayout& layout, long long file_bytes)
{
    if (layout.columns < 1 || layout.rows < 1 || file_bytes < layout.image_offset)
        return false;
    // Divided rather than multiplied: columns * rows * 8 can pass 64 bits.
    const std::int64_t cells_bytes = file_bytes - layout.image_offset;
    const std::int64_t line_bytes = std::int64_t{layout.columns} * layout.value_bytes;
    return cells_bytes % line_bytes == 0 && cells_bytes / line_bytes == layout.rows;
}

std::string vrt_document(const GridHeader& header, GridEncoding encoding, const std::string& source,
                         bool relative_to_vrt, const std::string& srs)
{
    const VrtLayout layout = vrt_layout(header, encoding);
    // The same sum GDAL's own text grid reader makes for the top edge.
    const double top = header.yllcorner + layout.rows * header.cellsize;
    const std::int64_t line_bytes = std::int64_t{layout.columns} * layout.value_bytes;
    const struct { const char* key; double value; } statistics[] = {
        {"cell_count", header.cell_count}, {"min_value", header.min_value},
        {"max_value", header.max_value},   {"value_sum", header.value_sum},
        {"mean_value", header.mean_value}, {"std_dev", header.std_dev},
    };

    std::string vrt = "<VRTDataset rasterXSize=\"" + std::to_string(layout.columns) + "\" rasterYSize=\"" +
                      std::to_string(layout.rows) + "\">\n";
    std::size_t srs_end = srs.size();
    while (srs_end > 0 && is_blank(srs[srs_end - 1]))
        --srs_end;
    if (srs_end > 0)
        vrt += "  <SRS>" + xml_escaped(srs.substr(0, srs_end)) + "</SRS>\n";
    vrt += "  <GeoTransform>" + formatted_number(header.xllcorner) + ", " +
           formatted_number(header.cellsize) + ", 0, " + formatted_number(top) + ", 0, " +
           formatted_number(-header.cellsize) + "</GeoTransform>\n";
    vrt += "  <VRTRasterBand dataType=\"";
    vrt += encoding == GridEncoding::single ? "Float32" : "Float64";
    vrt += "\" band=\"1\" subClass=\"VRTRawRasterBand\">\n";
    vrt += "    <Metadata>\n";
    for (const auto& s : statistics)
        vrt += "      <MDI key=\"" + std::string(s.key) + "\">" + formatted_number(s.value) + "</MDI>\n";
    vrt += "    </Metadata>\n";
    vrt += "    <NoDataValue>" + formatted_number(header.nodata_value) + "</NoDataValue>\n";
    vrt += "    <SourceFilename relativeToVRT=\"" + std::string(relative_to_vrt ? "1" : "0") + "\">" +
           xml_escaped(source) + "</SourceFilename>\n";
    vrt += "    <ImageOffset>" + std::to_string(layout.image_offset) + "</ImageOffset>\n";
    vrt += "    <PixelOffset>" + std::to_string(layout.value_bytes) + "</PixelOffset>\n";
    vrt += "    <LineOffset>" + std::to_string(line_bytes) + "</LineOffset>\n";
    vrt += "    <ByteOrder>LSB</ByteOrder>\n";
    vrt += "  </VRTRasterBand>\n";
    vrt += "</VRTDataset>\n";
    return vrt;
}

}  // namespace grid
