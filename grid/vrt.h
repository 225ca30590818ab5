#pragma once
// A GDAL virtual raster (VRT) document that describes a binary grid as a raw raster band, so
// that GDAL and the programs built on it (QGIS among them) open the grid as it is, without a
// conversion: the header size as the image offset, little-endian 32-bit or 64-bit floats,
// nrows lines of ncols values from the top row down, and the nodata value of the header.

#include <cstdint>
#include <string>

#include "grid/base/grid_header.h"

namespace grid {

struct VrtLayout {
    std::int32_t columns = 0;     // raster width: the whole columns of the header
    std::int32_t rows = 0;        // raster height: the whole rows of the header
    std::int64_t image_offset = 0;  // bytes of the binary header
    int value_bytes = 0;          // 4 or 8
};

// The raster layout of a binary grid with this header. columns or rows 0 when the header
// describes no cells (GDAL rasters have at least one).
VrtLayout vrt_layout(const GridHeader& header, GridEncoding encoding);

// True when a file of `file_bytes` bytes holds at least the header and the cells of `layout`
// (GDAL would read the cells beyond its end as 0).
bool layout_holds_cells(const VrtLayout& layout, long long file_bytes);

// True when `text` is UTF-8 that an XML 1.0 document can carry (escaped): well formed, no
// zero byte and no control character but, with `line_controls`, tab, line feed and carriage
// return. A VRT is such a document: a name or a .prj with other bytes would break it.
bool xml_can_carry(const std::string& text, bool line_controls);

// The whole VRT document. `source` is the grid's file name as the VRT should refer to it,
// relative to the VRT's own folder when `relative_to_vrt`. The geotransform is
// (xllcorner, cellsize, 0, yllcorner + rows * cellsize, 0, -cellsize), every number written
// so that it reads back as the same 64-bit value; the six statistics of the header go into
// the band's metadata under their header names. A non-empty `srs` (the text of the grid's
// .prj) goes into the SRS element, without a byte-order mark at its start and the blanks at
// its end. A relative source that starts with a blank is written as "./ name", since GDAL
// drops the blanks at the start of the element. Both must be text xml_can_carry (the source
// without, the srs with line controls). Does not print, does not
// touch files.
std::string vrt_document(const GridHeader& header, GridEncoding encoding, const std::string& source,
                         bool relative_to_vrt, const std::string& srs = {});

}  // namespace grid
