#pragma once
// Rasters read and written through GDAL: any raster GDAL opens as an input, GeoTIFF as an
// output. This header speaks gridbin's records only; grid/gdal/gdal_module.cpp is the one file
// that includes GDAL's headers. It is built as a module of its own (libgridbin_gdal), which hands
// out one table of the functions below; the programs load it through grid/gdal/gdal_grid.cpp the
// first time a run asks for one of them. Where there is no table (a build without GDAL, or a
// module that cannot be loaded) each function gives the answer its row names. Nothing here
// prints: GDAL's own error messages are kept quiet and handed back as text.
//
// GDAL and the hundred libraries behind it are loaded only when a run needs them: loading them
// takes longer than classifying a text grid of 16 million cells, and some 30 MiB of memory.

#include <cstdint>
#include <string>
#include <vector>

#include "grid/base/grid_header.h"
#include "grid/gdal/gdal_publish.h"
#include "grid/gdal/gdal_vsi.h"
#include "grid/gdal/raster_rules.h"

namespace grid {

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
    std::string subdataset;      // GDAL's name of the first subdataset (status subdatasets)
};

struct GdalOutput;  // a GeoTIFF being written, its strip of rows and its statistics

struct GdalOutputResult {
    GdalOutput* output = nullptr;  // set when created; release with gdal_output_close
    std::string error;             // GDAL's message when it is not
};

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

// The error of gdal_check_creation_options and gdal_output_create without the module.
extern const char* const gdal_not_built_in;

// True when this run can reach GDAL: the build has GDAL support and the module loads.
bool gdal_built_in();

