#pragma once
// What the files of the GDAL module (libgridbin_gdal) share beyond grid/gdal/gdal_grid.h:
// GDAL's start-up (messages kept quiet, the cache capped, the network closed), the drivers and
// GDAL's last error. Defined in grid/gdal/gdal_module.cpp; only the module's files include it.

#include <string>
#include <vector>

namespace grid {

// GDAL set up for gridbin, once.
void module_start();

// The GeoTIFF driver alone (`all` false), or every driver.
void module_register_drivers(bool all);

// GDAL's last error message, or `fallback` when it has none.
std::string module_last_error(const char* fallback);

// `options` (a GeoTIFF's or COG's creation options) with NUM_THREADS as gdal_set_threads set it,
// unless they name it or the user set GDAL_NUM_THREADS.
std::vector<std::string> module_thread_options(const std::vector<std::string>& options);

// Opens the network to GDAL's virtual file systems: an output in object storage is uploaded
// once every input has been read.
void module_open_network();

}  // namespace grid
