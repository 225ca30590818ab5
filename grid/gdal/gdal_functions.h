#pragma once
// The GDAL functions of grid/gdal/gdal_grid.h as one table, which the GDAL module
// (libgridbin_gdal, grid/gdal/gdal_module.cpp) hands out and grid/gdal/gdal_loaded.cpp calls through.
// GDAL and the hundred libraries behind it are loaded only when a run needs them: loading
// them takes longer than classifying a text grid of 16 million cells takes to copy, and
// some 30 MiB of memory.

#include "grid/gdal/gdal_grid.h"
#include "grid/gdal/gdal_vsi.h"

namespace grid {

struct GdalFunctions {
    std::string (*release)();
    GdalInputResult (*input_open)(const std::string& name, const std::string& driver);
    void (*input_header)(const GdalInput& input, GridHeader& header, CellSides& sides, Placement& placement);
    std::int32_t (*read_cells)(GdalInput& input, double* cells, std::int32_t count, std::string& error);
    void (*input_close)(GdalInput* input);
    bool (*esri_wkt)(const std::string& text, std::string& esri_wkt);
    bool (*check_creation_options)(const std::vector<std::string>& options, std::string& error);
    GdalOutputResult (*output_create)(const std::string& name, std::int32_t columns, std::int32_t rows,
                                      CellType type, const std::vector<std::string>& options,
                                      const Placement& placement, double nodata, bool& crs_unread);
    bool (*write_row)(GdalOutput& output, const double* row, std::int32_t& bad_column, std::string& error);
    std::int64_t (*rows_written)(const GdalOutput& output);
    bool (*flush_rows)(GdalOutput& output, std::string& error);
    bool (*output_finish)(GdalOutput* output, const GridHeader& header, std::string& error);
    void (*output_close)(GdalOutput* output);
    std::vector<std::string> (*input_files)(const GdalInput& input);
    SourceCheck (*limit_sources)(const std::string& name, bool allow_network);
    SourceCheck (*input_files_check)(const GdalInput& input, bool allow_network);
    // Virtual files and configuration options (gdal_vsi.h).
    VirtualStat (*virtual_stat)(const std::string& name);
    VirtualOpen (*virtual_open)(const std::string& name);
    std::size_t (*virtual_read)(void* handle, char* buffer, std::size_t size);
    bool (*virtual_seek)(void* handle, long long offset, int whence, long long& position);
    bool (*virtual_close)(void* handle);
    std::string (*virtual_local_file)(const std::string& name);
    bool (*set_config)(const std::string& key, const std::string& value);
};

// The module's file (grid/gdal/gdal_loaded.cpp tells where it is looked for) and the function in it
// that returns the table.
constexpr const char* gdal_module_file = "libgridbin_gdal.so";
constexpr const char* gdal_functions_name = "gridbin_gdal_functions";

}  // namespace grid