// Every function the module hands out, one row each: X(return type, name, parameters,
// arguments, the answer without the module). The rows are expanded into the declarations
// below, the table (GdalFunctions), the module's table and the callers' side of it. The
// functions that take an input or an output are only ever called where the module gave one;
// every call loads the module, so a run that opened none calls none of them.
#define GRIDBIN_GDAL_FUNCTIONS(X)                                                                        \
    /* GDAL's release as it names itself ("3.6.2"); empty without GDAL support. */                     \
    X(std::string, gdal_release, (), (), {})                                                             \
    /* The threads GDAL encodes the blocks of the GeoTIFF and COG outputs on (their NUM_THREADS    */ \
    /* creation option), unless the user set them: NUM_THREADS by -co, or GDAL_NUM_THREADS in the  */ \
    /* environment or by --config (which GDAL then applies to reading and writing alike); one in  */ \
    /* five of them decodes a compressed GeoTIFF input opened after. The blocks are the same bytes */ \
    /* on any number of threads.                                                                   */ \
    X(void, gdal_set_threads, (int threads), (threads), void())                                          \
    /* Opens `name` read-only as a raster, with any of GDAL's raster drivers, or only with          */ \
    /* `driver` when it is not empty. Checks that the raster is one band, north-up and not          */ \
    /* georeferenced by GCPs or RPCs alone, before anything is read.                                */ \
    X(GdalInputResult, gdal_input_open, (const std::string& name, const std::string& driver),           \
      (name, driver), {})                                                                                \
    /* The header of an open raster: its size, its lower-left corner and cellsize (cells whose      */ \
    /* width and height agree within a relative 1e-7 are square, with the width as cellsize, as     */ \
    /* GDAL's Esri ASCII writer does; others give `sides` dx and dy), its nodata value (the band's, */ \
    /* NaN included; -9999 when it has none), and statistics slots of 0. `placement` gets the       */ \
    /* geotransform and coordinate system as they are.                                              */ \
    X(void, gdal_input_header,                                                                           \
      (const GdalInput& input, GridHeader& header, CellSides& sides, Placement& placement),             \
      (input, header, sides, placement), void())                                                         \
    /* Reads the next `count` cells, row after row, converted exactly to 64-bit values, into        */ \
    /* `cells`. Rows are read from GDAL in strips of whole rows of blocks (GDAL's block cache is    */ \
    /* capped at 4 MiB), never the whole band. Returns how many were read: `count` unless the       */ \
    /* raster ends or a read fails first (then `error` holds GDAL's message).                       */ \
    X(std::int32_t, gdal_read_cells, (GdalInput& input, double* cells, std::int32_t count, std::string& error), \
      (input, cells, count, error), 0)                                                                   \
    /* Closes an input that gdal_input_open gave.                                                   */ \
    X(void, gdal_input_close, (GdalInput* input), (input), void())                                       \
    /* Every file GDAL reads for the open raster, as GDAL lists them (the raster's own file, its    */ \
    /* .hdr, .prj, world file, .aux.xml, overviews, a VRT's sources, ...); names as GDAL gives them. */ \
    X(std::vector<std::string>, gdal_input_files, (const GdalInput& input), (input), {})                 \
    /* The coordinate system `text` (WKT, or the older keyword lines of a .prj) as the Esri WKT     */ \
    /* that GDAL writes into a .prj beside an Esri ASCII grid. False when GDAL cannot read it.      */ \
    X(bool, gdal_esri_wkt, (const std::string& text, std::string& esri_wkt), (text, esri_wkt), false)   \
    /* True when GDAL's GeoTIFF driver accepts every one of `options` ("NAME=VALUE") as a creation  */ \
    /* option; else false, with GDAL's complaint in `error`.                                        */ \
    X(bool, gdal_check_creation_options, (const std::vector<std::string>& options, std::string& error), \
      (options, error), (error = gdal_not_built_in, false))                                            \
    /* Creates the GeoTIFF `name` of `columns` x `rows` cells of `type` with GDAL's creation        */ \
    /* `options` ("NAME=VALUE"), the `placement` (the coordinate system given as WKT, or as the     */ \
    /* text of a .prj) and `nodata`. `crs_unread` tells that a coordinate system was given but GDAL */ \
    /* could not read it, and the output has none.                                                  */ \
    X(GdalOutputResult, gdal_output_create,                                                              \
      (const std::string& name, std::int32_t columns, std::int32_t rows, CellType type,                 \
       const std::vector<std::string>& options, const Placement& placement, double nodata,              \
       bool& crs_unread),                                                                                \
      (name, columns, rows, type, options, placement, nodata, crs_unread),                               \
      (crs_unread = false, GdalOutputResult{nullptr, gdal_not_built_in}))                                \
    /* Adds one row of `columns` cells; rows go to GDAL a strip (the file's block height) at a      */ \
    /* time. False when a cell cannot be held by the output's type (`bad_column` then names it, and */ \
    /* the row is not written) or when GDAL fails to write (`error` holds its message).             */ \
    X(bool, gdal_write_row, (GdalOutput& output, const double* row, std::int32_t& bad_column, std::string& error), \
      (output, row, bad_column, error), false)                                                           \
    /* Rows handed to GDAL so far.                                                                  */ \
    X(std::int64_t, gdal_rows_written, (const GdalOutput& output), (output), 0)                          \
    /* Hands the pending rows to GDAL. False (with GDAL's message) when it fails.                   */ \
    X(bool, gdal_flush_rows, (GdalOutput& output, std::string& error), (output, error), false)           \
    /* The band metadata, then the file closed: GDAL's STATISTICS_MINIMUM, _MAXIMUM, _MEAN,         */ \
    /* _STDDEV (of every cell written that is not nodata or NaN, population standard deviation)     */ \
    /* and _VALID_PERCENT, as `gdalinfo -stats` computes them, and gridbin's own six statistics     */ \
    /* from `header` slots 7-12 under their names (statistic_names). False (with GDAL's message)    */ \
    /* when the file could not be completed.                                                        */ \
    X(bool, gdal_output_finish, (GdalOutput* output, const GridHeader& header, std::string& error),     \
      (output, header, error), false)                                                                    \
    /* Abandons a GeoTIFF after a failure, without asking GDAL to complete it: GDAL would fill      */ \
    /* every block never written (a header of 65535 x 65535 cells takes 32 GiB). The dataset stays  */ \
    /* open and unflushed until the process ends; the file is the caller's to remove.               */ \
    X(void, gdal_output_close, (GdalOutput* output), (output), void())                                   \
    /* Before GDAL opens `name`: sets what the opens that follow may reach, and checks what GDAL    */ \
    /* would read for it. The network is open to them only when `allow_network` is true or `name`  */ \
    /* is itself a network path (/vsicurl/, /vsis3/, /vsigs/, /vsiaz/, http(s)://, ...); otherwise  */ \
    /* GDAL refuses every URL and its network drivers (WMS, WCS, ...) are put aside. Requests time  */ \
    /* out and are not tried again (GDAL_HTTP_CONNECTTIMEOUT 10 s, GDAL_HTTP_LOW_SPEED_TIME 10 s    */ \
    /* below GDAL_HTTP_LOW_SPEED_LIMIT 1 byte/s, GDAL_HTTP_TIMEOUT 60 s, GDAL_HTTP_MAX_RETRY 0,     */ \
    /* each unless the environment or --config sets it), and /vsigzip/ writes no index beside its  */ \
    /* file. Checked without opening any of them: `name` and every source of a VRT (SourceFilename */ \
    /* and SourceDataset, relativeToVRT resolved against the VRT's folder, the files of /vsizip/    */ \
    /* and the like, nested VRTs to most_nested_vrts), and the files beside each that share its     */ \
    /* stem (dem.tif: dem.tif.aux.xml, dem.tfw, dem_rpc.txt, ...), which GDAL may open with it.     */ \
    X(SourceCheck, gdal_limit_sources, (const std::string& name, bool allow_network), (name, allow_network), {}) \
    /* After the open: every file GDAL lists for `input` (GDALGetFileList), by the same rules.      */ \
    X(SourceCheck, gdal_input_files_check, (const GdalInput& input, bool allow_network), (input, allow_network), {}) \
    /* The band metadata items `keys` of the GeoTIFF `name`'s first band, in their order, into      */ \
    /* `values`. False when it does not open as a GeoTIFF or an item is not there.                  */ \
    X(bool, gdal_band_metadata,                                                                          \
      (const std::string& name, const std::vector<std::string>& keys, std::vector<std::string>& values), \
      (name, keys, values), false)                                                   \
    GRIDBIN_GDAL_VSI_FUNCTIONS(X)                                                                    \
    GRIDBIN_GDAL_PUBLISH_FUNCTIONS(X)

#define GRIDBIN_GDAL_DECLARATION(result, name, parameters, arguments, absent) result name parameters;
GRIDBIN_GDAL_FUNCTIONS(GRIDBIN_GDAL_DECLARATION)
#undef GRIDBIN_GDAL_DECLARATION

// The table the module hands out, one pointer per row.
struct GdalFunctions {
#define GRIDBIN_GDAL_SLOT(result, name, parameters, arguments, absent) result(*name) parameters;
    GRIDBIN_GDAL_FUNCTIONS(GRIDBIN_GDAL_SLOT)
#undef GRIDBIN_GDAL_SLOT
};

// The module's file (grid/gdal/gdal_grid.cpp tells where it is looked for) and the function in it
// that returns the table.
constexpr const char* gdal_module_file = "libgridbin_gdal.so";
constexpr const char* gdal_functions_name = "gridbin_gdal_functions";

}  // namespace grid
