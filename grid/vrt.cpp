/*
 * Builds the XML text of a GDAL virtual raster that describes a binary grid file as one raw band,
 * without touching that file. vrt_layout turns the header and encoding into counts, value width
 * and data offset; layout_holds_cells compares these with a file's size, and vrt_document writes
 * them out. vrt_document escapes the source name and SRS but does not validate them: xml_can_carry
 * is the separate test for text that XML cannot hold even escaped.
 */
#include "grid/vrt.h"

#include <cstddef>
#include <cstdint>

#include "grid/binary/binary_layout.h"
#include "grid/text/number_text.h"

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

// The length of the UTF-8 sequence at `at` when it is well formed and its character is one
// XML 1.0 allows (no surrogate, no U+FFFE or U+FFFF), else 0.
std::size_t xml_character_length(const std::string& text, std::size_t at)
{
    // Goes through unsigned char, since a plain char may be signed and bytes from 0x80 up would
    // then compare as negative.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    // The mask keeps the lead byte's payload bits. For E2 82 AC the length is 3 and the mask 0x0F,
    // giving 2, then 0x82, then 0x20AC.
    std::uint32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Smallest code for each length, indexed by length. It refuses overlong forms: E0 80 80
    // decodes to 0, below 0x800.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE ||
        code == 0xFFFF)
        return 0;
    return length;
}

const char byte_order_mark[] = "\xEF\xBB\xBF";

}  // namespace

bool xml_can_carry(const std::string& text, bool line_controls)
{
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        // Control characters must be refused here, because xml_character_length accepts every byte
        // below 0x80.
        if (c < 0x20 && !(line_controls && (c == '\t' || c == '\n' || c == '\r')))
            return false;
        const std::size_t length = xml_character_length(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

VrtLayout vrt_layout(const GridHeader& header, GridEncoding encoding)
{
    VrtLayout layout;
    layout.columns = walk_count(header.ncols);
    layout.rows = walk_count(header.nrows);
    layout.value_bytes = value_width(encoding);
    layout.image_offset = header_bytes(encoding);
    return layout;
}

bool layout_holds_cells(const VrtLayout& layout, long long file_bytes)
{
    if (layout.columns < 1 || layout.rows < 1 || file_bytes < layout.image_offset)
        return false;
    const std::int64_t line_bytes = std::int64_t{layout.columns} * layout.value_bytes;
    // Dividing avoids the product of rows and line bytes, which could overflow. Only whole lines
    // count: with 12-byte lines, 35 bytes after the offset hold 2 rows and 36 hold 3; extra bytes
    // at the end do no harm.
    return (file_bytes - layout.image_offset) / line_bytes >= layout.rows;
}

std::string vrt_document(const GridHeader& header, GridEncoding encoding, const std::string& source,
                         bool relative_to_vrt, const std::string& srs)
{
    const VrtLayout layout = vrt_layout(header, encoding);
    const double top = top_edge(header, header.cellsize);
    const std::int64_t line_bytes = std::int64_t{layout.columns} * layout.value_bytes;
    const StatsValues statistics = stats_values(header_statistics(header));

    std::string vrt = "<VRTDataset rasterXSize=\"" + std::to_string(layout.columns) + "\" rasterYSize=\"" +
                      std::to_string(layout.rows) + "\">\n";
    // GDAL reads no WKT after a byte-order mark, which some editors put first.
    const std::size_t srs_start = srs.rfind(byte_order_mark, 0) == 0 ? 3 : 0;
    std::size_t srs_end = srs.size();
    while (srs_end > srs_start && is_blank(srs[srs_end - 1]))
        --srs_end;
    // An SRS that is empty, or blank after the mark, gets no element at all.
    if (srs_end > srs_start)
        vrt += "  <SRS>" + xml_escaped(srs.substr(srs_start, srs_end - srs_start)) + "</SRS>\n";
    // The origin is the top left corner, so the header's lower y is replaced by the top edge and
    // the row step is negative. The zeros mean no rotation.
    vrt += "  <GeoTransform>" + formatted_number(header.xllcorner) + ", " +
           formatted_number(header.cellsize) + ", 0, " + formatted_number(top) + ", 0, " +
           formatted_number(-header.cellsize) + "</GeoTransform>\n";
    vrt += "  <VRTRasterBand dataType=\"";
    vrt += encoding == GridEncoding::single ? "Float32" : "Float64";
    vrt += "\" band=\"1\" subClass=\"VRTRawRasterBand\">\n";
    vrt += "    <Metadata>\n";
    for (int i = 0; i < stats_count; ++i)
        vrt += "      <MDI key=\"" + std::string(stats_names[i]) + "\">" +
               formatted_number(statistics[static_cast<std::size_t>(i)]) + "</MDI>\n";
    vrt += "    </Metadata>\n";
    vrt += "    <NoDataValue>" + formatted_number(header.nodata_value) + "</NoDataValue>\n";
    // A relative name that begins with a space gets "./" in front, which names the same file but
    // keeps the space from being the first character of the element's text.
    vrt += "    <SourceFilename relativeToVRT=\"" + std::string(relative_to_vrt ? "1" : "0") + "\">" +
           xml_escaped(relative_to_vrt && !source.empty() && source[0] == ' ' ? "./" + source : source) +
           "</SourceFilename>\n";
    vrt += "    <ImageOffset>" + std::to_string(layout.image_offset) + "</ImageOffset>\n";
    // Values lie side by side and lines follow each other without padding, so the line offset is
    // just columns times value width.
    vrt += "    <PixelOffset>" + std::to_string(layout.value_bytes) + "</PixelOffset>\n";
    vrt += "    <LineOffset>" + std::to_string(line_bytes) + "</LineOffset>\n";
    vrt += "    <ByteOrder>LSB</ByteOrder>\n";
    vrt += "  </VRTRasterBand>\n";
    vrt += "</VRTDataset>\n";
    return vrt;
}

}  // namespace grid
