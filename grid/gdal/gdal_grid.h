#pragma once
// Rasters read and written through GDAL: any raster GDAL opens as an input, GeoTIFF as an
// output. This header speaks gridbin's records only; grid/gdal/gdal_module.cpp is the one file that
// includes GDAL's headers. It is built as a module of its own, which the programs load through
// grid/gdal/gdal_loaded.cpp the first time a run asks for one of these functions; a build without
// GDAL links grid/gdal/gdal_absent.cpp instead, whose functions answer that the support is not
// built in. Nothing here prints: GDAL's own error
// messages are kept quiet and handed back as text.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "grid/base/grid_header.h"

namespace grid {

// True when this build has GDAL support.
bool gdal_built_in();

// GDAL's release as it names itself ("3.6.2"); empty without GDAL support.
std::string gdal_release();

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

// The placement of a grid read from its header: upper-left corner at yll + rows * dy.
Placement placement_from_header(const GridHeader& header, const CellSides& sides);

// Why an input was not taken.
enum class GdalOpen {
    opened,
    not_a_raster,     // GDAL opens no raster of that name (or GDAL is not built in)
    several_bands,    // more than one band: `bands` tells how many
    not_north_up,     // a rotated geotransform, or one with cells of negative width or
                      // positive height (south-up)
    gcps_only,        // georeferenced by ground control points or RPCs alone
    complex_cells,    // cells of a complex type
    scaled_cells,     // a scale or offset on the band: the cells are not the values they stand for
    subdatasets,      // no band of its own, but subdatasets (a netCDF or HDF file of several
                      // variables): `bands` tells how many, `subdataset` names the first
};

struct GdalInput;  // an open raster, its strip of rows and its position

struct GdalInputResult {
    GdalOpen status = GdalOpen::not_a_raster;
    GdalInput* input = nullptr;  // set when opened; release with gdal_input_close
    int bands = 0;
    std::string driver;          // GDAL's short name of the driver that opened it
    std::string subdataset;      // GDAL's name of the first subdataset (status subdatasets)
};

// Opens `name` read-only as a raster, with any of GDAL's raster drivers, or only with
// `driver` when it is not empty. Checks that the raster is one band, north-up and not
// georeferenced by GCPs or RPCs alone, before anything is read.
GdalInputResult gdal_input_open(const std::string& name, const std::string& driver = {});

// The header of an open raster: its size, its lower-left corner and cellsize (cells whose
// width and height agree within a relative 1e-7 are square, with the width as cellsize,
// as GDAL's Esri ASCII writer does; others give `sides` dx and dy), its nodata value (the
// band's, NaN included; -9999 when it has none), and statistics slots of 0. `placement`
// gets the geotransform and coordinate system as they are.
void gdal_input_header(const GdalInput& input, GridHeader& header, CellSides& sides,
                       Placement& placement);

// Reads the next `count` cells, row after row, converted exactly to 64-bit values, into
// `cells`. Rows are read from GDAL in strips of whole rows of blocks (GDAL's block cache
// is capped at 4 MiB), never the whole band. Returns how many were read: `count` unless the
// raster ends or a read fails first (then `error` holds GDAL's message).
std::int32_t gdal_read_cells(GdalInput& input, double* cells, std::int32_t count, std::string& error);

void gdal_input_close(GdalInput* input);

// Every file GDAL reads for the open raster, as GDAL lists them (the raster's own file, its
// .hdr, .prj, world file, .aux.xml, overviews, a VRT's sources, ...); names as GDAL gives them.
std::vector<std::string> gdal_input_files(const GdalInput& input);

// The coordinate system `text` (WKT, or the older keyword lines of a .prj) as the Esri WKT
// that GDAL writes into a .prj beside an Esri ASCII grid. False when GDAL cannot read it.
bool gdal_esri_wkt(const std::string& text, std::string& esri_wkt);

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

// True when GDAL's GeoTIFF driver accepts every one of `options` ("NAME=VALUE") as a
// creation option; else false, with GDAL's complaint in `error`.
bool gdal_check_creation_options(const std::vector<std::string>& options, std::string& error);

struct GdalOutput;  // a GeoTIFF being written, its strip of rows and its statistics

struct GdalOutputResult {
    GdalOutput* output = nullptr;  // set when created; release with gdal_output_close
    std::string error;             // GDAL's message when it is not
};

// Creates the GeoTIFF `name` of `columns` x `rows` cells of `type` with GDAL's creation
// `options` ("NAME=VALUE"), the `placement` (the coordinate system given as WKT, or as the
// text of a .prj) and `nodata`. `crs_unread` tells that a coordinate system was given but GDAL
// could not read it, and the output has none.
GdalOutputResult gdal_output_create(const std::string& name, std::int32_t columns, std::int32_t rows,
                                    CellType type, const std::vector<std::string>& options,
                                    const Placement& placement, double nodata, bool& crs_unread);

// Adds one row of `columns` cells; rows go to GDAL a strip (the file's block height) at a
// time. False when a cell cannot be held by the output's type (`bad_column` then names it,
// and the row is not written) or when GDAL fails to write (`error` holds its message).
bool gdal_write_row(GdalOutput& output, const double* row, std::int32_t& bad_column, std::string& error);

// Rows handed to GDAL so far.
std::int64_t gdal_rows_written(const GdalOutput& output);

// Hands the pending rows to GDAL. False (with GDAL's message) when it fails.
bool gdal_flush_rows(GdalOutput& output, std::string& error);

// The band metadata, then the file closed: GDAL's STATISTICS_MINIMUM, _MAXIMUM, _MEAN,
// _STDDEV (of every cell written that is not nodata or NaN, population standard deviation)
// and _VALID_PERCENT, as `gdalinfo -stats` computes them, and gridbin's own six statistics
// from `header` slots 7-12 under the names the VRT of a binary grid gives them (cell_count,
// min_value, max_value, value_sum, mean_value, std_dev). False (with GDAL's message) when the
// file could not be completed.
bool gdal_output_finish(GdalOutput* output, const GridHeader& header, std::string& error);

// Abandons a GeoTIFF after a failure, without asking GDAL to complete it: GDAL would fill every
// block never written (a header of 65535 x 65535 cells takes 32 GiB). The dataset stays open
// and unflushed until the process ends; the file is the caller's to remove.
void gdal_output_close(GdalOutput* output);

// What a raster's description may make GDAL read. A local file that is not a regular file (a
// named pipe would stop the run until someone writes to it, a device gives bytes without end)
// never; the network only where allowed.
enum class SourceRefusal {
    none,
    pipe,      // a named pipe, or standard input (/vsistdin/)
    device,    // a character or block device
    socket,    // a local socket
    network,   // a URL or network file system (/vsicurl/, /vsis3/, http://, PG:, ...)
    too_deep,  // VRTs nested deeper than most_nested_vrts
};

constexpr int most_nested_vrts = 16;

struct SourceCheck {
    SourceRefusal refusal = SourceRefusal::none;
    std::string source;  // the file or URL refused
};

// Before GDAL opens `name`: sets what the opens that follow may reach, and checks what GDAL
// would read for it. The network is open to them only when `allow_network` is true or `name`
// is itself a network path (/vsicurl/, /vsis3/, /vsigs/, /vsiaz/, http(s)://, ...); otherwise
// GDAL refuses every URL and its network drivers (WMS, WCS, ...) are put aside. Requests time
// out (GDAL_HTTP_CONNECTTIMEOUT 10 s, GDAL_HTTP_TIMEOUT 60 s, unless the environment sets
// them). Checked without opening any of them: `name` and every source of a VRT (SourceFilename
// and SourceDataset, relativeToVRT resolved against the VRT's folder, the files of /vsizip/ and
// the like, nested VRTs to most_nested_vrts), and the files beside each that share its stem
// (dem.tif: dem.tif.aux.xml, dem.tfw, dem_rpc.txt, ...), which GDAL may open with it.
SourceCheck gdal_limit_sources(const std::string& name, bool allow_network);

// After the open: every file GDAL lists for `input` (GDALGetFileList), by the same rules.
SourceCheck gdal_input_files_check(const GdalInput& input, bool allow_network);

}  // namespace grid
