#include "grid/gdal/gdal_grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_minixml.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <gdal_frmts.h>
#include <ogr_srs_api.h>

#include "grid/base/ascii_case.h"
#include "grid/gdal/module_shared.h"
#include "grid/text/number_text.h"

namespace grid {
namespace {

// GDAL's block cache is shared by the input and the output. Rows go to and from GDAL in strips
// of whole blocks, so that each block (a tile, compressed) is read or written once and need only
// pass through the cache: loading GDAL itself takes some 38 MiB of the 64 the run may use. An
// output larger than the cache leaves it for one of 1 MiB (its blocks go out before its close
// all the same); a smaller one stays in it whole until the close, which writes the file's
// directory first.
constexpr long long cache_bytes = 4LL << 20;
constexpr long long large_output_cache_bytes = 1LL << 20;
// Strips of a file stored a row or two at a time are gathered into reads of about this size.
constexpr std::size_t gathered_bytes = 1U << 20;
// Only an input's row of blocks beyond this size (tiles of a very wide raster) is cut into
// strips of fewer rows than a block, which GDAL then reads again through its cache. An
// output's never is: GDAL would write each tile of the row, compressed, once per strip, and
// keep the dirty tiles in memory all the same.
constexpr std::size_t strip_bytes = 32U << 20;

// Whether the opens may reach the network (gdal_limit_sources); closed until a run opens it.
bool network_open = false;
bool all_registered = false;

// The drivers that speak to servers (through GDAL's HTTP client or a client library of their
// own), put aside while the network is closed: a local file may describe a service.
constexpr const char* network_drivers[] = {"WMS",   "WMTS",    "WCS",    "HTTP",   "EEDAI",         "DAAS",
                                           "PLMOSAIC", "OGCAPI", "STACTA", "STACIT", "NGW",
                                           "PostGISRaster", "GeoRaster", "TileDB"};

// No URL passes GDAL's /vsicurl/ family (/vsis3/, /vsigs/, /vsiaz/ ... are of it) while the
// network is closed: only a file of this name would, and there is none.
constexpr const char* no_url = "/gridbin: the network is closed";

void apply_network_limit()
{
    // Never destroyed: the drivers put aside stay reachable until the process ends.
    static std::vector<GDALDriverH>& set_aside = *new std::vector<GDALDriverH>;
    CPLSetConfigOption("CPL_VSIL_CURL_ALLOWED_FILENAME", network_open ? nullptr : no_url);
    if (network_open) {
        for (GDALDriverH driver : set_aside)
            GDALRegisterDriver(driver);
        set_aside.clear();
        return;
    }
    if (!all_registered)
        return;
    for (const char* name : network_drivers) {
        if (GDALDriverH driver = GDALGetDriverByName(name)) {
            GDALDeregisterDriver(driver);
            set_aside.push_back(driver);
        }
    }
}

// Silences GDAL's messages on standard error (the caller takes them from CPLGetLastErrorMsg
// and reports them), caps the cache, bounds the time of a network request unless the user's
// environment sets it, and closes the network, once.
void gdal_start()
{
    static const bool started = [] {
        CPLSetErrorHandler(CPLQuietErrorHandler);
        GDALSetCacheMax64(cache_bytes);
        // A request that gets no answer fails within 10 s (connecting, or a byte in 10 s), and
        // is not tried again: a server that is down or silent ends the run well within 30 s.
        const std::pair<const char*, const char*> defaults[] = {
            {"GDAL_HTTP_CONNECTTIMEOUT", "10"}, {"GDAL_HTTP_TIMEOUT", "60"},   {"GDAL_HTTP_LOW_SPEED_TIME", "10"},
            {"GDAL_HTTP_LOW_SPEED_LIMIT", "1"}, {"GDAL_HTTP_MAX_RETRY", "0"},
            // /vsigzip/ would otherwise write an index (NAME.gz.properties) beside the input.
            {"CPL_VSIL_GZIP_WRITE_PROPERTIES", "NO"}};
        for (const auto& [key, value] : defaults) {
            if (!CPLGetConfigOption(key, nullptr))
                CPLSetConfigOption(key, value);
        }
        apply_network_limit();
        return true;
    }();
    static_cast<void>(started);
}

// Registers the GeoTIFF driver alone (the output's, and the usual input's), or every driver:
// registering them all touches a good part of GDAL, so that waits for an input that needs it.
void register_drivers(bool all)
{
    gdal_start();
    if (all_registered)
        return;
    if (all) {
        GDALAllRegister();
        all_registered = true;
        apply_network_limit();
    } else if (!GDALGetDriverByName("GTiff")) {
        GDALRegister_GTiff();
    }
}

std::string last_error(const char* fallback)
{
    const char* message = CPLGetLastErrorMsg();
    return message && *message ? std::string(message) : std::string(fallback);
}

// Rows per strip of cells of `cell_bytes`: the block height, gathered up to gathered_bytes for
// files of short blocks, cut to strip_bytes only for very wide inputs (`cut`), and never more
// than the raster has.
std::int32_t strip_rows(std::int32_t columns, std::int32_t rows, int block_height, std::size_t cell_bytes, bool cut)
{
    const std::size_t row_bytes = static_cast<std::size_t>(std::max(columns, 1)) * cell_bytes;
    std::size_t strip = static_cast<std::size_t>(std::max(block_height, 1));
    if (strip * row_bytes < gathered_bytes)
        strip *= std::max<std::size_t>(1, gathered_bytes / (strip * row_bytes));
    if (cut && strip * row_bytes > strip_bytes)
        strip = std::max<std::size_t>(1, strip_bytes / row_bytes);
    return static_cast<std::int32_t>(std::min<std::size_t>(strip, static_cast<std::size_t>(std::max(rows, 1))));
}

OGRSpatialReferenceH srs_from_text(const std::string& text)
{
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    // WKT in any of its dialects (Esri's included) first; else the keyword lines of an old
    // .prj. Not OSRSetFromUserInput, which would also open a file or URL the text names.
    std::string wkt = text;
    char* cursor = wkt.data();
    if (OSRImportFromWkt(srs, &cursor) == OGRERR_NONE) {
        OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
        return srs;
    }
    char** lines = CSLTokenizeStringComplex(text.c_str(), "\r\n", FALSE, FALSE);
    const OGRErr read = lines ? OSRImportFromESRI(srs, lines) : OGRERR_CORRUPT_DATA;
    CSLDestroy(lines);
    if (read != OGRERR_NONE) {
        OSRDestroySpatialReference(srs);
        return nullptr;
    }
    OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

// The coordinate system of `dataset` as WKT2 (2019), which spells every one GDAL holds and keeps
// its identifier (ID["EPSG",8858]); WKT1 has no words for some (Equal Earth in older GDALs,
// derived geographic systems). Empty when the raster has none.
std::string crs_as_wkt2(GDALDatasetH dataset)
{
    OGRSpatialReferenceH srs = GDALGetSpatialRef(dataset);
    if (!srs)
        return {};
    char* wkt = nullptr;
    const char* const options[] = {"FORMAT=WKT2_2019", nullptr};
    std::string text;
    if (OSRExportToWktEx(srs, &wkt, options) == OGRERR_NONE && wkt)
        text = wkt;
    CPLFree(wkt);
    if (text.empty()) {
        if (const char* own = GDALGetProjectionRef(dataset); own)
            text = own;
    }
    return text;
}

// The labels GDAL gives the raster's cells: AREA_OR_POINT (a GeoTIFF's raster type), the band's
// description and unit.
CellLabels cell_labels(GDALDatasetH dataset, GDALRasterBandH band)
{
    CellLabels labels;
    const char* area_or_point = GDALGetMetadataItem(dataset, GDALMD_AREA_OR_POINT, nullptr);
    labels.area_or_point = area_or_point ? area_or_point : "";
    labels.description = GDALGetDescription(band);
    const char* unit = GDALGetRasterUnitType(band);
    labels.unit = unit ? unit : "";
    return labels;
}

// The labels on a GeoTIFF being created. GDAL writes the georeferencing at close, so a Point
// raster type set now keeps the geotransform as given (GDAL shifts the stored tie point).
void set_cell_labels(GDALDatasetH dataset, GDALRasterBandH band, const CellLabels& labels)
{
    if (!labels.area_or_point.empty())
        GDALSetMetadataItem(dataset, GDALMD_AREA_OR_POINT, labels.area_or_point.c_str(), nullptr);
    if (!labels.description.empty())
        GDALSetDescription(band, labels.description.c_str());
    if (!labels.unit.empty())
        GDALSetRasterUnitType(band, labels.unit.c_str());
}

}  // namespace

// The module's own start-up, drivers and errors for its other files (grid/gdal/module_shared.h).
void module_start()
{
    gdal_start();
}

void module_register_drivers(bool all)
{
    register_drivers(all);
}

std::string module_last_error(const char* fallback)
{
    return last_error(fallback);
}

void module_open_network()
{
    gdal_start();
    network_open = true;
    apply_network_limit();
}

// The threads of gdal_set_threads, 0 until a run sets them; and whether the user set
// GDAL_NUM_THREADS (then GDAL's rule, that setting, governs the output too).
int codec_threads = 0;
bool threads_set_by_user = false;
// Whether an input is read in parts on threads of its own (read_strip): its threads may then
// have to make room in GDAL's block cache, and would flush the output's dirty blocks in an order
// of their own. GDAL's own decoding threads (GDAL_NUM_THREADS) would too, and wait for the
// coding of those blocks on the very pool they hold.
bool reading_in_parts = false;

bool other_threads_read()
{
    return reading_in_parts || CPLGetConfigOption("GDAL_NUM_THREADS", nullptr) != nullptr;
}

// The output's blocks are coded on GDAL's threads, the input's on handles of gridbin's own
// (read_strip), each decoding as one thread does: GDAL's decoding on several threads
// (GDAL_NUM_THREADS) takes short strips of a damaged file (a header larger than its data) for
// rows, which one thread refuses, and its jobs wait behind the output's in GDAL's one pool.
void gdal_set_threads(int threads)
{
    gdal_start();
    threads_set_by_user = CPLGetConfigOption("GDAL_NUM_THREADS", nullptr) != nullptr;
    codec_threads = threads;
}

std::vector<std::string> module_thread_options(const std::vector<std::string>& options)
{
    std::vector<std::string> all = options;
    if (threads_set_by_user || codec_threads < 1)
        return all;
    for (const std::string& option : options) {
        if (same_letters(option.substr(0, creation_option_separator(option)), "NUM_THREADS"))
            return all;
    }
    all.push_back("NUM_THREADS=" + std::to_string(codec_threads));
    return all;
}

std::string gdal_release()
{
    return GDALVersionInfo("RELEASE_NAME");
}

struct GdalInput {
    GDALDatasetH dataset = nullptr;
    GDALRasterBandH band = nullptr;
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    Placement placement;
    double nodata = -9999;
    // A Float32 band whose nodata is not a 32-bit value: GDAL takes the cells equal to its
    // narrowed value as nodata, and so does the reader, giving them the nodata value itself.
    bool narrowed_nodata = false;
    double nodata_as_read = 0;
    // A Byte band marked PIXELTYPE=SIGNEDBYTE (GDAL 3.6's signed bytes): GDAL hands its cells out
    // as 0-255, the values they stand for are -128-127.
    bool signed_bytes = false;
    // The strip holds the cells as the band stores them (a Float32 band's strip is half the size
    // of one of doubles), converted exactly as they are handed out.
    GDALDataType type = GDT_Float64;
    std::size_t cell_bytes = sizeof(double);
    std::vector<unsigned char> strip;
    std::int32_t strip_rows = 1;
    std::int32_t next_row = 0;   // first row not yet in the strip
    std::size_t strip_next = 0;  // first cell of the strip not yet handed out
    std::size_t strip_end = 0;   // cells in the strip
    int block_width = 1;
    int block_height = 1;
    // More handles of the same GeoTIFF, each decoding its share of a strip's blocks on a thread
    // of its own (read_strip); opened at the first strip when the codecs have threads.
    std::string name;
    VSIStatBufL identity{};
    bool may_share = false;
    bool shared = false;
    std::vector<GDALDatasetH> helpers;
};

namespace {

// The handles decoding a strip: one per five codec threads (most of them encode the output's
// blocks; each handle holds a block's compressed bytes), at least two, at most eight. One
// thread, or GDAL_NUM_THREADS set by the user (GDAL's own decoding then), reads on one handle.
int reading_handles()
{
    if (threads_set_by_user || codec_threads < 2)
        return 1;
    return std::clamp((codec_threads + 4) / 5, 2, 8);
}

bool same_identity(const VSIStatBufL& a, const VSIStatBufL& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mtime == b.st_mtime;
}

// The helpers of `input`: the same file (its identity as when the input was opened), raster,
// cell type and blocks, or none; any that does not open or differs is left out.
void open_helpers(GdalInput& input)
{
    input.shared = true;
    // GDAL's own decoding threads (GDAL_NUM_THREADS, which --config may have set since) take the
    // place of the helpers: both at once can leave GDAL's pool waiting on itself.
    const bool gdal_decodes = CPLGetConfigOption("GDAL_NUM_THREADS", nullptr) != nullptr;
    const int wanted = input.may_share && !gdal_decodes ? reading_handles() - 1 : 0;
    const char* const tiff[] = {"GTiff", nullptr};
    for (int i = 0; i < wanted; ++i) {
        GDALDatasetH helper = GDALOpenEx(input.name.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, tiff, nullptr,
                                         nullptr);
        if (!helper)
            return;
        VSIStatBufL now{};
        GDALRasterBandH band = GDALGetRasterCount(helper) == 1 ? GDALGetRasterBand(helper, 1) : nullptr;
        int block_width = 0;
        int block_height = 0;
        if (band)
            GDALGetBlockSize(band, &block_width, &block_height);
        if (!band || VSIStatL(input.name.c_str(), &now) != 0 || !same_identity(now, input.identity) ||
            GDALGetRasterXSize(helper) != input.columns || GDALGetRasterYSize(helper) != input.rows ||
            GDALGetRasterDataType(band) != input.type || block_width != input.block_width ||
            block_height != input.block_height) {
            GDALClose(helper);
            return;
        }
        input.helpers.push_back(helper);
        reading_in_parts = true;
    }
}

// A part of a strip that one handle reads: whole blocks, all of them the handle's alone.
struct StripPart {
    int x = 0;
    int y = 0;
    int columns = 0;
    int rows = 0;
};

// The strip of `rows` rows from `row` in at most `count` parts: groups of block columns, or
// for a raster one block wide, groups of block rows; one part where it has one block.
std::vector<StripPart> strip_parts(const GdalInput& input, std::int32_t row, std::int32_t rows, int count)
{
    const int across = (input.columns + input.block_width - 1) / input.block_width;
    const int first_block_row = row / input.block_height;
    const int down = (row + rows - 1) / input.block_height - first_block_row + 1;
    std::vector<StripPart> parts;
    if (across > 1) {
        const int groups = std::min(count, across);
        for (int g = 0; g < groups; ++g) {
            const int from = across * g / groups * input.block_width;
            const int to = std::min(across * (g + 1) / groups * input.block_width, input.columns);
            parts.push_back({from, row, to - from, rows});
        }
    } else {
        const int groups = std::min(count, down);
        for (int g = 0; g < groups; ++g) {
            const int from = std::max(row, (first_block_row + down * g / groups) * input.block_height);
            const int to = std::min(row + rows, (first_block_row + down * (g + 1) / groups) * input.block_height);
            parts.push_back({0, from, input.columns, to - from});
        }
    }
    return parts;
}

bool read_part(GDALDatasetH dataset, GdalInput& input, std::int32_t row, const StripPart& part)
{
    CPLErrorReset();
    const std::size_t line = static_cast<std::size_t>(input.columns) * input.cell_bytes;
    unsigned char* const into = input.strip.data() + static_cast<std::size_t>(part.y - row) * line +
                                static_cast<std::size_t>(part.x) * input.cell_bytes;
    return GDALRasterIOEx(GDALGetRasterBand(dataset, 1), GF_Read, part.x, part.y, part.columns, part.rows, into,
                          part.columns, part.rows, input.type, static_cast<GSpacing>(input.cell_bytes),
                          static_cast<GSpacing>(line), nullptr) == CE_None;
}

// Reads `rows` rows from `row` into the strip: on the input's handle alone, or in parts on it and
// its helpers at once. Any part that fails fails the whole strip, as one read of it would: the
// caller then reads its rows one at a time on the input's handle, and so names the same row.
bool read_strip(GdalInput& input, std::int32_t row, std::int32_t rows)
{
    if (!input.shared && rows > 1)
        open_helpers(input);
    const std::vector<StripPart> parts =
        rows > 1 ? strip_parts(input, row, rows, static_cast<int>(input.helpers.size()) + 1) : std::vector<StripPart>{};
    if (parts.size() < 2) {
        CPLErrorReset();
        return GDALRasterIO(input.band, GF_Read, 0, row, input.columns, rows, input.strip.data(), input.columns, rows,
                            input.type, 0, 0) == CE_None;
    }
    std::vector<char> read(parts.size(), 0);
    std::vector<std::thread> threads;
    threads.reserve(parts.size() - 1);
    for (std::size_t i = 1; i < parts.size(); ++i)
        threads.emplace_back([&, i] { read[i] = read_part(input.helpers[i - 1], input, row, parts[i]); });
    read[0] = read_part(input.dataset, input, row, parts[0]);
    for (std::thread& thread : threads)
        thread.join();
    return std::all_of(read.begin(), read.end(), [](char done) { return done != 0; });
}

}  // namespace

GdalInputResult gdal_input_open(const std::string& name, const std::string& driver)
{
    GdalInputResult result;
    // A GeoTIFF opens with its own driver; anything else needs them all (or the one named).
    register_drivers(false);
    const char* const tiff[] = {"GTiff", nullptr};
    const char* const named[] = {driver.c_str(), nullptr};
    VSIStatBufL before{};
    const bool local = ascii_lower_case(name).rfind("/vsi", 0) != 0 && VSIStatL(name.c_str(), &before) == 0 && VSI_ISREG(before.st_mode);
    GDALDatasetH dataset = nullptr;
    if (driver.empty())
        dataset = GDALOpenEx(name.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, tiff, nullptr, nullptr);
    if (!dataset) {
        register_drivers(true);
        dataset = GDALOpenEx(name.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, driver.empty() ? nullptr : named,
                             nullptr, nullptr);
    }
    if (!dataset)
        return result;
    result.bands = GDALGetRasterCount(dataset);
    auto refuse = [&](GdalOpen why) {
        GDALClose(dataset);
        result.status = why;
        return result;
    };
    if (result.bands < 1) {
        char** subdatasets = GDALGetMetadata(dataset, "SUBDATASETS");
        const char* first = CSLFetchNameValue(subdatasets, "SUBDATASET_1_NAME");
        if (!first)
            return refuse(GdalOpen::not_a_raster);
        result.subdataset = first;
        result.bands = CSLCount(subdatasets) / 2;
        return refuse(GdalOpen::subdatasets);
    }
    if (result.bands > 1)
        return refuse(GdalOpen::several_bands);
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    const GDALDataType type = GDALGetRasterDataType(band);
    if (GDALDataTypeIsComplex(type))
        return refuse(GdalOpen::complex_cells);
    int has_scale = 0;
    int has_offset = 0;
    const double scale = GDALGetRasterScale(band, &has_scale);
    const double offset = GDALGetRasterOffset(band, &has_offset);
    if ((has_scale && scale != 1) || (has_offset && offset != 0))
        return refuse(GdalOpen::scaled_cells);
    auto* input = new GdalInput;
    input->dataset = dataset;
    input->band = band;
    input->columns = GDALGetRasterXSize(dataset);
    input->rows = GDALGetRasterYSize(dataset);
    double transform[6] = {0, 1, 0, 0, 0, 1};
    if (GDALGetGeoTransform(dataset, transform) == CE_None) {
        input->placement.georeferenced = true;
        std::copy(transform, transform + 6, input->placement.transform.begin());
        if (transform[2] != 0 || transform[4] != 0 || !(transform[1] > 0) || !(transform[5] < 0)) {
            delete input;
            return refuse(GdalOpen::not_north_up);
        }
    } else {
        char** rpc = GDALGetMetadata(dataset, "RPC");
        if (GDALGetGCPCount(dataset) > 0 || (rpc && *rpc)) {
            delete input;
            return refuse(GdalOpen::gcps_only);
        }
    }
    input->placement.crs_wkt = crs_as_wkt2(dataset);
    input->placement.labels = cell_labels(dataset, band);
    int has_nodata = 0;
    const double nodata = GDALGetRasterNoDataValue(band, &has_nodata);
    if (has_nodata) {
        input->nodata = nodata;
        if (type == GDT_Float32 && std::isfinite(nodata) && std::abs(nodata) <= std::numeric_limits<float>::max()) {
            input->nodata_as_read = static_cast<double>(static_cast<float>(nodata));
            input->narrowed_nodata = input->nodata_as_read != nodata;
        }
    }
    if (type == GDT_Byte) {
        const char* pixel_type = GDALGetMetadataItem(band, "PIXELTYPE", "IMAGE_STRUCTURE");
        input->signed_bytes = pixel_type && EQUAL(pixel_type, "SIGNEDBYTE");
    }
    int block_width = 0;
    int block_height = 0;
    GDALGetBlockSize(band, &block_width, &block_height);
    input->type = type;
    input->cell_bytes = static_cast<std::size_t>(GDALGetDataTypeSizeBytes(type));
    input->strip_rows = strip_rows(input->columns, input->rows, block_height, input->cell_bytes, true);
    input->block_width = std::max(block_width, 1);
    input->block_height = std::max(block_height, 1);
    // Helpers only for a compressed local GeoTIFF larger than the block cache (a smaller one is
// read at once) that was the same file before and after it opened.
    VSIStatBufL after{};
    const char* opened_by = GDALGetDriverShortName(GDALGetDatasetDriver(dataset));
    const char* compression = GDALGetMetadataItem(dataset, "COMPRESSION", "IMAGE_STRUCTURE");
    const double input_bytes = static_cast<double>(input->columns) * static_cast<double>(input->rows) *
                               static_cast<double>(input->cell_bytes);
    input->may_share = local && compression && input_bytes > static_cast<double>(cache_bytes) && opened_by &&
                       std::strcmp(opened_by, "GTiff") == 0 &&
                       VSIStatL(name.c_str(), &after) == 0 && same_identity(before, after);
    input->name = name;
    input->identity = after;
    result.input = input;
    result.status = GdalOpen::opened;
    return result;
}

void gdal_input_header(const GdalInput& input, GridHeader& header, CellSides& sides, Placement& placement)
{
    const auto& t = input.placement.transform;
    header = GridHeader{};
    header.ncols = input.columns;
    header.nrows = input.rows;
    header.nodata_value = input.nodata;
    sides = CellSides{};
    placement = input.placement;
    if (!input.placement.georeferenced) {
        // No georeferencing: cells of 1 from the origin, as GDAL places such a raster.
        header.cellsize = 1;
        return;
    }
    const double dx = t[1];
    const double dy = -t[5];
    header.xllcorner = t[0];
    header.yllcorner = t[3] + input.rows * t[5];
    header.cellsize = dx;
    if (std::abs(dx - dy) > 1e-7 * std::max(std::abs(dx), std::abs(dy))) {
        sides.square = false;
        sides.dx = dx;
        sides.dy = dy;
    }
}

std::int32_t gdal_read_cells(GdalInput& input, double* cells, std::int32_t count, std::string& error)
{
    std::int32_t got = 0;
    const auto columns = static_cast<std::size_t>(input.columns);
    while (got < count) {
        if (input.strip_next == input.strip_end) {
            if (input.next_row >= input.rows || columns == 0)
                return got;
            const std::int32_t rows = std::min(input.strip_rows, input.rows - input.next_row);
            input.strip.resize(columns * static_cast<std::size_t>(input.strip_rows) * input.cell_bytes);
            if (!read_strip(input, input.next_row, rows)) {
                // Some row of the strip cannot be read: the rows before it still can, one at a
                // time, up to the one that fails.
                if (rows > 1) {
                    input.strip_rows = 1;
                    continue;
                }
                error = last_error("read failed");
                return got;
            }
            input.next_row += rows;
            input.strip_next = 0;
            input.strip_end = columns * static_cast<std::size_t>(rows);
        }
        const std::size_t take = std::min(input.strip_end - input.strip_next, static_cast<std::size_t>(count - got));
        double* const out = cells + got;
        GDALCopyWords64(input.strip.data() + input.strip_next * input.cell_bytes, input.type,
                        static_cast<int>(input.cell_bytes), out, GDT_Float64, sizeof(double),
                        static_cast<GPtrDiff_t>(take));
        if (input.signed_bytes) {
            for (std::size_t i = 0; i < take; ++i)
                out[i] = out[i] >= 128 ? out[i] - 256 : out[i];
        }
        if (input.narrowed_nodata)
            std::replace(out, out + take, input.nodata_as_read, input.nodata);
        input.strip_next += take;
        got += static_cast<std::int32_t>(take);
    }
    return got;
}

std::vector<std::string> gdal_input_files(const GdalInput& input)
{
    std::vector<std::string> files;
    char** list = GDALGetFileList(input.dataset);
    for (char** file = list; file && *file; ++file)
        files.emplace_back(*file);
    CSLDestroy(list);
    return files;
}

void gdal_input_close(GdalInput* input)
{
    if (!input)
        return;
    for (GDALDatasetH helper : input->helpers)
        GDALClose(helper);
    GDALClose(input->dataset);
    delete input;
}

bool gdal_esri_wkt(const std::string& text, std::string& esri_wkt)
{
    gdal_start();
    OGRSpatialReferenceH srs = srs_from_text(text);
    if (!srs)
        return false;
    char* wkt = nullptr;
    const char* const options[] = {"FORMAT=WKT1_ESRI", nullptr};
    const bool done = OSRExportToWktEx(srs, &wkt, options) == OGRERR_NONE && wkt;
    if (done)
        esri_wkt = wkt;
    CPLFree(wkt);
    OSRDestroySpatialReference(srs);
    return done;
}

bool gdal_check_creation_options(const std::vector<std::string>& options, std::string& error)
{
    register_drivers(false);
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    std::vector<const char*> list;
    for (const std::string& option : options)
        list.push_back(option.c_str());
    list.push_back(nullptr);
    CPLErrorReset();
    if (driver && GDALValidateCreationOptions(driver, const_cast<char**>(list.data())))
        return true;
    error = last_error("the GeoTIFF driver is missing");
    return false;
}

struct GdalOutput {
    GDALDatasetH dataset = nullptr;
    GDALRasterBandH band = nullptr;
    CellType type = CellType::float64;
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    double nodata = 0;
    // The rows of a strip as 32-bit floats while each of its cells is one exactly (classes
    // mostly are: half the memory), else as doubles from the first row that is not; GDAL widens
    // the floats exactly as it writes them. Doubles throughout, which GDAL copies as they are,
    // for an uncompressed output of strips of 1 MiB or less (stored a row or a few at a time).
    std::vector<float> strip;
    std::vector<double> wide_strip;  // made the first time a strip needs it
    bool strip_wide = false;
    bool always_wide = false;
    std::int32_t strip_rows = 1;
    std::int32_t strip_used = 0;     // rows in the strip
    std::int64_t rows_written = 0;   // rows handed to GDAL
    // GDAL's statistics of the cells written: every one that is neither nodata nor NaN.
    double count = 0;
    double sum = 0;
    double sum_of_squares = 0;
    double min = 0;
    double max = 0;
};

GdalOutputResult gdal_output_create(const std::string& name, std::int32_t columns, std::int32_t rows,
                                    CellType type, const std::vector<std::string>& options,
                                    const Placement& placement, double nodata, bool& crs_unread)
{
    register_drivers(false);
    GdalOutputResult result;
    crs_unread = false;
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    if (!driver) {
        result.error = "GDAL has no GTiff driver";
        return result;
    }
    const std::vector<std::string> all_options = module_thread_options(options);
    std::vector<const char*> option_list;
    for (const std::string& option : all_options)
        option_list.push_back(option.c_str());
    option_list.push_back(nullptr);
    GDALDataType data_type = GDT_Float64;
    switch (type) {
    case CellType::float64: data_type = GDT_Float64; break;
    case CellType::float32: data_type = GDT_Float32; break;
    case CellType::int32: data_type = GDT_Int32; break;
    case CellType::int16: data_type = GDT_Int16; break;
    case CellType::byte: data_type = GDT_Byte; break;
    case CellType::uint16: data_type = GDT_UInt16; break;
    case CellType::uint32: data_type = GDT_UInt32; break;
    }
    CPLErrorReset();
    GDALDatasetH dataset = GDALCreate(driver, name.c_str(), columns, rows, 1, data_type,
                                      const_cast<char**>(option_list.data()));
    if (!dataset) {
        result.error = last_error("GDAL could not create the file");
        return result;
    }
    if (static_cast<double>(columns) * static_cast<double>(rows) * GDALGetDataTypeSizeBytes(data_type) >
        static_cast<double>(cache_bytes))
        GDALSetCacheMax64(large_output_cache_bytes);
    auto* output = new GdalOutput;
    output->dataset = dataset;
    output->band = GDALGetRasterBand(dataset, 1);
    output->type = type;
    output->columns = columns;
    output->rows = rows;
    output->nodata = nodata;
    if (placement.georeferenced) {
        double transform[6];
        std::copy(placement.transform.begin(), placement.transform.end(), transform);
        GDALSetGeoTransform(dataset, transform);
    }
    if (!placement.crs_wkt.empty()) {
        OGRSpatialReferenceH srs = srs_from_text(placement.crs_wkt);
        crs_unread = !srs || GDALSetSpatialRef(dataset, srs) != CE_None;
        if (srs)
            OSRDestroySpatialReference(srs);
    }
    GDALSetRasterNoDataValue(output->band, nodata);
    set_cell_labels(dataset, output->band, placement.labels);
    int block_width = 0;
    int block_height = 0;
    GDALGetBlockSize(output->band, &block_width, &block_height);
    output->strip_rows = strip_rows(columns, rows, block_height, sizeof(double), false);
    const char* compress = CSLFetchNameValue(const_cast<char**>(option_list.data()), "COMPRESS");
    output->always_wide = (!compress || EQUAL(compress, "NONE")) &&
                          static_cast<std::size_t>(columns) * static_cast<std::size_t>(output->strip_rows) *
                                  sizeof(double) <= gathered_bytes;
    output->strip_wide = output->always_wide;
    (output->always_wide ? output->wide_strip.resize(static_cast<std::size_t>(columns) *
                                                     static_cast<std::size_t>(output->strip_rows))
                         : output->strip.resize(static_cast<std::size_t>(columns) *
                                                static_cast<std::size_t>(output->strip_rows)));
    result.output = output;
    return result;
}

bool gdal_flush_rows(GdalOutput& output, std::string& error)
{
    if (output.strip_used == 0)
        return true;
    CPLErrorReset();
    void* const cells = output.strip_wide ? static_cast<void*>(output.wide_strip.data()) : output.strip.data();
    // While other threads read (other_threads_read) the strip's blocks (whole blocks) are
    // flushed now, in order, so that no dirty block is left for them to flush. The last strip's
    // wait for the close, which writes the file's directory before them when it has not been
    // written yet (an output of one strip, as small ones are).
    const bool last = output.rows_written + output.strip_used >= output.rows || !other_threads_read();
    if (GDALRasterIO(output.band, GF_Write, 0, static_cast<int>(output.rows_written), output.columns,
                     output.strip_used, cells, output.columns, output.strip_used,
                     output.strip_wide ? GDT_Float64 : GDT_Float32, 0, 0) != CE_None ||
        (!last && GDALFlushRasterCache(output.band) != CE_None)) {
        error = last_error("write failed");
        return false;
    }
    output.rows_written += output.strip_used;
    output.strip_used = 0;
    output.strip_wide = output.always_wide;
    return true;
}

namespace {

// The row as floats in `floats`; whether each is its cell exactly (a NaN never is).
bool narrowed_row(const double* row, std::int32_t columns, float* floats)
{
    constexpr double largest = std::numeric_limits<float>::max();
    std::int32_t inexact = 0;
    std::int32_t i = 0;
#if defined(__SSE2__)
    // Two at a time; a NaN is held within the range by max (which then gives its second
    // operand), and then differs from its float.
    const __m128d low = _mm_set1_pd(-largest);
    const __m128d high = _mm_set1_pd(largest);
    for (; i + 2 <= columns; i += 2) {
        const __m128d value = _mm_loadu_pd(row + i);
        const __m128 narrow = _mm_cvtpd_ps(_mm_min_pd(_mm_max_pd(value, low), high));
        _mm_storel_pi(reinterpret_cast<__m64*>(floats + i), narrow);
        inexact |= _mm_movemask_pd(_mm_cmpneq_pd(_mm_cvtps_pd(narrow), value));
    }
#endif
    for (; i < columns; ++i) {
        const double value = row[i];
        const float narrow = static_cast<float>(value < -largest ? -largest : value > largest ? largest : value);
        floats[i] = narrow;
        inexact += static_cast<double>(narrow) != value;
    }
    return inexact == 0;
}

// The strip's rows so far as doubles, for a row that is not all floats.
void widen_strip(GdalOutput& output)
{
    const std::size_t cells = static_cast<std::size_t>(output.columns) * static_cast<std::size_t>(output.strip_rows);
    if (output.wide_strip.size() != cells)
        output.wide_strip.resize(cells);
    const std::size_t used = static_cast<std::size_t>(output.columns) * static_cast<std::size_t>(output.strip_used);
    std::copy(output.strip.begin(), output.strip.begin() + static_cast<std::ptrdiff_t>(used),
              output.wide_strip.begin());
    output.strip_wide = true;
}

}  // namespace

bool gdal_write_row(GdalOutput& output, const double* row, std::int32_t& bad_column, std::string& error)
{
    const std::int32_t columns = output.columns;
    if (output.type != CellType::float64) {
        for (std::int32_t i = 0; i < columns; ++i) {
            if (!cell_type_holds(output.type, row[i])) {
                bad_column = i;
                return false;
            }
        }
    }
    const double nodata = output.nodata;
    double count = output.count;
    double sum = output.sum;
    double sum_of_squares = output.sum_of_squares;
    double min = output.min;
    double max = output.max;
    for (std::int32_t i = 0; i < columns; ++i) {
        const double value = row[i];
        if (value == nodata || std::isnan(value))
            continue;
        if (count == 0) {
            min = value;
            max = value;
        }
        min = value < min ? value : min;
        max = value > max ? value : max;
        count += 1;
        sum += value;
        sum_of_squares += value * value;
    }
    output.count = count;
    output.sum = sum;
    output.sum_of_squares = sum_of_squares;
    output.min = min;
    output.max = max;
    const std::size_t at = static_cast<std::size_t>(output.strip_used) * static_cast<std::size_t>(columns);
    if (!output.strip_wide && !narrowed_row(row, columns, output.strip.data() + at))
        widen_strip(output);
    if (output.strip_wide)
        std::memcpy(output.wide_strip.data() + at, row, static_cast<std::size_t>(columns) * sizeof(double));
    ++output.strip_used;
    if (output.strip_used == output.strip_rows)
        return gdal_flush_rows(output, error);
    return true;
}

std::int64_t gdal_rows_written(const GdalOutput& output)
{
    return output.rows_written;
}

bool gdal_output_finish(GdalOutput* output, const GridHeader& header, std::string& error)
{
    if (!gdal_flush_rows(*output, error)) {
        gdal_output_close(output);
        return false;
    }
    GDALRasterBandH band = output->band;
    if (output->count > 0) {
        double mean = output->sum / output->count;
        const double variance = output->sum_of_squares / output->count - mean * mean;
        double std_dev = variance > 0 ? std::sqrt(variance) : 0;
        // An infinite class (a width of 0) leaves GDAL's running mean and deviation NaN.
        if (!std::isfinite(output->sum)) {
            mean = -std::numeric_limits<double>::quiet_NaN();
            std_dev = mean;
        }
        GDALSetRasterStatistics(band, output->min, output->max, mean, std_dev);
    }
    const double cells = static_cast<double>(output->columns) * static_cast<double>(output->rows);
    GDALSetMetadataItem(band, "STATISTICS_VALID_PERCENT", CPLSPrintf("%.4g", 100.0 * output->count / cells),
                        nullptr);
    const StatsValues own = stats_values(header_statistics(header));
    for (int i = 0; i < stats_count; ++i)
        GDALSetMetadataItem(band, stats_names[i], formatted_number(own[static_cast<std::size_t>(i)]).c_str(), nullptr);
    CPLErrorReset();
    GDALClose(output->dataset);
    delete output;
    if (CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal) {
        error = last_error("the file could not be completed");
        return false;
    }
    return true;
}

void gdal_output_close(GdalOutput* output)
{
    if (!output)
        return;
    // Held here, never closed: closing is what would write the filler. The process ends soon
    // after a failed run, and nothing more goes through the dataset.
    static std::vector<GDALDatasetH>& abandoned = *new std::vector<GDALDatasetH>;
    abandoned.push_back(output->dataset);
    delete output;
}

namespace {

bool starts_with(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// A name GDAL would reach over the network: a network file system of GDAL's anywhere in it
// (also inside /vsizip/ and the like), a URL, or a connection string of a server's driver.
bool network_name(const std::string& name)
{
    const std::string lower = ascii_lower_case(name);
    for (const char* system : {"/vsicurl", "/vsis3", "/vsigs", "/vsiaz", "/vsiadls", "/vsioss", "/vsiswift",
                               "/vsiwebhdfs", "/vsihdfs", "http://", "https://", "ftp://", "ftps://"}) {
        if (lower.find(system) != std::string::npos)
            return true;
    }
    for (const char* prefix : {"s3://", "gs://", "az://", "pg:", "georaster:", "wms:", "wcs:", "wmts:", "eedai:",
                               "daas:", "plmosaic:", "ngw:", "ogcapi:", "stacta:", "stacit:", "tiledb:"}) {
        if (starts_with(lower, prefix))
            return true;
    }
    return false;
}

SourceRefusal local_kind(const VSIStatBufL& stat)
{
    if (S_ISFIFO(stat.st_mode))
        return SourceRefusal::pipe;
    if (S_ISCHR(stat.st_mode) || S_ISBLK(stat.st_mode))
        return SourceRefusal::device;
    if (S_ISSOCK(stat.st_mode))
        return SourceRefusal::socket;
    return SourceRefusal::none;
}

// The local file behind `name`: the name itself, or the file that GDAL's /vsizip/, /vsigzip/,
// /vsitar/, /vsisubfile/ ... read (found by the first part of the path that is no folder,
// never by opening it); empty for an in-memory file. `stdin_name` tells /vsistdin/.
std::string local_file_of(const std::string& name, bool& stdin_name)
{
    std::string rest = name;
    bool archive = false;
    while (starts_with(ascii_lower_case(rest.substr(0, 5)), "/vsi")) {
        const std::string lower = ascii_lower_case(rest);
        if (starts_with(lower, "/vsistdin"))
            stdin_name = true;
        if (starts_with(lower, "/vsistdin") || starts_with(lower, "/vsimem/"))
            return {};
        archive = true;
        const std::size_t slash = rest.find('/', 1);
        if (slash == std::string::npos)
            return {};
        rest.erase(0, slash + 1);
        if (starts_with(lower, "/vsisubfile/")) {
            const std::size_t comma = rest.find(',');
            rest.erase(0, comma == std::string::npos ? rest.size() : comma + 1);
        }
        if (!rest.empty() && rest[0] == '{') {
            const std::size_t end = rest.find('}');
            rest = rest.substr(1, end == std::string::npos ? std::string::npos : end - 1);
        }
    }
    if (!archive)
        return rest;
    for (std::size_t slash = rest.find('/', 1);; slash = rest.find('/', slash + 1)) {
        const std::string part = rest.substr(0, slash);
        VSIStatBufL stat;
        if (VSIStatL(part.c_str(), &stat) == 0 && !VSI_ISDIR(stat.st_mode))
            return part;
        if (slash == std::string::npos)
            return {};
    }
}

// True when the first KiB of the regular file `path` opens a VRT, as GDAL's VRT driver tells one.
bool is_vrt(const std::string& path)
{
    VSILFILE* file = VSIFOpenL(path.c_str(), "rb");
    if (!file)
        return false;
    char head[1025] = {};
    const std::size_t got = VSIFReadL(head, 1, sizeof head - 1, file);
    VSIFCloseL(file);
    head[got] = '\0';
    return std::strstr(head, "<VRTDataset") != nullptr;
}

struct SourceWalk {
    bool network_open = false;
    // Each folder's names, in lower case and sorted, beside the names as they are.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> folders;
    std::set<std::string> vrts_seen;
    SourceCheck found;
};

bool refuse(SourceWalk& walk, SourceRefusal refusal, const std::string& source)
{
    walk.found = {refusal, source};
    return false;
}


const std::vector<std::pair<std::string, std::string>>& folder_names(SourceWalk& walk, const std::string& folder)
{
    auto [entry, added] = walk.folders.try_emplace(folder);
    if (added) {
        char** names = VSIReadDir(folder.c_str());
        for (char** name = names; name && *name; ++name)
            entry->second.emplace_back(ascii_lower_case(*name), *name);
        CSLDestroy(names);
        std::sort(entry->second.begin(), entry->second.end());
    }
    return entry->second;
}

// The files beside `path` whose names start with its stem (the name up to its first dot) and
// a dot or '_', or are the stem: those GDAL may open along with it, in any letter case.
bool check_beside(SourceWalk& walk, const std::string& path)
{
    const std::string file = CPLGetFilename(path.c_str());
    const std::string stem = ascii_lower_case(file.substr(0, file.find('.', 1)));
    if (stem.empty())
        return true;
    const std::string folder = CPLGetPath(path.c_str());
    const auto& names = folder_names(walk, folder.empty() ? std::string(".") : folder);
    auto each = std::lower_bound(names.begin(), names.end(), std::make_pair(stem, std::string()));
    for (; each != names.end() && starts_with(each->first, stem.c_str()); ++each) {
        const std::string& lower = each->first;
        if (lower.size() > stem.size() && lower[stem.size()] != '.' && lower[stem.size()] != '_')
            continue;
        if (each->second == file)
            continue;
        const std::string beside =
            folder.empty() ? each->second : std::string(CPLFormFilename(folder.c_str(), each->second.c_str(), nullptr));
        VSIStatBufL stat;
        if (VSIStatL(beside.c_str(), &stat) == 0 && local_kind(stat) != SourceRefusal::none)
            return refuse(walk, local_kind(stat), beside);
    }
    return true;
}

bool check_name(SourceWalk& walk, const std::string& name, int depth);

// Every SourceFilename and SourceDataset under `node`, those relative to the VRT resolved
// against its folder.
bool check_vrt_node(SourceWalk& walk, const CPLXMLNode* node, const std::string& vrt, int depth)
{
    for (; node; node = node->psNext) {
        if (node->eType != CXT_Element)
            continue;
        if (EQUAL(node->pszValue, "SourceFilename") || EQUAL(node->pszValue, "SourceDataset")) {
            const std::string source = CPLGetXMLValue(node, nullptr, "");
            const bool relative = CPLTestBool(CPLGetXMLValue(node, "relativeToVRT", "0")) &&
                                  CPLIsFilenameRelative(source.c_str());
            const std::string resolved =
                relative ? std::string(CPLProjectRelativeFilename(CPLGetPath(vrt.c_str()), source.c_str())) : source;
            if (!check_name(walk, resolved, depth))
                return false;
        }
        if (!check_vrt_node(walk, node->psChild, vrt, depth))
            return false;
    }
    return true;
}

bool check_vrt(SourceWalk& walk, const std::string& vrt, int depth)
{
    if (depth > most_nested_vrts)
        return refuse(walk, SourceRefusal::too_deep, vrt);
    if (!walk.vrts_seen.insert(vrt).second)
        return true;
    CPLXMLNode* tree = CPLParseXMLFile(vrt.c_str());
    CPLErrorReset();
    if (!tree)
        return true;  // GDAL will not open it either, and says why
    const bool fine = check_vrt_node(walk, tree, vrt, depth + 1);
    CPLDestroyXMLNode(tree);
    return fine;
}

// A local file: refused unless it is a regular file or a folder (or absent: GDAL tells that);
// the files beside it as well, and a VRT's sources.
bool check_local(SourceWalk& walk, const std::string& path, int depth)
{
    VSIStatBufL stat;
    if (VSIStatL(path.c_str(), &stat) != 0)
        return true;
    if (local_kind(stat) != SourceRefusal::none)
        return refuse(walk, local_kind(stat), path);
    if (!VSI_ISREG(stat.st_mode))
        return true;
    if (!check_beside(walk, path))
        return false;
    return !is_vrt(path) || check_vrt(walk, path, depth);
}

// A name as GDAL would open it: a URL, a path, a path inside /vsizip/ and the like, or one in a
// driver's syntax (NETCDF:"file":var, GTIFF_DIR:1:file, vrt://file?bands=1).
bool check_name(SourceWalk& walk, const std::string& name, int depth)
{
    if (network_name(name))
        return walk.network_open || refuse(walk, SourceRefusal::network, name);
    std::string plain = name;
    if (starts_with(ascii_lower_case(plain.substr(0, 6)), "vrt://"))
        plain = plain.substr(6, plain.find('?') == std::string::npos ? std::string::npos : plain.find('?') - 6);
    std::vector<std::string> candidates = {plain};
    if (const std::size_t open = plain.find('"'); open != std::string::npos) {
        const std::size_t close = plain.find('"', open + 1);
        if (close != std::string::npos)
            candidates.push_back(plain.substr(open + 1, close - open - 1));
    }
    for (std::size_t colon = plain.find(':'); colon != std::string::npos; colon = plain.find(':', colon + 1))
        candidates.push_back(plain.substr(colon + 1));
    for (const std::string& candidate : candidates) {
        bool stdin_name = false;
        const std::string local = local_file_of(candidate, stdin_name);
        if (stdin_name)
            return refuse(walk, SourceRefusal::pipe, name);
        if (!local.empty() && !check_local(walk, local, depth))
            return false;
    }
    return true;
}

}  // namespace

SourceCheck gdal_limit_sources(const std::string& name, bool allow_network)
{
    gdal_start();
    network_open = allow_network || network_name(name);
    apply_network_limit();
    SourceWalk walk;
    walk.network_open = network_open;
    check_name(walk, name, 0);
    return walk.found;
}

SourceCheck gdal_input_files_check(const GdalInput& input, bool allow_network)
{
    SourceWalk walk;
    walk.network_open = allow_network || network_open;
    char** files = GDALGetFileList(input.dataset);
    for (char** file = files; file && *file; ++file) {
        const std::string name = *file;
        if (network_name(name)) {
            if (!walk.network_open)
                refuse(walk, SourceRefusal::network, name);
        } else {
            bool stdin_name = false;
            const std::string local = local_file_of(name, stdin_name);
            VSIStatBufL stat;
            if (stdin_name)
                refuse(walk, SourceRefusal::pipe, name);
            else if (!local.empty() && VSIStatL(local.c_str(), &stat) == 0 && local_kind(stat) != SourceRefusal::none)
                refuse(walk, local_kind(stat), local);
        }
        if (walk.found.refusal != SourceRefusal::none)
            break;
    }
    CSLDestroy(files);
    return walk.found;
}

// For the module's other files (gdal_vsi.cpp).

void gdal_module_start()
{
    gdal_start();
}

std::string gdal_virtual_local_file(const std::string& name)
{
    bool stdin_name = false;
    return network_name(name) ? std::string() : local_file_of(name, stdin_name);
}

bool gdal_band_metadata(const std::string& name, const std::vector<std::string>& keys,
                        std::vector<std::string>& values)
{
    register_drivers(false);
    const char* const tiff[] = {"GTiff", nullptr};
    GDALDatasetH dataset = GDALOpenEx(name.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, tiff, nullptr, nullptr);
    if (!dataset)
        return false;
    values.clear();
    GDALRasterBandH band = GDALGetRasterCount(dataset) > 0 ? GDALGetRasterBand(dataset, 1) : nullptr;
    for (const std::string& key : keys) {
        const char* value = band ? GDALGetMetadataItem(band, key.c_str(), nullptr) : nullptr;
        if (!value)
            break;
        values.emplace_back(value);
    }
    GDALClose(dataset);
    return values.size() == keys.size();
}

}  // namespace grid

// The one name the module shows (it is built with hidden symbols): the table of the functions
// above, for grid/gdal/gdal_grid.cpp.
extern "C" __attribute__((visibility("default"))) const grid::GdalFunctions* gridbin_gdal_functions()
{
#define GRIDBIN_GDAL_ENTRY(result, name, parameters, arguments, absent) &grid::name,
    static constexpr grid::GdalFunctions functions = {GRIDBIN_GDAL_FUNCTIONS(GRIDBIN_GDAL_ENTRY)};
#undef GRIDBIN_GDAL_ENTRY
    return &functions;
}
