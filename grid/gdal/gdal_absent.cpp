// The GDAL functions of a build without GDAL: no raster opens, no GeoTIFF is created, and the
// callers say that the support is not built in.
#include "grid/gdal/gdal_grid.h"
#include "grid/gdal/gdal_vsi.h"

namespace grid {

bool gdal_built_in()
{
    return false;
}

std::string gdal_release()
{
    return {};
}

// The default result carries status not_a_raster and a null input, so a caller sees the same
// answer as for a name GDAL cannot open.
GdalInputResult gdal_input_open(const std::string&, const std::string&)
{
    return {};
}

// The header, sides and placement keep whatever the caller put in them.
void gdal_input_header(const GdalInput&, GridHeader&, CellSides&, Placement&) {}

std::int32_t gdal_read_cells(GdalInput&, double*, std::int32_t, std::string&)
{
    // Zero cells with the error text untouched, so the count alone tells the caller that nothing
    // was read.
    return 0;
}

void gdal_input_close(GdalInput*) {}

bool gdal_esri_wkt(const std::string&, std::string&)
{
    return false;
}

bool gdal_check_creation_options(const std::vector<std::string>&, std::string& error)
{
    error = "GDAL support is not built in";
    return false;
}

GdalOutputResult gdal_output_create(const std::string&, std::int32_t, std::int32_t, CellType,
                                    const std::vector<std::string>&, const Placement&, double, bool& crs_unread)
{
    // Set even though creation fails, so the caller's flag holds a definite value whichever way
    // the call ends.
    crs_unread = false;
    return {nullptr, "GDAL support is not built in"};
}

// Neither the bad column nor the error is written, so after false they still hold the caller's
// values.
bool gdal_write_row(GdalOutput&, const double*, std::int32_t&, std::string&)
{
    return false;
}

std::int64_t gdal_rows_written(const GdalOutput&)
{
    return 0;
}

bool gdal_flush_rows(GdalOutput&, std::string&)
{
    return false;
}

bool gdal_output_finish(GdalOutput*, const GridHeader&, std::string&)
{
    return false;
}

void gdal_output_close(GdalOutput*) {}

std::vector<std::string> gdal_input_files(const GdalInput&)
{
    return {};
}

SourceCheck gdal_limit_sources(const std::string&, bool)
{
    // A default SourceCheck has refusal none: no source is refused, and the failure comes from
    // gdal_input_open instead.
    return {};
}

SourceCheck gdal_input_files_check(const GdalInput&, bool)
{
    return {};
}

VirtualStat gdal_virtual_stat(const std::string&)
{
    return {};
}

VirtualOpen gdal_virtual_open(const std::string&)
{
    return {nullptr, -1, "GDAL support is not built in"};
}

std::size_t gdal_virtual_read(void*, char*, std::size_t)
{
    return 0;
}

// The position reference is left as it was.
bool gdal_virtual_seek(void*, long long, int, long long&)
{
    return false;
}

bool gdal_virtual_close(void*)
{
    return false;
}

std::string gdal_virtual_local_file(const std::string&)
{
    return {};
}

bool gdal_set_config(const std::string&, const std::string&)
{
    return false;
}

}  // namespace grid
