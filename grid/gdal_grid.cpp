#include "grid/gdal_grid.h"
#include "grid/gdal_functions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_frmts.h>
#include <ogr_srs_api.h>

#include "grid/number_text.h"

namespace grid {
namespace {

// GDAL's block cache is shared by the input and the output. Rows go to and from GDAL in strips
// of whole blocks, so that each block (a tile, compressed) is read or written once and the
// cache need hold only a few; loading GDAL itself takes some 45 MiB of the 64 the run may use.
constexpr long long cache_bytes = 4LL << 20;
// Strips of a file stored a row or two at a time are gathered into reads of about this size.
constexpr std::size_t gathered_bytes = 1U << 20;
// Only an input's row of blocks beyond this size (tiles of a very wide raster) is cut into
// strips of fewer rows than a block, which GDAL then reads again through its cache. An
// output's never is: GDAL would write each tile of the row, compressed, once per strip, and
// keep the dirty tiles in memory all the same.
constexpr std::size_t strip_bytes = 32U << 20;

// Silences GDAL's messages on standard error (the caller takes them from CPLGetLastErrorMsg
// and reports them) and caps the cache, once.
void gdal_start()
{
    static const bool started = [] {
        CPLSetErrorHandler(CPLQuietErrorHandler);
        GDALSetCacheMax64(cache_bytes);
        return true;
    }();
    static_cast<void>(started);
}

// Registers the GeoTIFF driver alone (the output's, and the usual input's), or every driver:
// registering them all touches a good part of GDAL, so that waits for an input that needs it.
void register_drivers(bool all)
{
    gdal_start();
    static bool everything = false;
    if (everything)
        return;
    if (all) {
        GDALAllRegister();
        everything = true;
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

}  // namespace

bool gdal_built_in()
{
    return true;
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
};

GdalInputResult gdal_input_open(const std::string& name, const std::string& driver)
{
    GdalInputResult result;
    // A GeoTIFF opens with its own driver; anything else needs them all (or the one named).
    register_drivers(false);
    const char* const tiff[] = {"GTiff", nullptr};
    const char* const named[] = {driver.c_str(), nullptr};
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
    result.driver = GDALGetDriverShortName(GDALGetDatasetDriver(dataset));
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
            CPLErrorReset();
            if (GDALRasterIO(input.band, GF_Read, 0, input.next_row, input.columns, rows, input.strip.data(),
                             input.columns, rows, input.type, 0, 0) != CE_None) {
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

void gdal_input_close(GdalInput* input)
{
    if (!input)
        return;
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
    std::vector<double> strip;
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
    std::vector<const char*> option_list;
    for (const std::string& option : options)
        option_list.push_back(option.c_str());
    option_list.push_back(nullptr);
    GDALDataType data_type = GDT_Float64;
    switch (type) {
    case CellType::float64: data_type = GDT_Float64; break;
    case CellType::float32: data_type = GDT_Float32; break;
    case CellType::int32: data_type = GDT_Int32; break;
    case CellType::int16: data_type = GDT_Int16; break;
    }
    CPLErrorReset();
    GDALDatasetH dataset = GDALCreate(driver, name.c_str(), columns, rows, 1, data_type,
                                      const_cast<char**>(option_list.data()));
    if (!dataset) {
        result.error = last_error("GDAL could not create the file");
        return result;
    }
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
    int block_width = 0;
    int block_height = 0;
    GDALGetBlockSize(output->band, &block_width, &block_height);
    output->strip_rows = strip_rows(columns, rows, block_height, sizeof(double), false);
    output->strip.resize(static_cast<std::size_t>(columns) * static_cast<std::size_t>(output->strip_rows));
    result.output = output;
    return result;
}

bool gdal_flush_rows(GdalOutput& output, std::string& error)
{
    if (output.strip_used == 0)
        return true;
    CPLErrorReset();
    if (GDALRasterIO(output.band, GF_Write, 0, static_cast<int>(output.rows_written), output.columns,
                     output.strip_used, output.strip.data(), output.columns, output.strip_used, GDT_Float64, 0,
                     0) != CE_None) {
        error = last_error("write failed");
        return false;
    }
    output.rows_written += output.strip_used;
    output.strip_used = 0;
    return true;
}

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
    std::memcpy(output.strip.data() + static_cast<std::size_t>(output.strip_used) * static_cast<std::size_t>(columns),
                row, static_cast<std::size_t>(columns) * sizeof(double));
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
    const std::pair<const char*, double> own[] = {
        {"cell_count", header.cell_count}, {"min_value", header.min_value}, {"max_value", header.max_value},
        {"value_sum", header.value_sum},   {"mean_value", header.mean_value}, {"std_dev", header.std_dev}};
    for (const auto& [key, value] : own)
        GDALSetMetadataItem(band, key, formatted_number(value).c_str(), nullptr);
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
    GDALClose(output->dataset);
    delete output;
}

}  // namespace grid

// The one name the module shows (it is built with hidden symbols): the table of the functions
// above, for grid/gdal_loaded.cpp.
extern "C" __attribute__((visibility("default"))) const grid::GdalFunctions* gridbin_gdal_functions()
{
    static constexpr grid::GdalFunctions functions = {
        grid::gdal_release,          grid::gdal_input_open,   grid::gdal_input_header,
        grid::gdal_read_cells,       grid::gdal_input_close,  grid::gdal_esri_wkt,
        grid::gdal_check_creation_options, grid::gdal_output_create, grid::gdal_write_row,
        grid::gdal_rows_written,     grid::gdal_flush_rows,   grid::gdal_output_finish,
        grid::gdal_output_close};
    return &functions;
}
