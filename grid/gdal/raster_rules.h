#pragma once
// What a raster read or written through GDAL is made of that is not GDAL's own: where its cells
// lie, the cell types of a GeoTIFF output, which creation options change values, and the files
// GDAL reads beside a raster. The same in builds with and without GDAL (raster_rules.cpp).

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "grid/base/grid_header.h"

namespace grid {

// What a raster read through GDAL says of its cells beside their values, carried to a GeoTIFF
// output: GDAL's AREA_OR_POINT ("Area": a value stands for its cell's area, "Point": for its
// centre), the band's description and its unit; each empty where the input has none (a text or
// binary grid has none).
struct CellLabels {
    std::string area_or_point;
    std::string description;
    std::string unit;
};

// Where a raster's cells lie: GDAL's geotransform (x of the upper-left corner, cell width,
// 0, y of the upper-left corner, 0, minus the cell height), and the coordinate system as WKT
// (empty when the raster has none); and the labels that go with them.
struct Placement {
    bool georeferenced = false;  // false: no geotransform at all (cells of 1 from 0, 0)
    std::array<double, 6> transform{0, 1, 0, 0, 0, -1};
    std::string crs_wkt;
    CellLabels labels;
};

// The placement of a grid read from its header: upper-left corner at top_edge(header, dy).
Placement placement_from_header(const GridHeader& header, const CellSides& sides);

// The cell types a GeoTIFF output may have: every one that QGIS and GDAL 3.6 read, bar the
// 64-bit integers (QGIS 3.22 reads none) and the complex ones.
enum class CellType { float64, float32, int32, int16, byte, uint16, uint32 };

// Every cell type, each once.
inline constexpr CellType cell_types[] = {CellType::float64, CellType::float32, CellType::int32, CellType::int16,
                                          CellType::byte,    CellType::uint16,  CellType::uint32};

// GDAL's names: "Float64", "Float32", "Int32", "Int16", "Byte", "UInt16", "UInt32".
const char* cell_type_name(CellType type);

// True when `value` is held exactly by a cell of `type`: a whole number within its range for
// the integer types (never NaN or an infinity), a value that survives the narrowing to 32
// bits for Float32 (NaN and the infinities included); always for Float64.
bool cell_type_holds(CellType type, double value);

// Where the name of the creation option `option` ends, as GDAL reads it: at its first '=' or
// ':' (NAME=VALUE and NAME:VALUE); npos when it has neither.
std::size_t creation_option_separator(const std::string& option);

// True when the creation option `option` (NAME=VALUE or NAME:VALUE, the name in any letter case)
// makes GDAL store other values than those written: fewer bits (NBITS), bits discarded
// (DISCARD_LSB), or a lossy LERC (MAX_Z_ERROR other than 0, or a value that is not a number).
bool creation_option_changes_values(const std::string& option);

// The files beside the raster `name` that GDAL reads as part of its cells: overviews (.ovr), a
// mask (.msk), each in both letter cases, and GDAL's own metadata (.aux.xml: statistics, nodata,
// coordinate system).
std::vector<std::string> cell_side_files(const std::string& name);

// The files beside the GeoTIFF `name` that GDAL may read for its place alone: world files
// (.tfw, .tifw, .wld, each in both letter cases) and a MapInfo .tab, under the name's stem.
std::vector<std::string> place_side_files(const std::string& name);

// Both of the above: every file GDAL reads with the GeoTIFF `name`.
std::vector<std::string> geotiff_side_files(const std::string& name);

}  // namespace grid
