// The GDAL functions of a build with GDAL, which loads the GDAL module (grid/gdal/gdal_module.cpp
// as libgridbin_gdal, and GDAL with it) the first time a run asks for one: a run on text and
// binary grids never loads GDAL. A module that cannot be loaded answers as a build without
// GDAL does.
#include "grid/gdal/gdal_functions.h"

#include "platform/platform.h"

#include <string>

namespace grid {
namespace {

// The module's entry, looked for where the program itself is: beside it (the build tree), then
// in the installation's library folder (GRIDBIN_GDAL_MODULE_DIR, relative to the program's
// folder). Only then by its bare name, for the test programs one folder down in the build tree,
// whose run path names the build tree: the loader searches the run path of whichever library
// calls dlopen, and a dlopen interposed by a sanitizer's shared runtime searches none.
void* module_entry()
{
    const std::string program = platform::own_executable();
    const std::size_t slash = program.find_last_of("/\\");
    if (slash != std::string::npos) {
        const std::string folder = program.substr(0, slash + 1);
        for (const std::string& place : {folder, folder + GRIDBIN_GDAL_MODULE_DIR "/"}) {
            if (void* const entry = platform::library_function(place + gdal_module_file, gdal_functions_name))
                return entry;
        }
    }
    return platform::library_function(gdal_module_file, gdal_functions_name);
}

const GdalFunctions* gdal()
{
    static const GdalFunctions* const functions = [] {
        using Entry = const GdalFunctions* (*)();
        void* const entry = module_entry();
        return entry ? reinterpret_cast<Entry>(entry)() : nullptr;
    }();
    return functions;
}

constexpr const char* not_built_in = "GDAL support is not built in";

}  // namespace

bool gdal_built_in()
{
    return gdal() != nullptr;
}

std::string gdal_release()
{
    return gdal() ? gdal()->release() : std::string{};
}

GdalInputResult gdal_input_open(const std::string& name, const std::string& driver)
{
    return gdal() ? gdal()->input_open(name, driver) : GdalInputResult{};
}

void gdal_input_header(const GdalInput& input, GridHeader& header, CellSides& sides, Placement& placement)
{
    // An input exists only where the module is loaded.
    gdal()->input_header(input, header, sides, placement);
}

std::int32_t gdal_read_cells(GdalInput& input, double* cells, std::int32_t count, std::string& error)
{
    return gdal()->read_cells(input, cells, count, error);
}

void gdal_input_close(GdalInput* input)
{
    if (input)
        gdal()->input_close(input);
}

bool gdal_esri_wkt(const std::string& text, std::string& esri_wkt)
{
    return gdal() && gdal()->esri_wkt(text, esri_wkt);
}

bool gdal_check_creation_options(const std::vector<std::string>& options, std::string& error)
{
    if (!gdal()) {
        error = not_built_in;
        return false;
    }
    return gdal()->check_creation_options(options, error);
}

GdalOutputResult gdal_output_create(const std::string& name, std::int32_t columns, std::int32_t rows,
                                    CellType type, const std::vector<std::string>& options,
                                    const Placement& placement, double nodata, bool& crs_unread)
{
    if (!gdal()) {
        crs_unread = false;
        return {nullptr, not_built_in};
    }
    return gdal()->output_create(name, columns, rows, type, options, placement, nodata, crs_unread);
}

bool gdal_write_row(GdalOutput& output, const double* row, std::int32_t& bad_column, std::string& error)
{
    return gdal()->write_row(output, row, bad_column, error);
}

std::int64_t gdal_rows_written(const GdalOutput& output)
{
    return gdal()->rows_written(output);
}

bool gdal_flush_rows(GdalOutput& output, std::string& error)
{
    return gdal()->flush_rows(output, error);
}

bool gdal_output_finish(GdalOutput* output, const GridHeader& header, std::string& error)
{
    return gdal()->output_finish(output, header, error);
}

void gdal_output_close(GdalOutput* output)
{
    if (output)
        gdal()->output_close(output);
}

std::vector<std::string> gdal_input_files(const GdalInput& input)
{
    return gdal()->input_files(input);
}

SourceCheck gdal_limit_sources(const std::string& name, bool allow_network)
{
    return gdal() ? gdal()->limit_sources(name, allow_network) : SourceCheck{};
}

SourceCheck gdal_input_files_check(const GdalInput& input, bool allow_network)
{
    return gdal()->input_files_check(input, allow_network);
}

// Virtual files and configuration options (gdal_vsi.h).

VirtualStat gdal_virtual_stat(const std::string& name)
{
    return gdal() ? gdal()->virtual_stat(name) : VirtualStat{};
}

VirtualOpen gdal_virtual_open(const std::string& name)
{
    if (!gdal())
        return {nullptr, -1, not_built_in};
    return gdal()->virtual_open(name);
}

std::size_t gdal_virtual_read(void* handle, char* buffer, std::size_t size)
{
    return gdal()->virtual_read(handle, buffer, size);
}

bool gdal_virtual_seek(void* handle, long long offset, int whence, long long& position)
{
    return gdal()->virtual_seek(handle, offset, whence, position);
}

bool gdal_virtual_close(void* handle)
{
    return gdal()->virtual_close(handle);
}

std::string gdal_virtual_local_file(const std::string& name)
{
    return gdal() ? gdal()->virtual_local_file(name) : std::string{};
}

bool gdal_set_config(const std::string& key, const std::string& value)
{
    return gdal() && gdal()->set_config(key, value);
}

}  // namespace grid
